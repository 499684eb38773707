// Draws the traffic-light images of the tray and the window at 32 x 32 and 16 x 16, pixel by
// pixel at each size so both stay crisp, into PNG files with a transparent surround.
// Run again after changing a colour: build target nk_draw_icons, then
//   nk_draw_icons ui/resources

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <array>
#include <cstdio>

namespace {

enum Lamp { Red = 0, Amber = 1, Green = 2 };

struct LampColours {
    QColor lit;
    QColor dark;
};

const std::array<LampColours, 3> kLamps{{
    {QColor(255, 0, 0), QColor(96, 0, 0)},
    {QColor(255, 176, 0), QColor(96, 64, 0)},
    {QColor(0, 224, 0), QColor(0, 80, 0)},
}};
const QColor kOutline(0, 0, 0);
const QColor kHousing(56, 56, 56);
const QColor kShine(255, 255, 255);

// A lamp of side `d` whose corners are cut, so a 4-pixel lamp reads as round at 16 x 16.
void drawLamp(QPainter& p, int x, int y, int d, const QColor& colour, bool lit)
{
    const int cut = d / 4;
    p.fillRect(x + cut, y, d - 2 * cut, d, colour);
    p.fillRect(x, y + cut, d, d - 2 * cut, colour);
    if (d >= 8) {
        p.fillRect(x + 1, y + 1, d - 2, d - 2, colour);
        if (lit)
            p.fillRect(x + 2, y + 2, 2, 2, kShine);
    }
}

QImage drawLight(int size, const std::array<bool, 3>& lit)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const bool big = size >= 32;
    const int w = big ? 14 : 8;          // housing width
    const int x = (size - w) / 2;
    const int lamp = big ? 8 : 4;
    const int gap = big ? 10 : 5;        // distance from one lamp's top to the next
    const int top = big ? 2 : 1;
    p.fillRect(x, 0, w, size, kOutline);
    p.fillRect(x + 1, 1, w - 2, size - 2, kHousing);
    // Rounded housing: clear the outer corner pixels.
    for (int cx : {x, x + w - 1})
        for (int cy : {0, size - 1})
            img.setPixelColor(cx, cy, Qt::transparent);
    for (int i = 0; i < 3; ++i)
        drawLamp(p, x + (w - lamp) / 2, top + i * gap, lamp,
                 lit[i] ? kLamps[i].lit : kLamps[i].dark, lit[i]);
    return img;
}

bool save(const QImage& img, const QString& dir, const QString& name)
{
    const QString path = QDir(dir).filePath(name);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    struct Variant {
        const char* name;
        std::array<bool, 3> lit;
    };
    const Variant variants[] = {
        {"light_green", {false, false, true}},
        {"light_amber", {false, true, false}},
        {"light_red", {true, false, false}},
        {"app_icon", {true, true, true}},
    };
    bool ok = true;
    for (const Variant& v : variants)
        for (int size : {32, 16})
            ok = save(drawLight(size, v.lit), dir, QStringLiteral("%1_%2.png").arg(v.name).arg(size)) && ok;
    return ok ? 0 : 1;
}

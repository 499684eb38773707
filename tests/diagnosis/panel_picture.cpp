// Writes docs' picture of the IP Test page with a degraded layer: `diagnosis_picture DIR`.
// Drawn offscreen from a scene built in memory; nothing is sent.

#include "tests/diagnosis/panel_scene.h"
#include "ui/diagnosis_panel.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    nk_test::TestWindow w;
    const diagnosis::Grid grid = nk_test::ShowScene(w);
    w.findChild<DiagnosisPanel*>(QStringLiteral("DiagnosisPanel1"))->show(diagnosis::Diagnose(nk_test::SceneFacts(), grid, nk_test::SceneProbes()));
    w.PageControl1->setCurrentWidget(w.tsMainApp);
    w.PageControl1->setGeometry(w.rect()); // as the shown window sizes its pages
    w.ensurePolished();
    const QString path = QDir(folder).filePath(QStringLiteral("diagnosis.png"));
    if (!QDir().mkpath(folder) || !w.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return 0;
}

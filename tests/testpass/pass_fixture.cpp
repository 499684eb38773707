/*
 * Builds the main window that pass tests drive and reads single grid cells back from it.
 * TempConfigHome redirects XDG_CONFIG_HOME for its lifetime, so it has to exist before the window
 * whose settings it should catch. The cell readers find their panel or state through CellName(row,
 * column).
 */
#include "tests/testpass/pass_fixture.h"

#include "session/pass_session.h"

#include <QFrame>
#include <QLineEdit>
#include <QPalette>

#include <cstdlib>

namespace nk_test {

TempConfigHome::TempConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
}

TempConfigHome::~TempConfigHome()
{
    // qgetenv gives an empty value for an unset variable too, so both cases end up unset.
    if (previous_.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous_);
}

std::unique_ptr<nk_test::TestWindow> MakeWindow(const std::array<QString, 9>& fields)
{
    auto w = std::make_unique<nk_test::TestWindow>();
    // The index is the grid row; the two null slots are never touched because the loop starts at
    // 2.
    QLineEdit* edits[9] = {nullptr, nullptr, w->edLocalIP, w->edHostName, w->edGateway,
                           w->edDNS1, w->edDNS2, w->edDHCP, w->edTarget};
    for (int row = 2; row <= 8; ++row)
        edits[row]->setText(fields[row]);
    w->factsAsTyped();
    return w;
}

QString CellHint(const nk_test::TestWindow& w, int row, int column) { return w.pingPanel(CellName(row, column))->toolTip(); }

int CellState(const nk_test::TestWindow& w, int row, int column)
{
    return w.GetPingState(CellName(row, column));
}

QColor CellColour(const nk_test::TestWindow& w, int row, int column)
{
    return w.pingPanel(CellName(row, column))->palette().color(QPalette::Window);
}

} // namespace nk_test

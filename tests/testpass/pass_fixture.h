#pragma once
// A main window for test passes: offscreen, never shown unless a test restores it, with its
// preferences in a hive of its own, and helpers to read the grid and to run code inside a pass.

#include "tests/support/test_window.h"

#include <QTemporaryDir>
#include <QString>

#include <functional>
#include <memory>

namespace nk_test {

// Gives the program's registry a fresh folder for the life of the object.
class TempConfigHome {
public:
    TempConfigHome();
    ~TempConfigHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

// Rows 2 to 8 take these texts (index 0 and 1 unused); "" leaves a row not applicable.
std::unique_ptr<nk_test::TestWindow> MakeWindow(const std::array<QString, 9>& fields);

QString CellHint(const nk_test::TestWindow& w, int row, int column);
int CellState(const nk_test::TestWindow& w, int row, int column);
QColor CellColour(const nk_test::TestWindow& w, int row, int column);

} // namespace nk_test

#pragma once
// What both pass benchmarks share: they run inside the network lab (re-running themselves
// through scripts/lab.sh when started outside it), on an offscreen window that is never shown.

#include "tests/support/test_window.h"

#include <QApplication>
#include <QString>

#include <array>
#include <memory>

namespace nk_bench {

// Outside the lab: replaces the process with "lab.sh run -- <this program>" (exits 77 when the
// lab cannot be built). Inside: returns.
void EnterLab(char** argv);

// The application object, offscreen, with the preferences in a temporary folder.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

// A window whose rows 2 to 8 hold these texts, with the ping time-out in milliseconds.
std::unique_ptr<nk_test::TestWindow> PassWindow(const std::array<QString, 9>& fields, int timeoutMs);

// Cells of the last pass in the state; the bench refuses to report on a pass that went wrong.
int CellsIn(const nk_test::TestWindow& w, int state);

double MonotonicSeconds();

} // namespace nk_bench

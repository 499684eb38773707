#pragma once
// A Qt application object for the whole test program, made on the main thread before the first
// test runs, as the program's own main() makes one. Include from exactly one source per program.

#include "tests/support/app_environment.h"

#include <QApplication>

namespace nk_test {

using QtApplicationEnvironment = ApplicationEnvironment<QApplication>;

inline ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace nk_test

#pragma once
// A Qt application object for the whole test program, made on the main thread before the first
// test runs, as the program's own main() makes one. Include from exactly one source per program.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace nk_test {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "nk-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace nk_test

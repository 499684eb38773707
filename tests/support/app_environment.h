#pragma once
// A Qt application object of the given kind for a whole test program, made on the main thread
// before the first test runs, as the program's own main() makes one.

#include <gtest/gtest.h>

#include <memory>

namespace nk_test {

template <class Application>
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<Application>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "nk-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> app_;
};

} // namespace nk_test

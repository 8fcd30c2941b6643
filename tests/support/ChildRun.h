// Runs the test now running again, alone, in a fresh process of this test
// program (library qrz_test_child): for what a process settles once, as it
// starts (which files the GL driver is loaded from, what it says at exit).
// Not a fork: the programs run threads a bare fork would copy mid-work.
#pragma once
#include <initializer_list>
#include <string>

namespace testsupport {

struct ChildRun {
    int exitCode = -1;  // 128 + the signal when one ended it; -1 when it could not start
    std::string errors;  // what it wrote to standard error
    std::string output;  // and to standard output (gtest's report)
};

// The child runs with each of `settings` ("NAME=value") in its environment
// (the test tells by one of them that it is the child), without the variables
// named alone ("NAME"), and without gtest's settings from the environment (a
// shard of the parent's run may not hold the test).
ChildRun RunThisTestAlone(std::initializer_list<const char*> settings);

}  // namespace testsupport

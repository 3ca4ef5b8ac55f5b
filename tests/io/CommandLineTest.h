#pragma once
// Running the command-line front end from a test, with its output captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarvex.h"

namespace Tarvo::iotest {

struct CommandRun {
    int code = 0;
    std::string out;
    std::string err;
};

inline CommandRun runCommand(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvex");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    CommandRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.code = Tvx_startCmd(int(args.size()), argv.data());
    run.err = ::testing::internal::GetCapturedStderr();
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
}

}  // namespace Tarvo::iotest

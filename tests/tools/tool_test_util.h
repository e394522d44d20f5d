// Running kovetool in-process for the tool tests, with what it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool.h"

namespace kove::testing {

inline std::string lastError;  // what the last command printed on stderr

inline int Tool(std::vector<std::string> args) {
    ::testing::internal::CaptureStderr();
    int status = RunKovetool(args);
    lastError = ::testing::internal::GetCapturedStderr();
    return status;
}

// Tool, returning what it printed on stdout.
inline std::string ToolOutput(std::vector<std::string> args, int* status) {
    ::testing::internal::CaptureStdout();
    *status = Tool(std::move(args));
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace kove::testing

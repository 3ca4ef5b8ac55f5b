#pragma once
// Helpers shared by the solve-orchestration tests.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Logging.h"

namespace Tarvo::testing {

// A logger that keeps its lines instead of writing them to a channel.
class CapturingLogger : public SolverLogger {
public:
    void writeLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Sets (or, with a null value, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (old) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadValue_) ::setenv(name_.c_str(), old_.c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadValue_ = false;
};

}  // namespace Tarvo::testing

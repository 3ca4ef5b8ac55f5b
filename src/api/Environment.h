#pragma once
// The environment behind a Tvx_Env handle: a log channel and a parameter container that
// several models share (the channel) or start from (the parameters).
#include <string>

#include "core/Logging.h"
#include "core/ResultCodes.h"
#include "model/ParameterSet.h"

namespace Tarvo {

class EnvironmentBase {
public:
    virtual ~EnvironmentBase();
    virtual SolverLogger* logger() = 0;
    virtual int channelIndex() const = 0;
};

class Environment : public EnvironmentBase {
public:
    Environment() = default;
    Environment(const Environment&) = default;
    Environment& operator=(const Environment&) = default;
    ~Environment() override;

    SolverLogger* logger() override { return &logger_; }
    int channelIndex() const override { return logger_.channelIndex(); }
    ParameterSet& parameters() { return parameters_; }
    const ParameterSet& parameters() const { return parameters_; }

private:
    SolverLogger logger_;
    ParameterSet parameters_;
};

// Allocates an environment with default parameters and no channel; 0, the code of a family
// exception, or -2.
TvxResult createEnvironment(Environment*& out);

// The target takes the source's logger fields and parameter values.
void copyEnvironment(Environment& target, const Environment& source);

// Checks TARVEX_HOME and makes it the plug-in search directory: 0, -11 (unset or empty) or
// -12 (no plug-in directory below it), with the failure and its outcome on standard error:
// only the plug-ins need the directory, so a new model is usable whatever the result, while
// a copy (`forCopy`) is not made.
TvxResult checkHomeDirectory(bool forCopy);

// A copy of the text without one enclosing pair of double quotes.
std::string stripQuotes(const std::string& text);

}  // namespace Tarvo

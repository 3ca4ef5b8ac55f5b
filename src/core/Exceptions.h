#pragma once
#include <exception>
#include <stdexcept>
#include <string>

#include "core/ResultCodes.h"

namespace Tarvo {

// Root of every failure that carries a result code; the host sees code - subCode.
class SolverBaseException : public std::runtime_error {
public:
    SolverBaseException(int code, int subCode, const std::string& message)
        : std::runtime_error(message), code_(code), subCode_(subCode) {}
    int code() const { return code_; }
    int subCode() const { return subCode_; }
    TvxResult resultCode() const { return code_ - subCode_; }

private:
    int code_;
    int subCode_;
};

#define TARVO_FIXED_EXCEPTION(Name, Base, Code, Sub, Text) \
    class Name : public Base {                            \
    public:                                               \
        Name() : Base(Code, Sub, Text) {}                 \
    };

class ErrorException : public SolverBaseException {
public:
    ErrorException() : SolverBaseException(-1, 0, "Internal error.") {}

protected:
    explicit ErrorException(const std::string& message) : SolverBaseException(-1, 0, message) {}
};
TARVO_FIXED_EXCEPTION(NoMemoryException, SolverBaseException, -2, 0, "No memory.")
TARVO_FIXED_EXCEPTION(EnvNotFoundException, SolverBaseException, -11, 0, "Env not found.")
TARVO_FIXED_EXCEPTION(DllLoadException, SolverBaseException, -12, 0, "Failed to load DLL.")

// Base of the file failures; never raised by itself.
class IOException : public SolverBaseException {
protected:
    IOException(int code, int subCode, const std::string& message)
        : SolverBaseException(code, subCode, message) {}
};
class FileReadException : public IOException {
public:
    FileReadException() : IOException(-1000, 1, "(I/O) Failed to read data from file.") {}
    // The same failure with a message that names its cause.
    explicit FileReadException(const std::string& message) : IOException(-1000, 1, message) {}
};
class FileWriteException : public IOException {
public:
    FileWriteException() : IOException(-1000, 2, "(I/O) Failed to write data to file. ") {}
    // The same failure with a message that names its cause.
    explicit FileWriteException(const std::string& message) : IOException(-1000, 2, message) {}
};

class FormatException : public SolverBaseException {
public:
    FormatException() : SolverBaseException(-1100, 0, "(I/O) Failed to parse the file.") {}
    explicit FormatException(const std::string& message) : SolverBaseException(-1100, 0, message) {}
};

TARVO_FIXED_EXCEPTION(IterationLimitException, SolverBaseException, -9000, 0,
                      "Iteration limit was reached in optimization.")
TARVO_FIXED_EXCEPTION(TimeLimitException, SolverBaseException, -9001, 0,
                      "Time limit was reached in optimization.")
TARVO_FIXED_EXCEPTION(CtrlCException, SolverBaseException, -9002, 0,
                      "CTRL-C command was captured in optimization.")
TARVO_FIXED_EXCEPTION(NodeLimitException, SolverBaseException, -9003, 0,
                      "Node limit was reached in optimization.")
TARVO_FIXED_EXCEPTION(StallingNodeLimitException, SolverBaseException, -9004, 0,
                      "Stalling node limit was reached in optimization.")
TARVO_FIXED_EXCEPTION(SolverNotAvailableException, SolverBaseException, -9012, 0,
                      "Optimization solver is not available for the input model.")
TARVO_FIXED_EXCEPTION(ConCrossoverTeminationException, SolverBaseException, -9500, 0,
                      "Internal: Concurrent crossover completed.")
TARVO_FIXED_EXCEPTION(ConOptimizationTeminationException, SolverBaseException, -9501, 0,
                      "Internal: Concurrent optimization completed.")

// A stop of the whole run rather than a failure of one way of solving it: Ctrl-C, a time,
// iteration or node limit, or a concurrent peer's stop. A stage that falls back to another
// way of solving after a failure lets these pass, so that the run ends at once with its code.
bool endsTheRun(const SolverBaseException& failure);

// Base of the simplex failures.
class SimplexNumericalException : public SolverBaseException {
protected:
    SimplexNumericalException(int code, int subCode, const std::string& message)
        : SolverBaseException(code, subCode, message) {}
};
TARVO_FIXED_EXCEPTION(SimplexHistoryException, SimplexNumericalException, -10000, 1,
                      "Not enough snapshots.")
TARVO_FIXED_EXCEPTION(SimplexVertexException, SimplexNumericalException, -10000, 2,
                      "Failed to obtain a vertex solution.")
TARVO_FIXED_EXCEPTION(SimplexConvergenceException, SimplexNumericalException, -10000, 3,
                      "Simplex algorithms failed to converge.")
// An OPTIMAL result that fails the final check on the original model, with nothing left to
// fall back on.
TARVO_FIXED_EXCEPTION(SolutionCheckException, SimplexNumericalException, -10000, 4,
                      "The solution failed the final feasibility and optimality check.")

#undef TARVO_FIXED_EXCEPTION

class InteriorNumericalException : public SolverBaseException {
public:
    InteriorNumericalException(int subCode, const std::string& message)
        : SolverBaseException(-20000, subCode, message) {}
};

class IISNumericalException : public SolverBaseException {
public:
    explicit IISNumericalException(const std::string& message)
        : SolverBaseException(-30000, 0, message) {}
};

// Argument failures carry no code: -1 at the interface unless a caller converts them.
class ArgumentException : public std::runtime_error {
public:
    ArgumentException() : std::runtime_error("") {}
};
class ArgumentOutOfRangeException : public ArgumentException {};
class ArgumentNullException : public ArgumentException {};

// Internal signals without a code.
class FatalException : public std::exception {};
class InvalidOperationException : public std::exception {};
class NotImplementedException : public std::exception {};

// Control-flow signals inside the simplex engine, caught there.
class AlgorithmSwitchException : public std::exception {};
class CannotFindEnteringVarException : public std::exception {};
class CannotFindLeavingVarException : public std::exception {};
class FactorizationMajorError : public std::exception {};
class SimplexSlightError : public std::exception {};

// Fatal-error record of the interior-point framework; no base class.
class TvxFatalError {
public:
    TvxFatalError(std::string message, std::string file, int line, int code,
                  std::string kind = "TvxFatalError")
        : message_(std::move(message)), file_(std::move(file)), line_(line), code_(code),
          kind_(std::move(kind)) {}
    virtual ~TvxFatalError() = default;
    TvxFatalError(const TvxFatalError&) = default;
    TvxFatalError& operator=(const TvxFatalError&) = default;

    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& kind() const { return kind_; }

private:
    std::string message_;
    std::string file_;
    int line_;
    int code_;
    std::string kind_;
};

#define TVX_FATAL(code) throw ::Tarvo::TvxFatalError("", __FILE__, __LINE__, (code))

// Raises what the interior-point flow raises in place of a fatal error:
// NoMemoryException for -2, else InteriorNumericalException (host sees -20000 + c, or -10000 + c).
[[noreturn]] void raiseFromFatalError(const TvxFatalError& fatal);

// Called inside a catch block for a failure from outside the solver's families: raises
// NoMemoryException for memory exhaustion (the host sees -2), ErrorException otherwise.
[[noreturn]] void throwAsSolverFailure();

// Maps the exception in flight to a result code: the family's code minus sub-code,
// -2 for memory exhaustion, defaultCode for anything else. Call only inside a catch block.
TvxResult currentExceptionCode(TvxResult defaultCode);

// Runs fn and returns its code, or the code of the exception it raised.
template <typename Fn>
TvxResult guardedCall(TvxResult defaultCode, Fn&& fn) {
    try {
        return fn();
    } catch (...) {
        return currentExceptionCode(defaultCode);
    }
}

}  // namespace Tarvo

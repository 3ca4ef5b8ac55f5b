#pragma once
// Invariant checks of the checking build (CMake option TARVEX_CHECKS, on in the sanitizer
// build). They guard the places where a wrong value would otherwise go unnoticed: a failed
// check throws InternalCheckException (an ErrorException, code -1) with its message; without
// the option a check compiles to nothing and its arguments are not evaluated.
//
//   TARVEX_CHECK(count == m, "basis holds " + std::to_string(count) + " variables");
//
// A check that needs work of its own (a residual, a sample) goes inside
// `if constexpr (kChecksEnabled) { ... }`, so that the work disappears with the option.
#include <string>

#include "core/Exceptions.h"

namespace Tarvo {

#ifdef TARVEX_CHECKS
inline constexpr bool kChecksEnabled = true;
#else
inline constexpr bool kChecksEnabled = false;
#endif

// A failed invariant of the checking build: an internal error (-1) whose message names the
// check and its place.
class InternalCheckException : public ErrorException {
public:
    explicit InternalCheckException(const std::string& message) : ErrorException(message) {}
};

// Throws InternalCheckException with "Internal check failed: <message> (<condition>, <file>:<line>)".
[[noreturn]] void failCheck(const char* condition, const std::string& message, const char* file, int line);

}  // namespace Tarvo

#ifdef TARVEX_CHECKS
#define TARVEX_CHECK(condition, message)                                              \
    do {                                                                              \
        if (!(condition)) ::Tarvo::failCheck(#condition, (message), __FILE__, __LINE__); \
    } while (0)
#else
// The condition stays in an unevaluated operand, so that what it names counts as used.
#define TARVEX_CHECK(condition, message) \
    do {                                 \
        (void)sizeof(condition);         \
    } while (0)
#endif

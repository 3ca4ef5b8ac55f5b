#pragma once
// Timers identified by name: a table maps each name to the moment of its last mark, so that
// one routine can mark a phase and another can ask how long ago it was marked. The table
// belongs to the calling thread (two solves on two threads never share or race on it); its
// entries live until the thread ends. Names used by the library: "analyzeP2", "Scale",
// "factorizeP", "refineSolve", "simpleRefineSolve", "simpleRefineSolveGreedy",
// "CGRefineSolve", "PCGRefineSolve".
#include <string>

namespace Tarvo::quarn {

// Seconds since the first call in the process (exactly 0 on that call), on the monotonic clock.
double currentSeconds();

// Seconds since the name's last mark, and marks it now; 0 (and a mark) when first used.
double lapNamedTimer(const std::string& name);

// Seconds since the name's last mark without moving it; 0 (and a mark) when first used.
double readNamedTimer(const std::string& name);

// Marks the name on construction and writes lapNamedTimer(name) to *output on destruction
// (the seconds since the construction mark, unless nested code marked the same name since).
class ScopedTimer {
public:
    ScopedTimer(std::string name, double* output);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    std::string name_;
    double* output_;
};

}  // namespace Tarvo::quarn

#pragma once
#include <cstdint>
#include <deque>
#include <memory>

namespace Tarvo {

class ModelResult;

// The three per-variable arrays of a solution that the engines change in place.
struct SolutionArrays {
    double* primal;
    double* dual;
    uint8_t* status;
};

struct SolutionSnapshot {
    std::unique_ptr<double[]> primal;
    std::unique_ptr<double[]> dual;
    std::unique_ptr<uint8_t[]> status;
};

// Bounded memory of known-good solutions: a queue of recent snapshots, newest restored
// first, and the first snapshot ever taken, which may be restored a limited number of times.
class SolutionHistory {
public:
    SolutionHistory(int numVars, int capacity, int restoreLimit);

    void push(const SolutionArrays& result);
    void push(ModelResult& result);
    // Copies the newest snapshot back (consuming it) or, with the queue empty, the initial
    // one; throws SimplexHistoryException, leaving the result untouched, when none is left.
    void restore(const SolutionArrays& result);
    void restore(ModelResult& result);

    int numVars() const { return numVars_; }
    int capacity() const { return capacity_; }
    int initialRestoresLeft() const { return initialRestoresLeft_; }
    size_t queued() const { return snapshots_.size(); }
    bool hasInitial() const { return initial_ != nullptr; }

private:
    int32_t numVars_;
    int32_t capacity_;
    int32_t initialRestoresLeft_;
    std::deque<std::unique_ptr<SolutionSnapshot>> snapshots_;
    std::unique_ptr<SolutionSnapshot> initial_;
};

// Rejected-variable marks of a result: variables kept out of the next candidate searches.
void markVariableRejected(ModelResult& result, int j);
void clearRejectedVariables(ModelResult& result);

}  // namespace Tarvo

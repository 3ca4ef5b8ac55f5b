#pragma once
// The factorisation and solve history of an interior-point client: fixed-capacity rings of
// what each numeric factorisation needed and how each refined solve ended, and running
// counters. The client reads largeResidualSolves against stepLimit() to decide whether to go
// on factorising and solving with the current analysis.
#include <cstdint>
#include <vector>

#include "sparse/refine/Refine.h"

namespace Tarvo::quarn {

// The latest `capacity` pushed values in capacity + 1 slots (all allocated at construction).
template <class T>
struct RingBuffer {
    int32_t slotCount = 1;
    std::vector<T> items;
    int32_t writeIndex = 0;
    int32_t oldestIndex = 0;

    explicit RingBuffer(int32_t capacity) : slotCount(capacity + 1), items(size_t(capacity + 1), T()) {}

    void push(const T& value) {
        const int32_t w = writeIndex, next = (w + 1) % slotCount;
        if (next == oldestIndex && w != oldestIndex) oldestIndex = (oldestIndex + slotCount + 1) % slotCount;
        items[size_t(w)] = value;
        writeIndex = next;
    }
    void clear() { writeIndex = oldestIndex = 0; }
    // Elements held: from oldestIndex up to writeIndex - 1, modulo slotCount.
    int32_t size() const { return (writeIndex - oldestIndex + slotCount) % slotCount; }
    // The k-th oldest element held.
    const T& at(int32_t k) const { return items[size_t((oldestIndex + k) % slotCount)]; }
};

struct FactorSolveHistory {
    // Five rings that no operation writes or reads, kept with the capacity of the others.
    RingBuffer<double> spareDouble1, spareDouble2, spareDouble3;
    RingBuffer<int32_t> spareInt1, spareInt2;
    RingBuffer<double> betaHistory;           // Factor beta per factorisation
    RingBuffer<double> betaScaleHistory;      // FactorParameter betaScale per factorisation
    RingBuffer<double> qualityHistory;        // quality per refined solve
    RingBuffer<int32_t> attemptHistory;       // attemptCount per factorisation
    RingBuffer<int32_t> modifiedColumnHistory;// Factor::modifiedColumnCount per factorisation
    RingBuffer<RefineSolveReturn> solveResultHistory;  // each refined solve, copied whole
    int32_t largeResidualSolves = 0;          // RESIDUAL_LARGE solves since the last clear
    int32_t totalIterations = 0;
    int32_t totalAttempts = 0;
    int32_t solveCounter = 0;                 // solves since construction
    int32_t window = 5;
    double decay = 0.999;

    // Capacity below 0 counts as 0 (every push then leaves a ring empty).
    explicit FactorSolveHistory(int32_t capacity);

    // Empties every ring and resets largeResidualSolves; the totals and the solve count stay.
    void clear();
    int32_t solveCount() const { return solveCounter; }
    void pushFactorization(double beta, double betaScale, int32_t attempts, int32_t modifiedColumns);
    void pushSolve(const RefineSolveReturn& result);

    // solveCount / 3 + 5: above it the client stops factorising and solving on this analysis.
    int32_t stepLimit() const { return solveCounter / 3 + 5; }
    bool stepsStopped() const { return largeResidualSolves > stepLimit(); }
};

}  // namespace Tarvo::quarn

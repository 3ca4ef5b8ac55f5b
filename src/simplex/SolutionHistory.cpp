#include "simplex/SolutionHistory.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "model/ModelResult.h"

namespace Tarvo {

SolutionHistory::SolutionHistory(int numVars, int capacity, int restoreLimit)
    : numVars_(std::max(numVars, 0)), capacity_(capacity), initialRestoresLeft_(restoreLimit) {}

void SolutionHistory::push(const SolutionArrays& result) {
    const size_t n = size_t(numVars_);
    std::unique_ptr<SolutionSnapshot> snapshot;
    if (initial_ && !snapshots_.empty() && int64_t(snapshots_.size()) + 1 >= capacity_) {
        // A full queue drops its oldest snapshot: its arrays take the new one (no allocation
        // per pass).
        snapshot = std::move(snapshots_.front());
        snapshots_.pop_front();
    } else {
        snapshot = std::make_unique<SolutionSnapshot>();
        snapshot->primal.reset(new double[n]);
        snapshot->dual.reset(new double[n]);
        snapshot->status.reset(new uint8_t[n]);
    }
    std::copy_n(result.primal, n, snapshot->primal.get());
    std::copy_n(result.dual, n, snapshot->dual.get());
    std::copy_n(result.status, n, snapshot->status.get());
    if (!initial_) {
        initial_ = std::move(snapshot);
        return;
    }
    snapshots_.push_back(std::move(snapshot));
    if (int64_t(snapshots_.size()) >= capacity_) snapshots_.pop_front();
}

void SolutionHistory::restore(const SolutionArrays& result) {
    const SolutionSnapshot* source = nullptr;
    const bool fromQueue = !snapshots_.empty();
    if (fromQueue) {
        source = snapshots_.back().get();
    } else {
        if (initialRestoresLeft_ == 0 || !initial_) throw SimplexHistoryException();
        --initialRestoresLeft_;
        source = initial_.get();
    }
    const size_t n = size_t(numVars_);
    std::copy_n(source->primal.get(), n, result.primal);
    std::copy_n(source->dual.get(), n, result.dual);
    std::copy_n(source->status.get(), n, result.status);
    if (fromQueue) snapshots_.pop_back();
}

namespace {
SolutionArrays arraysOf(ModelResult& result) {
    return {result.primal.data(), result.dual.data(), result.basis.data()};
}
}  // namespace

void SolutionHistory::push(ModelResult& result) { push(arraysOf(result)); }
void SolutionHistory::restore(ModelResult& result) { restore(arraysOf(result)); }

void markVariableRejected(ModelResult& result, int j) {
    if (result.marks[size_t(j)] == 0) ++result.numMarks;
    result.marks[size_t(j)] = 1;
}

void clearRejectedVariables(ModelResult& result) {
    std::fill(result.marks.begin(), result.marks.end(), uint8_t(0));
    result.numMarks = 0;
}

}  // namespace Tarvo

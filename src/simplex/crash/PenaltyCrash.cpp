#include "simplex/crash/PenaltyCrash.h"

#include <algorithm>
#include <cmath>

#include "model/ProblemData.h"

namespace Tarvo {
namespace crash {

double denseDot(int n, const double* p, const double* q) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += p[k] * q[k];
        s1 += p[k + 1] * q[k + 1];
        s2 += p[k + 2] * q[k + 2];
        s3 += p[k + 3] * q[k + 3];
    }
    for (; k < n; ++k) s0 += p[k] * q[k];
    return (s0 + s1) + (s2 + s3);
}

double maxAbsDifference(int n, const double* p, const double* q) {
    double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        m0 = std::max(m0, std::fabs(p[k] - q[k]));
        m1 = std::max(m1, std::fabs(p[k + 1] - q[k + 1]));
        m2 = std::max(m2, std::fabs(p[k + 2] - q[k + 2]));
        m3 = std::max(m3, std::fabs(p[k + 3] - q[k + 3]));
    }
    for (; k < n; ++k) m0 = std::max(m0, std::fabs(p[k] - q[k]));
    return std::max(std::max(m0, m1), std::max(m2, m3));
}

double sparseDot(int len, const double* vals, const int32_t* idx, const double* v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        s0 += vals[k] * v[idx[k]];
        s1 += vals[k + 1] * v[idx[k + 1]];
        s2 += vals[k + 2] * v[idx[k + 2]];
        s3 += vals[k + 3] * v[idx[k + 3]];
    }
    for (; k < len; ++k) s0 += vals[k] * v[idx[k]];
    return (s0 + s1) + (s2 + s3);
}

void axpyInto(int n, const double* p, const double* q, double alpha, double* out) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        out[k] = alpha * p[k] + q[k];
        out[k + 1] = alpha * p[k + 1] + q[k + 1];
        out[k + 2] = alpha * p[k + 2] + q[k + 2];
        out[k + 3] = alpha * p[k + 3] + q[k + 3];
    }
    for (; k < n; ++k) out[k] = alpha * p[k] + q[k];
}

void axpy(int n, const double* p, double* q, double alpha) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        q[k] += alpha * p[k];
        q[k + 1] += alpha * p[k + 1];
        q[k + 2] += alpha * p[k + 2];
        q[k + 3] += alpha * p[k + 3];
    }
    for (; k < n; ++k) q[k] += alpha * p[k];
}

void sparseAxpy(int len, const double* vals, const int32_t* idx, double* v, double alpha) {
    int k = 0;
    // Indices of one column or row are distinct, so the four updates are independent.
    for (; k + 4 <= len; k += 4) {
        v[idx[k]] += alpha * vals[k];
        v[idx[k + 1]] += alpha * vals[k + 1];
        v[idx[k + 2]] += alpha * vals[k + 2];
        v[idx[k + 3]] += alpha * vals[k + 3];
    }
    for (; k < len; ++k) v[idx[k]] += alpha * vals[k];
}

}  // namespace crash

PenaltyCrash::PenaltyCrash(const ProblemData& problem)
    : numRows(problem.numRows()), numCols(problem.numColumns()), numNonzeros(problem.numNonzeros()) {
    const size_t total = size_t(numCols) + size_t(numRows) + 1;
    const size_t entries = size_t(numNonzeros) + 1;
    cost.assign(total, 0.0);
    upper.assign(total, 0.0);
    values.assign(entries, 0.0);
    activeValues.assign(entries, 0.0);
    indices.assign(entries, 0);
    activeIndices.assign(entries, 0);
    shift.assign(total, 0.0);
    activity.assign(size_t(numRows) + 1, 0.0);
    colAbsSum.assign(size_t(numCols) + 1, 0.0);
}

PenaltyCrash::~PenaltyCrash() = default;

void PenaltyCrash::clearActive() {
    activeSignedCount = activeTwoSidedCount = activeTotal = 0;
    signedEntryFill_ = twoSidedEntryFill_ = 0;
}

PenaltyCrash::ActiveSlot PenaltyCrash::claimActive(bool signedPart, int sourceStart, int length) {
    ActiveSlot slot;
    if (signedPart) {
        slot = {activeSignedCount++, signedEntryFill_};
        signedEntryFill_ += length;
    } else {
        slot = {signedCount + activeTwoSidedCount++, signedNonzeros + twoSidedEntryFill_};
        twoSidedEntryFill_ += length;
    }
    std::copy_n(values.begin() + sourceStart, length, activeValues.begin() + slot.entry);
    std::copy_n(indices.begin() + sourceStart, length, activeIndices.begin() + slot.entry);
    return slot;
}

}  // namespace Tarvo

// Selections, permutations and diagonal operations of the framework's sparse matrix. They
// work on the stored major vectors and minor indices whatever the orientation.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"

namespace Tarvo {
namespace {

// Drops the target's unused room once a selection has filled it.
int shrinkToFilled(TvxMatCmp& target) {
    const int32_t used = target.starts ? target.starts[target.majorCount()] : 0;
    if (used < target.nnz) return target.resize(target.rows, target.cols, used);
    return 0;
}

// work[i] = position of minor index i in list, -1 when it is not listed.
void markListed(int32_t minors, const int32_t* list, int32_t listLength, int32_t* work) {
    std::fill(work, work + minors, -1);
    for (int32_t i = 0; i < listLength; ++i) work[list[i]] = i;
}

}  // namespace

int TvxMatCmp::selectMajor(TvxMatCmp& target, const int32_t* list) const {
    const int32_t m = target.majorCount();
    if (!target.starts) return shrinkToFilled(target);
    target.starts[0] = 0;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t from = starts[list[i]], length = starts[list[i] + 1] - from, at = target.starts[i];
        target.starts[i + 1] = at + length;
        if (length == 0) continue;  // an empty target may have no arrays at all
        std::memcpy(target.indices + at, indices + from, size_t(length) * sizeof(int32_t));
        std::memcpy(target.values + at, values + from, size_t(length) * sizeof(double));
    }
    return shrinkToFilled(target);
}

int TvxMatCmp::selectMinor(TvxMatCmp& target, const int32_t* list, int32_t* work) const {
    markListed(minorCount(), list, target.minorCount(), work);
    const int32_t majors = majorCount();
    if (!target.starts) return shrinkToFilled(target);
    target.starts[0] = 0;
    for (int32_t j = 0; j < majors; ++j) {
        int32_t at = target.starts[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t to = work[indices[k]];
            if (to < 0) continue;
            target.indices[at] = to;
            target.values[at++] = values[k];
        }
        target.starts[j + 1] = at;
    }
    return shrinkToFilled(target);
}

int TvxMatCmp::selectPrincipal(TvxMatCmp& target, const int32_t* list, int32_t* work) const {
    const int32_t m = target.majorCount();
    markListed(minorCount(), list, target.minorCount(), work);
    if (!target.starts) return shrinkToFilled(target);
    target.starts[0] = 0;
    for (int32_t j = 0; j < m; ++j) {
        const int32_t source = list[j];
        int32_t at = target.starts[j];
        for (int32_t k = starts[source]; k < starts[source + 1]; ++k) {
            const int32_t to = work[indices[k]];
            if (to < 0) {
                std::printf("IGRE %d %d\n", indices[k], source);
                continue;
            }
            target.indices[at] = to;
            target.values[at++] = values[k];
        }
        target.starts[j + 1] = at;
    }
    return shrinkToFilled(target);
}

int TvxMatCmp::permuteMajor(const int32_t* perm, int32_t* work) {
    if (nnz <= 0 || !perm) return 0;
    const int32_t majors = majorCount();
    for (int32_t k = 0; k < majors; ++k) work[perm[k]] = k;
    TvxMatCmp* copy = nullptr;
    const int status = cloneMatCmp(&copy, this);
    if (status != 0) return status;
    for (int32_t i = 0; i < majors; ++i) {
        const int32_t source = work[i];
        const int32_t from = copy->starts[source], length = copy->starts[source + 1] - from, at = starts[i];
        std::memcpy(indices + at, copy->indices + from, size_t(length) * sizeof(int32_t));
        std::memcpy(values + at, copy->values + from, size_t(length) * sizeof(double));
        starts[i + 1] = at + length;
    }
    destroyAndFreeObject(&copy);
    return 0;
}

int TvxMatCmp::permuteMinor(const int32_t* map, int32_t* perm, int32_t* intWork, double* valueWork) {
    if (nnz <= 0 || !map) return 0;
    const int32_t majors = majorCount();
    if (majors <= 0) return 0;
    for (int32_t k = starts[0]; k < starts[majors]; ++k) indices[k] = map[indices[k]];
    return sortIndices(1, perm, intWork, valueWork);
}

int TvxMatCmp::isDiagonal() const {
    const int32_t majors = majorCount();
    for (int32_t k = 0; k < majors; ++k)
        for (int32_t p = starts[k]; p < starts[k + 1]; ++p)
            if (indices[p] != k) return 0;
    return 1;
}

void TvxMatCmp::addToDiagonal(double x) {
    if (x == 0.0) return;
    const int32_t majors = majorCount();
    for (int32_t k = 0; k < majors; ++k)
        for (int32_t p = starts[k]; p < starts[k + 1]; ++p)
            if (indices[p] == k) values[p] += x;
}

int TvxMatCmp::insertZeroDiagonal() {
    const int32_t majors = majorCount();
    const int32_t minors = minorCount();
    std::vector<char> missing(size_t(std::max(majors, 0)), 0);
    int32_t count = 0;
    for (int32_t k = 0; k < majors && k < minors; ++k) {
        if (starts[k + 1] <= starts[k]) continue;
        bool found = false;
        for (int32_t p = starts[k]; p < starts[k + 1] && !found; ++p) found = indices[p] == k;
        if (!found) {
            missing[size_t(k)] = 1;
            ++count;
        }
    }
    if (count == 0) return 0;
    if (int64_t(nnz) + count > INT32_MAX) return -2;
    AlignedArray<int32_t> newStarts(ipsAllocArray<int32_t>(int64_t(majors) + 1));
    AlignedArray<int32_t> newIndices(ipsAllocArray<int32_t>(int64_t(nnz) + count));
    AlignedArray<double> newValues(ipsAllocArray<double>(int64_t(nnz) + count));
    if (!newStarts || !newIndices || !newValues) return -2;
    int32_t at = 0;
    for (int32_t k = 0; k < majors; ++k) {
        newStarts[k] = at;
        bool pending = missing[size_t(k)] != 0;
        for (int32_t p = starts[k]; p < starts[k + 1]; ++p) {
            if (pending && indices[p] > k) {
                newIndices[at] = k;
                newValues[at++] = 0.0;
                pending = false;
            }
            newIndices[at] = indices[p];
            newValues[at++] = values[p];
        }
        if (pending) {
            newIndices[at] = k;
            newValues[at++] = 0.0;
        }
    }
    newStarts[majors] = at;
    ipsAlignedFree(starts);
    ipsAlignedFree(indices);
    ipsAlignedFree(values);
    starts = newStarts.release();
    indices = newIndices.release();
    values = newValues.release();
    nnz += count;
    return 0;
}

void TvxMatCmp::findDiagonalPositions(int32_t* positions, int32_t* count) const {
    int32_t found = 0;
    const int32_t majors = majorCount();
    for (int32_t k = 0; k < majors; ++k)
        for (int32_t p = starts[k]; p < starts[k + 1]; ++p)
            if (indices[p] == k) positions[found++] = p;
    *count = found;
}

void TvxMatCmp::applyScaling(const double* d1, const double* d2) {
    for (int32_t c = 0; c < cols; ++c) {
        const double dc = d2[c];
        for (int32_t p = starts[c]; p < starts[c + 1]; ++p) values[p] *= d1[indices[p]] * dc;
    }
}

}  // namespace Tarvo

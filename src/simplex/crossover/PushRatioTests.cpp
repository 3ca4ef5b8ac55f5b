#include "simplex/crossover/PushRatioTests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/crossover/CrossoverEngine.h"

namespace Tarvo {
namespace {

// True when the candidate test value blocks before the own room g (or g is huge).
bool blocksBeforeOwnRoom(double theta, double g) { return g > 1e10 || theta < g - 1e-13 - 1e-13 * std::fabs(g); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Primal push

bool CrossoverEngine::primalRatioTest(int direction, const PackedVector& w, PushRecord& record) {
    const double tolP = primalTolerance() / 1.1;
    const double tau = parameters->spxReal(SpxReal::HarrisTolerance).value;
    const double smallPivot = settings.smallPivot;
    const double infiniteStep = settings.infiniteStep;
    const double* x = result->primal.data();
    const double* d = result->dual.data();
    const int32_t* head = result->basisHeader.data();
    const int q = enteringVariable;

    ratioCandidateCount = tinyRatioCandidateCount = 0;
    const double room = direction > 0 ? upperOf(q) - x[q] : x[q] - lowerOf(q);
    const double g = std::max(0.0, std::min(room, infiniteStep));
    const double inflated = g < 1.0 ? 1.1 * g : g;
    for (int k = 0; k < w.count; ++k) {
        const int position = w.indices[k];
        const int b = head[position];
        const double v = direction * w.values[k];
        RatioCandidate candidate;
        if (v > 0.0) {
            if (!(x[b] - inflated * v <= lowerOf(b) + tolP)) continue;
            candidate = {x[b] - lowerOf(b), v, position, 1};
        } else {
            if (!(x[b] - inflated * v >= upperOf(b) - tolP)) continue;
            candidate = {upperOf(b) - x[b], std::fabs(v), position, -1};
        }
        if (std::fabs(v) > smallPivot) ratioCandidates[size_t(ratioCandidateCount++)] = candidate;
        else tinyRatioCandidates[size_t(tinyRatioCandidateCount++)] = candidate;
    }

    // Pass 1 with the Harris tolerance, then the same with a hundredth of it.
    auto relaxedStep = [&](double harris) {
        double theta = g;
        for (int k = 0; k < ratioCandidateCount; ++k) {
            const RatioCandidate& c = ratioCandidates[size_t(k)];
            theta = std::min(theta, (harris + std::max(c.distance, 0.0)) / c.pivotMagnitude);
        }
        return theta;
    };
    auto largestBlocker = [&](double theta) {
        int best = -1;
        for (int k = 0; k < ratioCandidateCount; ++k) {
            const RatioCandidate& c = ratioCandidates[size_t(k)];
            const double reach = theta * c.pivotMagnitude;
            if (!(c.distance < std::fabs(reach) * 1e-13 + reach + 1e-13)) continue;
            if (best < 0 || c.pivotMagnitude > ratioCandidates[size_t(best)].pivotMagnitude) best = k;
        }
        return best;
    };
    const double theta1 = relaxedStep(tau);
    double blockerCost = 0.0;
    for (int k = 0; k < ratioCandidateCount; ++k) {
        const int b = head[ratioCandidates[size_t(k)].position];
        blockerCost = dualPushSet[size_t(b)] ? DBL_MAX : std::max(blockerCost, std::fabs(d[b]));
        if (blockerCost == DBL_MAX) break;
    }
    int first = -1;
    double violation = 0.0;
    if (blocksBeforeOwnRoom(theta1, g)) {
        first = largestBlocker(theta1);
        if (first >= 0) {
            const RatioCandidate& l = ratioCandidates[size_t(first)];
            const double s = std::max(0.0, l.distance / l.pivotMagnitude);
            for (int k = 0; k < ratioCandidateCount; ++k)
                if (ratioCandidates[size_t(k)].distance <= 0.0) violation += s * ratioCandidates[size_t(k)].pivotMagnitude;
            for (int k = 0; k < tinyRatioCandidateCount; ++k)
                if (tinyRatioCandidates[size_t(k)].distance <= 0.0)
                    violation += s * tinyRatioCandidates[size_t(k)].pivotMagnitude;
        }
    }
    const double theta2 = relaxedStep(tau / 100.0);
    const int second = blocksBeforeOwnRoom(theta2, g) ? largestBlocker(theta2) : -1;

    record = PushRecord();
    record.entering = q;
    record.direction = 0;
    if (first < 0) {
        if (g >= infiniteStep / 2.0) return false;
        double toBound = direction > 0 ? upperOf(q) - x[q] : lowerOf(q) - x[q];
        if (std::fabs(toBound) < tolP) toBound = 0.0;
        record.leaving = q;
        record.position = -2;
        record.pivot = 0.0;
        record.step = toBound;
        record.relaxedRatio = g;
        record.blockerReducedCost = DBL_MAX;
        return true;
    }
    const RatioCandidate& l = ratioCandidates[size_t(first)];
    int chosen = first;
    if (second >= 0) {
        const double mw = ratioCandidates[size_t(second)].pivotMagnitude, ml = l.pivotMagnitude;
        if ((mw > 0.05 * ml && mw > 0.01) || (mw > 1e-4 * ml && mw > 1e-4 && violation > 0.01 * primalTolerance()))
            chosen = second;
    }
    const RatioCandidate& c = ratioCandidates[size_t(chosen)];
    const double harris = chosen == second ? tau / 100.0 : tau;
    double step = c.distance < tolP ? 0.0 : c.distance / c.pivotMagnitude;
    if (direction < 0) step = -step;
    record.step = step;
    record.position = c.position;
    record.leaving = head[c.position];
    record.pivot = c.sign * c.pivotMagnitude * direction;
    record.relaxedRatio = (std::max(c.distance, 0.0) + harris) / c.pivotMagnitude;
    record.blockerReducedCost = blockerCost;
    return true;
}

const PushRecord* choosePrimalDirection(const PushRecord* a, const PushRecord* b, bool simpleChoice) {
    if (!a || !b) return a ? a : b;
    if (std::fabs(a->step) > 0.001 && std::fabs(b->step) > 0.001 && a->blockerReducedCost < 1e-9 &&
        b->blockerReducedCost < 1e-9)
        return std::fabs(a->pivot) > std::fabs(b->pivot) ? a : b;
    if (!simpleChoice) {
        const bool aFlip = a->leaving == a->entering, bFlip = b->leaving == b->entering;
        if (!aFlip && a->blockerReducedCost < 1e-10 && (0.1 * std::fabs(b->pivot) > std::fabs(a->pivot) || bFlip))
            return b;
        if (!bFlip && b->blockerReducedCost < 1e-10 && (0.1 * std::fabs(a->pivot) > std::fabs(b->pivot) || aFlip))
            return a;
    }
    return std::fabs(b->relaxedRatio) > std::fabs(a->relaxedRatio) ? a : b;
}

// ---------------------------------------------------------------------------------------------
// Dual push

DualPushRatioTest::DualPushRatioTest(ProblemData* problemData, ModelResult* resultObject, ParameterTable* table)
    : problem(problemData), result(resultObject), parameters(table) {
    if (!problem || !result || !parameters) throw ArgumentNullException();
    infiniteStep_ = parameters->spxReal(SpxReal::InfiniteStep).value;
    dualTolerance_ = parameters->spxReal(SpxReal::DualTolerance).value;
    splitFrozen_ = parameters->spxInt(SpxInt::CentralSetsOff).value != 0;
    const size_t total = size_t(problem->numColumns()) + size_t(problem->numRows());
    upCandidates.resize(total);
    downCandidates.resize(total);
    settledColumns.reset(problem->numColumns());
    rowWork.reserve(problem->numColumns());
}

DualPushRatioTest::~DualPushRatioTest() = default;

void DualPushRatioTest::refreshColumnSplit() {
    const int n = problem->numColumns(), m = problem->numRows();
    for (int j = 0; j < n; ++j) {
        const uint8_t s = result->basis[size_t(j)];
        if (s == BasisStatus::Basic || s == BasisStatus::Fixed) settledColumns.add(j);
    }
    if (splitBuilt_ && (result->simplexIterations - splitIteration <= std::max(500, m / 20) || splitFrozen_))
        return;
    zeroCostList.clear();
    otherList.clear();
    for (int j = 0; j < n; ++j) {
        if (settledColumns.contains(j)) continue;
        (std::fabs(result->dual[size_t(j)]) < 1e-11 ? zeroCostList : otherList).push_back(j);
    }
    otherColumns = otherList.empty() ? nullptr
                                     : createColumnSubsetMatrix(int(otherList.size()), otherList.data(), *problem);
    zeroCostColumns = zeroCostList.empty()
                          ? nullptr
                          : createColumnSubsetMatrix(int(zeroCostList.size()), zeroCostList.data(), *problem);
    splitIteration = result->simplexIterations;
    splitBuilt_ = true;
}

void DualPushRatioTest::collectAndSelect(int sigma, int leaving, const PackedVector* slackPart,
                                         const PackedVector* columnPart) {
    const double tau = harris_;
    const double infiniteStep = infiniteStep_;
    const double tolD = dualTolerance_;
    const int n = problem->numColumns();
    const double* d = result->dual.data();
    const uint8_t* status = result->basis.data();
    const bool isUp = sigma > 0;
    Direction& dir = isUp ? up : down;
    std::vector<DualRatioCandidate>& list = isUp ? upCandidates : downCandidates;
    int32_t& count = isUp ? upCount : downCount;
    const int firstNew = count;

    auto consider = [&](int variable, double value) {
        const double e = sigma * value, f = d[variable];
        bool keep;
        switch (status[variable]) {
        case BasisStatus::Free:
        case BasisStatus::Superbasic: keep = std::fabs(f - e * infiniteStep) > tau; break;
        case BasisStatus::AtUpper: keep = f - e * infiniteStep > tau; break;
        case BasisStatus::AtLower: keep = f - e * infiniteStep < -tau; break;
        default: keep = false; break;
        }
        if (!keep) return;
        const double g = e > 0.0 ? f : -f, magnitude = std::fabs(e);
        list[size_t(count++)] = {g, magnitude, variable, e > 0.0 ? 1 : -1, (std::max(g, 0.0) + tau) / magnitude,
                                 g / magnitude};
    };
    if (slackPart)
        for (int k = 0; k < slackPart->count; ++k) consider(n + slackPart->indices[k], slackPart->values[k]);
    if (columnPart)
        for (int k = 0; k < columnPart->count; ++k) consider(columnPart->indices[k], columnPart->values[k]);

    for (int k = firstNew; k < count; ++k)
        if (list[size_t(k)].pivotMagnitude > dir.bestPivot) dir.bound = std::min(dir.bound, list[size_t(k)].relaxedRatio);
    const double test = isUp ? dir.ownBound : dir.bound;
    if ((test > 1e10 || dir.bound < dir.ownBound - 1e-13 - 1e-13 * dir.ownBound) && count > 0) {
        int chosen = -1;
        for (int k = 0; k < count; ++k) {
            const DualRatioCandidate& c = list[size_t(k)];
            if (c.ratio < dir.bound && c.pivotMagnitude > dir.bestPivot) {
                chosen = k;
                dir.bestPivot = c.pivotMagnitude;
            }
        }
        if (chosen >= 0 && dir.ownBound >= list[size_t(chosen)].relaxedRatio) {
            const DualRatioCandidate& c = list[size_t(chosen)];
            dir.step = c.distance < tolD ? 0.0 : c.distance / c.pivotMagnitude;
            dir.entering = c.variable;
            dir.bound = c.relaxedRatio;
            dir.pivot = c.sign * c.pivotMagnitude;
            return;
        }
    }
    if (dir.ownBound < infiniteStep / 2.0 && dir.entering < 0) {
        dir.entering = leaving;
        dir.step = dir.bound = std::fabs(d[leaving]);
        dir.pivot = 0.0;
    }
}

bool DualPushRatioTest::chooseDualDirection(int leaving, PushRecord& record) const {
    const bool hasUp = up.entering >= 0, hasDown = down.entering >= 0;
    if (!hasUp && !hasDown) return false;
    const uint8_t* status = result->basis.data();
    auto movable = [&](int j) { return status[j] == BasisStatus::Free || status[j] == BasisStatus::Superbasic; };
    bool pickUp;
    if (hasUp != hasDown) {
        pickUp = hasUp;
    } else if (std::fabs(up.step) > 0.001 && std::fabs(down.step) > 0.001) {
        if (up.entering == leaving) pickUp = true;
        else if (down.entering == leaving) pickUp = false;
        else pickUp = std::fabs(up.pivot) > std::fabs(down.pivot);
    } else if (down.entering != leaving && !movable(down.entering) && 0.1 * std::fabs(up.pivot) > std::fabs(down.pivot)) {
        pickUp = true;
    } else if (up.entering != leaving && !movable(up.entering) && 0.1 * std::fabs(down.pivot) > std::fabs(up.pivot)) {
        pickUp = false;
    } else {
        pickUp = std::fabs(down.bound) > std::fabs(up.bound);
    }
    const Direction& dir = pickUp ? up : down;
    record = PushRecord();
    record.entering = dir.entering;
    record.leaving = leaving;
    record.position = -1;
    record.direction = pickUp ? 1 : -1;
    record.step = dir.step;
    record.pivot = dir.pivot;
    record.relaxedRatio = 0.0;
    record.blockerReducedCost = DBL_MAX;
    return true;
}

bool DualPushRatioTest::chooseEntering(double threshold, int leaving, const PackedVector& rho, PackedVector& r,
                                       UnpackedVector& w, PushRecord& record) {
    const double infiniteStep = infiniteStep_;
    harris_ = parameters->spxReal(SpxReal::HarrisTolerance).value;
    const double dv = result->dual[size_t(leaving)];
    up = Direction();
    down = Direction();
    up.ownBound = dv <= 0.0 ? std::min(infiniteStep, -dv) : infiniteStep;
    down.ownBound = dv >= 0.0 ? std::min(infiniteStep, dv) : infiniteStep;
    for (Direction* dir : {&up, &down}) {
        dir->bound = dir->ownBound;
        dir->bestPivot = threshold;
    }
    upCount = downCount = 0;
    r.clear();
    auto rowOver = [&](const SimplexMatrix& subset, const std::vector<int32_t>& columns, PackedVector& out) {
        subset.pivotRowPacked(nullptr, *parameters, -1.0, rho, w, out);
        for (int k = 0; k < out.count; ++k) out.indices[k] = columns[size_t(out.indices[k])];
    };
    // Stage 1: the columns with zero reduced cost; a degenerate step on a good pivot is taken
    // without forming the rest of the pivot row.
    if (zeroCostColumns) {
        rowOver(*zeroCostColumns, zeroCostList, r);
        collectAndSelect(1, leaving, nullptr, &r);
        collectAndSelect(-1, leaving, nullptr, &r);
        if (chooseDualDirection(leaving, record) && std::fabs(record.step) < 1e-13 && std::fabs(record.pivot) > 0.01)
            return true;
    }
    // Stage 2: the slacks and the other columns, with the candidates of stage 1 kept.
    rowWork.clear();
    if (otherColumns) rowOver(*otherColumns, otherList, rowWork);
    for (Direction* dir : {&up, &down}) {
        dir->bestPivot = threshold;
        dir->entering = -1;
    }
    collectAndSelect(1, leaving, &rho, &rowWork);
    collectAndSelect(-1, leaving, &rho, &rowWork);
    for (int k = 0; k < rowWork.count; ++k) {
        r.indices[r.count] = rowWork.indices[k];
        r.values[r.count] = rowWork.values[k];
        ++r.count;
    }
    rowWork.clear();
    return chooseDualDirection(leaving, record);
}

}  // namespace Tarvo

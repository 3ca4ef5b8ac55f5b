// The presolver-A record: lists, flags, the linked sparse storage and its room, statuses
// and the slots of the postsolve storage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/PolledFill.h"
#include "presolve/LpPresolver.h"

namespace Tarvo {

PostsolveStep::~PostsolveStep() {
    // Releases the older steps one by one instead of recursively.
    StepPtr older = std::move(next);
    while (older) {
        StepPtr after = std::move(older->next);
        older.reset();
        older = std::move(after);
    }
}

void unknownConeKind(int32_t kind) {
    logError("Unknown col cone type: " + std::to_string(kind));
    throw ErrorException();
}

LpPresolver::LpPresolver() = default;
LpPresolver::~LpPresolver() = default;

void LpPresolver::allocateWorkArrays(bool fillFree) {
    const size_t m = size_t(numRows), n = size_t(numCols);
    assignCounted(colWorkInt, (fillFree ? 1 : 3) * n, 0);
    assignCounted(randomWeights, std::max(n, m) + 1, 0.0);
    fillRandomWeights(randomWeights.data(), int32_t(randomWeights.size()));
}

void LpPresolver::releaseForPostsolve() {
    const auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
    drop(colStart), drop(colLength), drop(colRow), drop(colValue), drop(cost), drop(colLower), drop(colUpper);
    drop(rowLower), drop(rowUpper), drop(quadStart), drop(quadLength), drop(quadRow), drop(quadValue);
    drop(colCones), drop(colSolution), drop(rowDual), drop(rowActivity), drop(reducedCost), drop(quadProduct);
    drop(basisStatus), drop(colLink), drop(rowLink), drop(rowStart), drop(rowLength), drop(rowValue), drop(rowCol);
    drop(colFlags), drop(rowFlags), drop(activeCols), drop(changedCols), drop(activeRows), drop(changedRows);
    drop(colWorkInt), drop(randomWeights), drop(colNext), drop(colPresent), drop(rowPresent);
}

void LpPresolver::collectActiveColumns() {
    numChangedCols = 0;
    numActiveCols = 0;
    activeCols.resize(size_t(numCols));
    changedCols.resize(size_t(numCols));
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1);
        if (!isRemovedColumn(j)) activeCols[size_t(numActiveCols++)] = j;
    }
}

void LpPresolver::collectActiveRows() {
    numChangedRows = 0;
    numActiveRows = 0;
    activeRows.resize(size_t(numRows));
    changedRows.resize(size_t(numRows));
    for (int32_t i = 0; i < numRows; ++i)
        if (!isRemovedRow(i)) activeRows[size_t(numActiveRows++)] = i;
}

MajorStorage LpPresolver::columnStorage() {
    return {colStart.data(), colValue.data(), colRow.data(), colLength.data(), colLink.data(), numCols};
}

MajorStorage LpPresolver::rowStorage() {
    return {rowStart.data(), rowValue.data(), rowCol.data(), rowLength.data(), rowLink.data(), numRows};
}

int32_t LpPresolver::coneKind(int32_t j) const {
    if (colCones.empty()) {
        if (!allMatrixEntries) return 0;
        if (j < 0 || j >= numCols) throw ErrorException();
        return ConeKind::SymMatEntry;
    }
    if (j < 0 || size_t(j) >= colCones.size()) throw ErrorException();
    return colCones[size_t(j)].kind;
}

bool LpPresolver::isConeMember(int32_t j) const { return coneKind(j) != 0; }

void LpPresolver::queueColumn(int32_t j) {
    if (colFlags[size_t(j)] & LineFlag::Queued) return;
    colFlags[size_t(j)] |= LineFlag::Queued;
    changedCols[size_t(numChangedCols++)] = j;
}

void LpPresolver::queueRow(int32_t i) {
    if (rowFlags[size_t(i)] & LineFlag::Queued) return;
    rowFlags[size_t(i)] |= LineFlag::Queued;
    changedRows[size_t(numChangedRows++)] = i;
}

void LpPresolver::setColumnStatus(int32_t j, uint8_t code) {
    uint8_t& s = colStatus(j);
    s = uint8_t((s & ~7) | code);
}

void LpPresolver::setRowStatus(int32_t i, uint8_t code) {
    uint8_t& s = rowStatus(i);
    s = uint8_t((s & ~7) | code);
}


void LpPresolver::setRowStatusFromActivity(int32_t row) {
    setRowStatus(row, basisStatusFromValue(rowLower[size_t(row)], rowUpper[size_t(row)],
                                      rowActivity[size_t(row)], rowDual[size_t(row)], primalTolerance));
}

namespace {

double shortfallAt(double value, double lower, double upper, double dual) {
    if (dual > 0.0) return lower > -kStoreInfinity ? dual * std::max(0.0, value - lower) : dual * kStoreInfinity;
    if (dual < 0.0) return upper < kStoreInfinity ? -dual * std::max(0.0, upper - value) : -dual * kStoreInfinity;
    return 0.0;
}

}  // namespace

double LpPresolver::dualShortfall(int32_t j, double d) const {
    return shortfallAt(colSolution[size_t(j)], colLower[size_t(j)], colUpper[size_t(j)], d);
}

double LpPresolver::rowDualShortfall(int32_t i, double y) const {
    return shortfallAt(rowActivity[size_t(i)], rowLower[size_t(i)], rowUpper[size_t(i)], y);
}

void LpPresolver::setColumnStatusFromValue(int32_t column) {
    setColumnStatus(column, basisStatusFromValue(colLower[size_t(column)], colUpper[size_t(column)],
                                            colSolution[size_t(column)], reducedCost[size_t(column)],
                                            primalTolerance));
}

// ---------------------------------------------------------------------------------------------
// Linked storage

bool expandMajorVector(const MajorStorage& s, int32_t k) {
    LinkPair* links = s.links;
    const int32_t sentinel = s.numMajor;
    const int32_t end = s.starts[sentinel];
    const int32_t successor = links[k].next;
    const bool linked = successor != NO_LINK;
    if (linked && s.starts[k] + s.lengths[k] + 1 < s.starts[successor]) return false;
    if (linked && successor == sentinel) {
        compactMajorVectors(s);
        return !(s.starts[k] + s.lengths[k] + 1 < end);
    }
    // Move k behind the last vector in storage order.
    auto firstFree = [&]() {
        const int32_t last = links[sentinel].prev;
        return last == NO_LINK ? 0 : s.starts[last] + s.lengths[last];
    };
    const int32_t n = s.lengths[k];
    int32_t c = firstFree();
    if (c + n + 1 >= end) {
        compactMajorVectors(s);
        c = firstFree();
        if (c + n > end) return true;
    }
    const int32_t from = s.starts[k];
    if (n > 0) {
        std::memmove(s.values + c, s.values + from, sizeof(double) * size_t(n));
        std::memmove(s.minorIndex + c, s.minorIndex + from, sizeof(int32_t) * size_t(n));
    }
    s.starts[k] = c;
    if (linked) unlinkVector(links, k);
    const int32_t last = links[sentinel].prev;
    links[k].prev = last;
    links[k].next = sentinel;
    if (last >= 0) links[last].next = k;
    links[sentinel].prev = k;
    if (c + n + 1 < end) return false;
    compactMajorVectors(s);
    return s.starts[k] + s.lengths[k] > end;
}

void compactMarkedEntries(int32_t major, uint8_t* marks, const int32_t* starts, int32_t* lengths,
                          int32_t* minorIndex, double* values) {
    const int32_t begin = starts[major], end = begin + lengths[major];
    int32_t put = begin;
    for (int32_t e = begin; e < end; ++e) {
        const int32_t minor = minorIndex[e];
        if (marks[minor]) {
            marks[minor] = 0;
            continue;
        }
        minorIndex[put] = minor;
        values[put] = values[e];
        ++put;
    }
    lengths[major] = put - begin;
}

void LpPresolver::unlinkColumn(int32_t j) { unlinkVector(colLink.data(), j); }
void LpPresolver::unlinkRow(int32_t i) { unlinkVector(rowLink.data(), i); }

int32_t LpPresolver::findInColumn(int32_t j, int32_t i) const {
    const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
    for (int32_t e = begin; e < end; ++e)
        if (colRow[size_t(e)] == i) return e;
    return -1;
}

int32_t LpPresolver::findInRow(int32_t i, int32_t j) const {
    const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
    for (int32_t e = begin; e < end; ++e)
        if (rowCol[size_t(e)] == j) return e;
    return -1;
}

bool LpPresolver::removeColumnEntry(int32_t j, int32_t i) {
    const int32_t e = findInColumn(j, i);
    if (e < 0) return false;
    const int32_t last = colStart[size_t(j)] + colLength[size_t(j)] - 1;
    colRow[size_t(e)] = colRow[size_t(last)];
    colValue[size_t(e)] = colValue[size_t(last)];
    --colLength[size_t(j)];
    return true;
}

bool LpPresolver::removeRowEntry(int32_t i, int32_t j) {
    const int32_t e = findInRow(i, j);
    if (e < 0) return false;
    const int32_t last = rowStart[size_t(i)] + rowLength[size_t(i)] - 1;
    rowCol[size_t(e)] = rowCol[size_t(last)];
    rowValue[size_t(e)] = rowValue[size_t(last)];
    --rowLength[size_t(i)];
    return true;
}

void LpPresolver::appendToColumn(int32_t j, int32_t i, double value) {
    if (expandMajorVector(columnStorage(), j)) throw NoMemoryException();
    const int32_t at = colStart[size_t(j)] + colLength[size_t(j)]++;
    colRow[size_t(at)] = i;
    colValue[size_t(at)] = value;
}

void LpPresolver::appendToRow(int32_t i, int32_t j, double value) {
    if (expandMajorVector(rowStorage(), i)) throw NoMemoryException();
    const int32_t at = rowStart[size_t(i)] + rowLength[size_t(i)]++;
    rowCol[size_t(at)] = j;
    rowValue[size_t(at)] = value;
}

// ---------------------------------------------------------------------------------------------
// Postsolve storage

int32_t LpPresolver::takeSlot() {
    if (freeHead == NO_LINK) {
        // The undo steps may need more slots than the reduced and input models hold
        // (restored fill-in and explicit zeros): grow the storage.
        const int64_t old = int64_t(colRow.size());
        const int64_t grown = std::min<int64_t>(std::max<int64_t>(2 * old, old + 1024), INT32_MAX);
        if (grown <= old) throw NoMemoryException();
        colRow.resize(size_t(grown));
        colValue.resize(size_t(grown));
        colNext.resize(size_t(grown));
        for (int64_t s = old; s < grown; ++s) colNext[size_t(s)] = s + 1 < grown ? int32_t(s + 1) : NO_LINK;
        freeHead = int32_t(old);
        linkCapacity = int32_t(grown);
    }
    const int32_t s = freeHead;
    freeHead = colNext[size_t(s)];
    return s;
}

void LpPresolver::releaseSlot(int32_t slot) {
    colNext[size_t(slot)] = freeHead;
    freeHead = slot;
}

void LpPresolver::pushColumnEntry(int32_t j, int32_t row, double value) {
    const int32_t s = takeSlot();
    colRow[size_t(s)] = row;
    colValue[size_t(s)] = value;
    colNext[size_t(s)] = colLength[size_t(j)] > 0 ? colStart[size_t(j)] : NO_LINK;
    colStart[size_t(j)] = s;
    ++colLength[size_t(j)];
}

void LpPresolver::unlinkColumnEntry(int32_t s, int32_t j) {
    const int32_t length = colLength[size_t(j)];
    if (length <= 0) return;
    int32_t slot = colStart[size_t(j)];
    if (colRow[size_t(slot)] == s) {
        colStart[size_t(j)] = colNext[size_t(slot)];
    } else {
        int32_t prev = slot;
        slot = NO_LINK;
        for (int32_t k = 1; k < length; ++k) {
            const int32_t candidate = colNext[size_t(prev)];
            if (candidate < 0) break;
            if (colRow[size_t(candidate)] == s) {
                slot = candidate;
                colNext[size_t(prev)] = colNext[size_t(candidate)];
                break;
            }
            prev = candidate;
        }
        if (slot == NO_LINK) return;
    }
    releaseSlot(slot);
    --colLength[size_t(j)];
}

}  // namespace Tarvo

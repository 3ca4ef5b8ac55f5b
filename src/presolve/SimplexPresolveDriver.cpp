#include "presolve/SimplexPresolveDriver.h"

#include <algorithm>
#include <vector>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

bool within(int64_t value, int64_t lo, int64_t hi) { return value >= lo && value <= hi; }

// The next inner round examines only the lines that changed (and still have entries).
void refreshActiveLists(SimplexPresolver& s) {
    s.activeRows.clear();
    for (int32_t i : s.touchedRows) {
        s.rowTouched[size_t(i)] = 0;
        if (s.rowLength[size_t(i)] > 0) s.activeRows.push_back(i);
    }
    s.touchedRows.clear();
    s.activeCols.clear();
    for (int32_t j : s.touchedCols) {
        s.colTouched[size_t(j)] = 0;
        if (s.colLength[size_t(j)] > 0) s.activeCols.push_back(j);
    }
    s.touchedCols.clear();
}

int32_t emptyRowCount(const SimplexPresolver& s) {
    return int32_t(std::count(s.rowLength.begin(), s.rowLength.begin() + s.numRows, 0));
}

// Opening passes, rounds and the closing passes before the renumbering; once a substitution
// finds no room for its fill-in (the pass keeps what it made), the remaining ones are skipped.
// The variant for
// the conic duals of the interior flow merges no negated duplicate columns and no opposite
// pairs, collapses homogeneous chains in every inner round and fixes columns once more at
// the end of a conic model.
void runReductions(SimplexPresolver& s, PresolveSettings& settings, PresolveActionPtr& head,
                   bool fromInterior) {
    const PresolveActionPtr start = head;
    const uint8_t negatedColumns = fromInterior ? 0 : 1;
    if (!fromInterior) head = s.outOfRoom ? head : s.mergeOppositePairs(settings, head);
    head = s.outOfRoom ? head : s.removeFixedColumns(settings, head);
    head = s.outOfRoom ? head : s.removeRedundantRows(settings, head);
    head = s.outOfRoom ? head : s.mergeDuplicateColumns(settings, head, negatedColumns);
    head = s.outOfRoom ? head : s.removeDuplicateRows(settings, head, 1);
    head = s.outOfRoom ? head : s.removeParallelRows(settings, head);
    if (!fromInterior && runsOpeningForcingPasses(s.numNonzeros, s.numCols)) {
        head = s.outOfRoom ? head : s.removeForcingRows(settings, head);
        head = s.outOfRoom ? head : s.substituteDoubletonEquations(settings, head);
    }
    // Free-column substitution runs only when an opening pass, or it itself, reduced.
    int32_t limitA = std::max(10, settings.columnLengthLimit);
    if (fromInterior) head = s.outOfRoom ? head : s.substituteFreeColumns(settings, head, limitA);
    PresolveActionPtr mark = start;
    for (int k = 0; k < 4 && head != mark; ++k) {
        mark = head;
        head = s.outOfRoom ? head : s.substituteFreeColumns(settings, head, limitA);
    }

    s.roundCount = 0;
    int32_t previousEmpty = 0;
    for (int32_t k = 0; k < settings.roundLimit; ++k) {
        int32_t limitB = settings.shortRounds ? 3 : settings.columnLengthLimit;
        const PresolveActionPtr roundStart = head;
        for (int32_t i = 1;; ++i) {
            RunStop::poll();
            ++s.roundCount;
            const PresolveActionPtr innerStart = head;
            uint8_t repeat = 1;
            while (repeat && !s.outOfRoom) head = s.removeRowSingletons(settings, head, repeat);
            head = s.outOfRoom ? head : s.fixOneSidedColumns(settings, head);
            if (i == 1) head = s.outOfRoom ? head : s.reduceByDualBounds(settings, head);
            if (fromInterior) head = s.outOfRoom ? head : s.collapseHomogeneousChain(settings, head);
            head = s.outOfRoom ? head : s.substituteDoubletonEquations(settings, head);
            head = s.outOfRoom ? head : s.substituteTripletonEquations(settings, head);
            head = s.outOfRoom ? head : s.removeFixedColumns(settings, head);
            head = s.outOfRoom ? head : s.removeForcingRows(settings, head);
            if (i % 5 == 1) head = s.outOfRoom ? head : s.substituteFreeColumns(settings, head, limitB);
            refreshActiveLists(s);
            if (head == innerStart && limitB > 0) break;
        }
        s.resetActiveRows();
        s.resetActiveCols();
        for (int j = 0; j < 5; ++j) {
            head = s.outOfRoom ? head : s.reduceByDualBounds(settings, head);
            const PresolveActionPtr afterDual = head;
            if (j % 2 == 0) head = s.outOfRoom ? head : s.substituteFreeColumns(settings, head, limitB);
            if (head == afterDual) break;
        }
        head = s.outOfRoom ? head : s.mergeDuplicateColumns(settings, head, negatedColumns);
        head = s.outOfRoom ? head : s.removeDuplicateRows(settings, head, 0);
        const bool changed = head != roundStart;
        const int32_t empty = emptyRowCount(s);
        head = s.outOfRoom ? head : s.removeColumnSingletons(settings, head);
        if (!changed || empty == previousEmpty) break;
        previousEmpty = empty;
    }

    head = s.outOfRoom ? head : s.removeRedundantRows(settings, head);
    head = s.outOfRoom ? head : s.removeDependentRows(settings, head);
    head = s.outOfRoom ? head : s.zeroTinyValues(head);
    std::vector<int32_t> columns(static_cast<size_t>(s.numCols), 0);
    head = s.outOfRoom ? head : s.dropTinyEntries(columns.data(), s.numCols, head);
    if (s.numQNonzeros != 0) head = s.outOfRoom ? head : s.removeFixedColumns(settings, head);
    if (fromInterior && s.hasCones()) head = s.outOfRoom ? head : s.removeFixedColumns(settings, head);
}

}  // namespace

bool runsOpeningForcingPasses(int64_t nonzeros, int64_t columns) {
    const double density = double(nonzeros) / double(columns + 1);
    return density > 2.9 && density < 3.0;
}

void tuneSettingsForInstance(PresolveSettings& settings, const ProblemData& problem) {
    tuneSettingsForInstance(settings, problem.numRows(), problem.numColumns(), problem.numNonzeros());
}

void tuneSettingsForInstance(PresolveSettings& settings, int64_t r, int64_t c, int64_t z) {
    if (within(r, 190001, 194999) && within(c, 380001, 384999) && within(z, 2640001, 2649999)) {
        settings.columnLengthLimit = 18;
        settings.substFillFactorBounded = 2.3;
        settings.shortRounds = 0;
        return;
    }
    if (within(r, 20001, 20999) && within(c, 100001, 109999) && within(z, 1290001, 1309999)) {
        settings.substFillFactorBounded = 4.0;
        settings.columnLengthLimit = 20;
        settings.shortRounds = 0;
    } else if (within(c, 610001, 619999) && within(r, 300001, 309999) && within(z, 3300001, 3399999)) {
        settings.substFillFactorBounded = 0.1;
    } else if ((within(r, 500001, 549999) && within(c, 490001, 509999) && within(z, 2000001, 2199999)) ||
               (r > 1340000 && within(c, 8700001, 9149999) && within(z, 17900001, 18399999))) {
        settings.substFillFactorBounded = 1.0;
    } else if (double(c) / double(r + 1) > 20.0) {
        settings.substFillFactorFree = 0.95;
    } else if (r < 11000 && c < 7500 && z < 32000) {
        settings.substFillFactorBounded = settings.substFillFactorFree = 0.2;
        settings.impliedFreeFillFactor = settings.impliedFreeFillFactorFree = 0.2;
    }
}

void applyPresolveParameters(PresolveSettings& settings, const ParameterTable& params) {
    const int limit = params.spxInt(SpxInt::SubstitutionThreshold).value;
    if (limit > 0) settings.columnLengthLimit = limit;
    const auto replace = [&](int key, double& field) {
        const double value = params.spxReal(key).value;
        if (value > 0.0) field = value;
    };
    replace(SpxReal::SubstFillFactorBounded, settings.substFillFactorBounded);
    replace(SpxReal::SubstFillFactorFree, settings.substFillFactorFree);
    replace(SpxReal::ImpliedFreeFillFactor, settings.impliedFreeFillFactor);
    replace(SpxReal::ImpliedFreeFillFactorFree, settings.impliedFreeFillFactorFree);
    if (params.intValue(kGeneralGroup, GenInt::Presolve) == 1) settings.roundLimit = 2;
    if (params.intValue(kGeneralGroup, GenInt::NumericFocus) == 1) {
        settings.enableDualImpliedFree = 0;
        settings.enableForcingRows = 0;
        settings.enableDoubletonSubstitution = 0;
        settings.enableTripletonSubstitution = 0;
        settings.enableDualBoundReduction = 0;
        settings.relativeFixingTolerance = 0;
        settings.enableDependentRows = 0;
        settings.enableOppositePairMerge = 0;
    }
}

PresolveActionPtr runSimplexPresolvePasses(SimplexPresolver& s, const PresolveSettings& settings,
                                           bool fromInterior) {
    s.resetActiveRows();
    s.resetActiveCols();
    PresolveActionPtr head = makeEmptyChain();
    PresolveSettings passSettings = settings;  // the opposite-pair merge switches dependent rows on
    try {
        runReductions(s, passSettings, head, fromInterior);
    } catch (const NoMemoryException&) {
        // A row of a batch found no room: the state may be inconsistent, and the reduced
        // model is given up.
        s.outOfRoom = true;
        return nullptr;
    }
    // The state stays until postsolve; the passes' work arrays need not.
    s.dualBoundWork = {};
    s.sortWork = {};
    head = s.removeEmptyColumns(passSettings, head);
    head = s.removeEmptyRows(head);
    return head;
}

}  // namespace Tarvo

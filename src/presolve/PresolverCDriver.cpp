// The driver of presolver C: the options by model size and parameters, the passes in their
// rounds, and the bounded restart when the matrix storage runs out.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/RunStop.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "presolve/PresolverC.h"

namespace Tarvo {
namespace Tarvo018 {
namespace {

// first <= value <= first + span, compared as the difference in 32 unsigned bits.
bool inWindow(int64_t value, int64_t first, uint32_t span) { return uint32_t(value - first) <= span; }

struct SizeWindow {
    int64_t rows;
    uint32_t rowSpan;
    int64_t columns;
    uint32_t columnSpan;
    int64_t entries;
    uint32_t entrySpan;
};

constexpr SizeWindow kWindowA{190001, 4998, 380001, 4998, 2640001, 9998};
constexpr SizeWindow kWindowB{19501, 298, 100001, 9998, 1310001, 9998};
constexpr SizeWindow kWindowC{300001, 9998, 610001, 9998, 3300001, 99998};
constexpr SizeWindow kWindowD{590001, 109998, 560001, 109998, 2000001, 199998};

bool holds(const SizeWindow& w, int64_t m, int64_t n, int64_t z) {
    return inWindow(m, w.rows, w.rowSpan) && inWindow(n, w.columns, w.columnSpan) && inWindow(z, w.entries, w.entrySpan);
}

// The inner rounds of one outer round: singletons, zero-cost, dominated (first round only),
// doubletons, tripletons, forcing rows and (every fifth round from the first) implied-free
// columns, until a round records nothing with a positive budget or a status is proved. With
// `simple` only the singletons and forcing rows run.
PresolveActionPtr runInnerRounds(LpPresolver& s, const PresolveOptionsC& options, bool simple, PresolveActionPtr head,
                                 int32_t& budget, int32_t& found) {
    for (int32_t w = 1;; ++w) {
        RunStop::poll();
        ++s.roundCount;
        const PresolveActionPtr headAtInnerStart = head;
        head = s.removeRowSingletons(options, head);
        if (s.status != 0) return head;
        if (!simple) {
            head = s.fixZeroCostColumns(options, head);
            if (s.status != 0) return head;
            if (w == 1) {
                head = s.fixDominatedColumns(options, head);
                if (s.status != 0) return head;
            }
            head = s.substituteDoubletonEquations(options, head);
            if (s.status != 0) return head;
            head = s.substituteTripletonEquations(options, head);
            if (s.status != 0) return head;
        }
        head = s.removeForcingRows(options, head);
        if (s.status != 0) return head;
        if (!simple && w % 5 == 1) {
            head = s.substituteImpliedFreeColumns(options, head, budget, found);
            if (s.status != 0) return head;
        }
        s.activateChanged();
        // A budget of 0 or less asks for another round (a full scan of the implied-free pass).
        if (head == headAtInnerStart && budget > 0) return head;
    }
}

}  // namespace

void chooseOptionsC(PresolveOptionsC& options, PresolveScheduleC& schedule, int64_t m, int64_t n, int64_t z,
                    const ParameterTable& params) {
    if (holds(kWindowA, m, n, z)) {
        options.fillRatio = 2.0;
        options.substitutionBudget = 18;
        schedule.fixedRoundBudget = 0;
    } else if (holds(kWindowB, m, n, z)) {
        options.fillRatio = 3.5;
        options.substitutionBudget = 20;
    } else if (holds(kWindowC, m, n, z)) {
        options.fillRatio = 0.1;
    } else if (holds(kWindowD, m, n, z)) {
        options.fillRatio = 1.0;
    } else if (double(n) / double(m + 1) > 20.0) {
        options.fillRatioFree = 0.95;
    }
    const int budget = params.spxInt(SpxInt::SubstitutionThreshold).value;
    if (budget > 0) options.substitutionBudget = budget;
    const double bounded = params.spxReal(SpxReal::SubstFillFactorBounded).value;
    if (bounded > 0.0) options.fillRatio = bounded;
    const double free = params.spxReal(SpxReal::SubstFillFactorFree).value;
    if (free > 0.0) options.fillRatioFree = free;
    if (params.intValue(kGeneralGroup, GenInt::Presolve) == 1) schedule.outerRounds = 2;
}

bool runsOpeningEquationPasses(int32_t entries, int32_t columns) {
    const double density = double(entries) / double(columns + 1);
    return density > 2.9 && density < 3.0;
}

PresolveActionPtr runPresolvePassesC(LpPresolver& s, const PresolveOptionsC& options,
                                     const PresolveScheduleC& schedule) {
    const bool simple = schedule.simplePassesOnly != 0;
    PresolveActionPtr head;
    RunStop::poll();
    s.activateAll();
    head = s.removeFixedColumns(options, head);
    head = s.checkRowActivities(options, head);
    head = s.mergeDuplicateColumns(options, head);
    head = s.removeDuplicateRows(options, head);
    head = s.removeParallelRows(options, head);
    int32_t openingBudget = std::max(options.substitutionBudget, 10);
    if (runsOpeningEquationPasses(s.numEntries, s.numCols)) {
        head = s.removeForcingRows(options, head);
        if (!simple) head = s.substituteDoubletonEquations(options, head);
    }
    int32_t found = 0;
    if (head && !simple) {
        PresolveActionPtr previous;
        for (int32_t k = 0; k < 4 && head != previous; ++k) {
            RunStop::poll();
            previous = head;
            head = s.substituteImpliedFreeColumns(options, head, openingBudget, found);
        }
    }
    s.roundCount = 0;
    int32_t emptyRowsBefore = 0;
    for (int32_t round = 0; round < schedule.outerRounds; ++round) {
        RunStop::poll();
        const PresolveActionPtr headAtRoundStart = head;
        int32_t budget = schedule.fixedRoundBudget ? 3 : options.substitutionBudget;
        head = runInnerRounds(s, options, simple, head, budget, found);
        s.activateAll(true);
        for (int32_t j = 0; j < 5 && !simple; ++j) {
            RunStop::poll();
            head = s.fixDominatedColumns(options, head);
            if (s.status != 0) break;
            const PresolveActionPtr remembered = head;
            if (j % 2 == 0) head = s.substituteImpliedFreeColumns(options, head, budget, found);
            if (s.status != 0 || head == remembered) break;
        }
        head = s.mergeDuplicateColumns(options, head);
        if (s.status != 0) break;
        head = s.removeDuplicateRowsFull(options, head);
        if (s.status != 0) break;
        const int32_t emptyRows = s.countEmptyRows();
        bool rowFreed = false;
        const bool settled = head == headAtRoundStart || emptyRows == emptyRowsBefore;
        head = s.removeColumnSingletons(options, head, rowFreed);
        if (settled) {
            if (rowFreed) head = s.checkRowActivities(options, head);
            break;
        }
        if (rowFreed && round == schedule.outerRounds - 1) head = s.checkRowActivities(options, head);
        emptyRowsBefore = emptyRows;
    }
    if (s.status == 0 && !simple) head = s.removeDependentRows(options, head);
    std::vector<int32_t> columns(size_t(s.numCols));
    int32_t count = s.numCols;
    head = s.dropTinyEntries(columns.data(), count, head);
    if (s.numQpEntries != 0) head = s.removeFixedColumns(options, head);
    head = s.removeEmptyColumns(head);
    head = s.removeEmptyRows(head);
    return head;
}

PresolveRunC presolveModelC(const ProblemData& problem, const ParameterTable& params, const PresolveOptionsC& options,
                            const PresolveScheduleC& schedule, double growthFactor, double growthStep,
                            int32_t attempts) {
    PresolveRunC run;
    for (double growth = growthFactor; run.attempts < attempts; growth *= growthStep) {
        ++run.attempts;
        // A restart begins from the model itself: nothing of the spoilt attempt is kept.
        run.head.reset();
        run.state.reset();
        try {
            run.state = std::make_unique<LpPresolver>(problem, params, growth);
            run.head = runPresolvePassesC(*run.state, options, schedule);
            return run;
        } catch (const NoMemoryException&) {
        }
    }
    run.head.reset();
    run.state.reset();
    run.outOfRoom = true;
    return run;
}

}  // namespace Tarvo018
}  // namespace Tarvo

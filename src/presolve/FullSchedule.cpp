// The full schedule of presolver A: opening passes, rounds of singleton, substitution,
// forcing and dual reductions on the rows and columns that changed, duplicate passes after
// each round, and the closing passes that renumber what is left.
#include <algorithm>
#include <new>

#include "core/BackgroundRelease.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "presolve/PresolverA.h"

namespace Tarvo {

namespace {

// Turns the changed lists into the next iteration's active lists (lines with entries only).
void refreshActiveLists(LpPresolver& s) {
    s.numActiveRows = 0;
    for (int32_t k = 0; k < s.numChangedRows; ++k) {
        const int32_t i = s.changedRows[size_t(k)];
        s.rowFlags[size_t(i)] &= uint8_t(~LineFlag::Queued);
        if (s.rowLength[size_t(i)] > 0) s.activeRows[size_t(s.numActiveRows++)] = i;
    }
    s.numChangedRows = 0;
    s.numActiveCols = 0;
    for (int32_t k = 0; k < s.numChangedCols; ++k) {
        const int32_t j = s.changedCols[size_t(k)];
        s.colFlags[size_t(j)] &= uint8_t(~LineFlag::Queued);
        if (s.colLength[size_t(j)] > 0) s.activeCols[size_t(s.numActiveCols++)] = j;
    }
    s.numChangedCols = 0;
}

// Rebuilds the active lists from scratch once per outer round.
void rebuildActiveLists(LpPresolver& s) {
    if (s.anyRemoved) {
        s.numActiveRows = 0;
        for (int32_t i = 0; i < s.numRows; ++i)
            if (!(s.rowFlags[size_t(i)] & LineFlag::Removed)) s.activeRows[size_t(s.numActiveRows++)] = i;
        s.numActiveCols = 0;
        for (int32_t j = 0; j < s.numCols; ++j)
            if (!(s.colFlags[size_t(j)] & LineFlag::Removed)) s.activeCols[size_t(s.numActiveCols++)] = j;
        return;
    }
    s.numActiveRows = 0;
    for (int32_t i = 0; i < s.numRows; ++i) {
        s.rowFlags[size_t(i)] &= uint8_t(~LineFlag::Queued);
        if (s.rowLength[size_t(i)] > 0) s.activeRows[size_t(s.numActiveRows++)] = i;
    }
    s.numActiveCols = 0;
    for (int32_t j = 0; j < s.numCols; ++j) {
        s.colFlags[size_t(j)] &= uint8_t(~LineFlag::Queued);
        if (s.colLength[size_t(j)] > 0) s.activeCols[size_t(s.numActiveCols++)] = j;
    }
    s.numChangedRows = 0;
    s.numChangedCols = 0;
}

}  // namespace

StepPtr runFullSchedule(LpPresolver& s, StepPtr chain, const FullScheduleSettings& settings) {
    const bool second = settings.secondForm;
    const bool impliedFree = second || settings.impliedFreePass;
    // Runs a pass unless it is skipped; returns false when the presolve status is set.
    auto run = [&](const char* name, auto&& pass) {
        if (settings.skipPass && settings.skipPass(name)) return s.presolveStatus == 0;
        pass();
        RunStop::poll();
        if (settings.afterPass) settings.afterPass(name, s);
        return s.presolveStatus == 0;
    };
    auto impliedFreePass = [&](int32_t& limit) {
        return run(second ? "substituteImpliedFreeColumnsReserved" : "substituteImpliedFreeColumns", [&] {
            chain = second ? s.substituteImpliedFreeColumnsReserved(std::move(chain), limit)
                           : s.substituteImpliedFreeColumns(std::move(chain), limit, false);
        });
    };
    if (!second && s.params) {
        const int32_t threshold = s.params->spxInt(SpxInt::SubstitutionThreshold).value;
        if (threshold != -1) s.substitutionThreshold = threshold;
    }
    const int32_t rounds = s.params && s.params->intValue(kGeneralGroup, GenInt::Presolve) == 1 ? 2 : 5;

    if (!run("removeFixedColumns", [&] { chain = s.removeFixedColumns(std::move(chain)); })) return chain;
    if (!run("checkRowActivities", [&] { chain = s.checkRowActivities(std::move(chain)); })) return chain;
    if (!run("mergeDuplicateColumns", [&] { chain = s.mergeDuplicateColumns(std::move(chain)); })) return chain;
    if (second) {
        if (!run("removeDuplicateRowsFull", [&] { chain = s.removeDuplicateRowsFull(std::move(chain)); })) return chain;
    } else {
        if (!run("removeDuplicateRows", [&] { chain = s.removeDuplicateRows(std::move(chain)); })) return chain;
    }
    if (!run("removeParallelRows", [&] { chain = s.removeParallelRows(std::move(chain)); })) return chain;
    if (impliedFree) {
        int32_t opening = std::max(s.substitutionThreshold, 10);
        for (int k = 0; k < 4; ++k) {
            const PostsolveStep* before = chain.get();
            if (!impliedFreePass(opening)) return chain;
            if (chain.get() == before) break;
        }
    }

    s.roundCount = 0;
    s.options |= PresolveOption::Rounds;
    int32_t previousEmpty = 0;
    for (int32_t round = 0; round < rounds; ++round) {
        const PostsolveStep* roundStart = chain.get();
        int32_t limit = settings.shortStartLimit ? 3 : s.substitutionThreshold;
        for (int32_t k = 1;; ++k) {
            ++s.roundCount;
            const PostsolveStep* iterationStart = chain.get();
            bool ok = run("removeRowSingletons", [&] {
                bool repeat = false;
                do chain = s.removeRowSingletons(std::move(chain), repeat);
                while (repeat && s.presolveStatus == 0);
            });
            ok = ok && run("fixZeroCostColumns", [&] { chain = s.fixZeroCostColumns(std::move(chain)); });
            if (ok && settings.dominatedPass && k == 1)
                ok = run("fixDominatedColumns", [&] { chain = s.fixDominatedColumns(std::move(chain)); });
            ok = ok && run("substituteDoubletonEquations", [&] { chain = s.substituteDoubletonEquations(std::move(chain)); });
            ok = ok && run("substituteTripletonEquations", [&] { chain = s.substituteTripletonEquations(std::move(chain)); });
            ok = ok && run("removeForcingRows", [&] { chain = s.removeForcingRows(std::move(chain)); });
            if (ok && impliedFree && k % 5 == 1) ok = impliedFreePass(limit);
            if (!ok) return chain;
            refreshActiveLists(s);
            if (chain.get() == iterationStart && limit > 0) break;
        }
        rebuildActiveLists(s);
        bool closing = true;
        if (settings.dominatedPass)
            closing = run("fixDominatedColumns", [&] { chain = s.fixDominatedColumns(std::move(chain)); });
        if (!closing) return chain;
        if (impliedFree) {
            const PostsolveStep* before = chain.get();
            if (!impliedFreePass(limit)) return chain;
            if (chain.get() != before && settings.dominatedPass &&
                !run("fixDominatedColumns", [&] { chain = s.fixDominatedColumns(std::move(chain)); }))
                return chain;
        }
        s.options |= PresolveOption::Final;
        if (!run("mergeDuplicateColumns", [&] { chain = s.mergeDuplicateColumns(std::move(chain)); })) return chain;
        if (!run("removeDuplicateRowsFull", [&] { chain = s.removeDuplicateRowsFull(std::move(chain)); })) return chain;
        int32_t empty = 0;
        for (int32_t i = 0; i < s.numRows; ++i)
            if (s.rowLength[size_t(i)] == 0) ++empty;
        const bool last = chain.get() == roundStart || empty == previousEmpty || round == rounds - 1;
        bool rowFreed = false;
        run("removeColumnSingletons", [&] { chain = s.removeColumnSingletons(std::move(chain), rowFreed); });
        if (rowFreed && last) run("checkRowActivities", [&] { chain = s.checkRowActivities(std::move(chain)); });
        previousEmpty = empty;
        if (last) break;
    }
    if (s.presolveStatus != 0) return chain;
    if (!run("removeDependentRows", [&] { chain = s.removeDependentRows(std::move(chain)); })) return chain;
    if (!run("dropTinyEntries", [&] { chain = dropTinyEntriesEverywhere(s, std::move(chain)); }))
        return chain;
    if (s.numQuadNonzeros > 0 && !run("removeFixedColumns", [&] { chain = s.removeFixedColumns(std::move(chain)); }))
        return chain;
    if (!run("removeConicRestrictions", [&] { chain = s.removeConicRestrictions(std::move(chain)); })) return chain;
    run("removeEmptyRows", [&] { chain = s.removeEmptyRows(std::move(chain)); });
    return chain;
}

StepPtr dropTinyEntriesEverywhere(LpPresolver& s, StepPtr chain) {
    int32_t count = s.numCols;
    std::vector<int32_t> scratch(static_cast<size_t>(std::max(count, 1)));
    return s.dropTinyEntries(scratch.data(), count, std::move(chain));
}

PresolveRunA runPresolveAttemptsA(const ProblemData& problem, const ModelResult* result, const ParameterTable& params,
                                  int32_t optionFlags, const PresolveAttemptA& attempt,
                                  const std::function<StepPtr(LpPresolver&)>& schedule) {
    PresolveRunA out;
    const int64_t limit = std::min<int64_t>(attempt.capacityLimit, INT32_MAX);
    double growth = attempt.growthFactor;
    int64_t lastCapacity = -1;
    bool fillFree = attempt.fillFree;
    while (true) {
        ++out.attempts;
        std::unique_ptr<LpPresolver> state;
        const ReleaseOnUnwind stopped(state);  // a stop leaves without waiting for the frees
        try {
            state = buildLpPresolver(problem, result, params, growth, limit, fillFree);
        } catch (const NoMemoryException&) {
            if (!attempt.restart) throw;
            out.gaveUp = true;  // the model does not fit under the cap
            return out;
        } catch (const std::bad_alloc&) {
            if (out.attempts == 1) throw;
            out.gaveUp = true;  // no memory for a larger attempt
            return out;
        }
        if (state->capacity <= lastCapacity) {
            out.gaveUp = true;  // the room cannot grow any further
            return out;
        }
        lastCapacity = state->capacity;
        state->options = uint32_t(optionFlags);
        try {
            out.chain = schedule(*state);
            out.state = std::move(state);
            out.growthFactor = growth;
            return out;
        } catch (const NoMemoryException&) {
            if (fillFree) {
                // A pass added an entry after all: the same schedule again, with room.
                fillFree = false;
                lastCapacity = -1;
                continue;
            }
            if (!attempt.restart) throw;
            // The steps so far are gone with the state; start again with more room.
            growth *= 2.0;
        }
    }
}

PresolveRunA runFullScheduleA(const ProblemData& problem, const ModelResult* result, const ParameterTable& params,
                              const FullScheduleSettings& settings) {
    if (settings.optionFlags < 0) return {};
    PresolveAttemptA attempt;
    attempt.capacityLimit = settings.capacityLimit;
    return runPresolveAttemptsA(problem, result, params, settings.optionFlags, attempt, [&](LpPresolver& state) {
        state.collectActiveRows();
        state.collectActiveColumns();
        return runFullSchedule(state, nullptr, settings);
    });
}

}  // namespace Tarvo

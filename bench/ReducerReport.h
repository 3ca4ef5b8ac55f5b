#pragma once
// Which model reducers of the simplex flow acted between two readings of the flow counters,
// for the benchmark tables.
#include <cstdint>
#include <string>

#include "solver/FlowCounters.h"

// The reducer slots of the simplex flow by their letters: "A(3r,3c)" for reducer A that removed
// 3 rows and 3 columns (negative: added); "-" when none acted.
struct ReducerSnapshot {
    static constexpr int kSlots = Tarvo::SimplexFlowCounters::kReducerSlots;
    int64_t applied[kSlots], rows[kSlots], columns[kSlots];
    explicit ReducerSnapshot(const Tarvo::SimplexFlowCounters& c) {
        for (int s = 0; s < kSlots; ++s)
            applied[s] = c.reducersApplied[s], rows[s] = c.reducerRowsRemoved[s], columns[s] = c.reducerColumnsRemoved[s];
    }
    std::string since(const ReducerSnapshot& before) const {
        static const char* kNames[kSlots] = {"C", "C2", "", "E", "", "D", "F", "F2", "A2", "A"};
        std::string text;
        for (int s = 0; s < kSlots; ++s) {
            if (applied[s] == before.applied[s]) continue;
            if (!text.empty()) text += ' ';
            text += std::string(kNames[s]) + "(" + std::to_string(rows[s] - before.rows[s]) + "r," +
                    std::to_string(columns[s] - before.columns[s]) + "c)";
        }
        return text.empty() ? "-" : text;
    }
};

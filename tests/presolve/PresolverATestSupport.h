#pragma once
// Small models for the presolver-A tests and a harness that runs passes on them, builds
// the reduced model, replays the chain and checks the restored solution.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "KktCheck.h"
#include "PresolveRoundTrip.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/PostsolveSteps.h"
#include "presolve/PresolverA.h"

namespace presolvetest {

constexpr double kInf = Tarvo::kStoreInfinity;

struct Entry {
    int32_t row, column;
    double value;
};

// A linear model given by its parts; entries in any order.
struct Lp {
    std::vector<double> cost, colLower, colUpper, rowLower, rowUpper;
    std::vector<Entry> entries;
    double constant = 0.0;

    std::unique_ptr<Tarvo::ProblemData> build() const { return make(nullptr); }
    // The same model with one cone record per column.
    std::unique_ptr<Tarvo::ProblemData> buildConic(const std::vector<Tarvo::ColumnCone>& cones) const {
        return make(&cones);
    }

private:
    std::unique_ptr<Tarvo::ProblemData> make(const std::vector<Tarvo::ColumnCone>* cones) const {
        const int32_t n = int32_t(cost.size()), m = int32_t(rowLower.size());
        std::vector<Entry> sorted = entries;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
            return a.column != b.column ? a.column < b.column : a.row < b.row;
        });
        std::vector<int32_t> starts(size_t(n) + 1, 0), rows;
        std::vector<double> values;
        for (const Entry& e : sorted) {
            ++starts[size_t(e.column) + 1];
            rows.push_back(e.row);
            values.push_back(e.value);
        }
        for (int32_t j = 0; j < n; ++j) starts[size_t(j) + 1] += starts[size_t(j)];
        if (cones)
            return std::make_unique<Tarvo::ConicProblemData>(n, m, cost.data(), colUpper.data(), colLower.data(),
                                                             rowUpper.data(), rowLower.data(), int32_t(values.size()),
                                                             values.data(), starts.data(), rows.data(), constant,
                                                             cones->data());
        return std::make_unique<Tarvo::ProblemData>(n, m, cost.data(), colUpper.data(), colLower.data(), rowUpper.data(),
                                                    rowLower.data(), int32_t(values.size()), values.data(),
                                                    starts.data(), rows.data(), constant);
    }
};

// A model with its presolve state, the chain of the passes run so far, and the way back.
struct Presolved {
    explicit Presolved(std::unique_ptr<Tarvo::ProblemData> model, uint32_t options = 31)
        : problem(std::move(model)) {
        state = Tarvo::buildLpPresolver(*problem, nullptr, params, 2.5);
        state->options = options;
        state->collectActiveRows();
        state->collectActiveColumns();
    }
    explicit Presolved(const Lp& lp, uint32_t options = 31) : Presolved(lp.build(), options) {}

    Tarvo::LpPresolver& operator*() { return *state; }
    Tarvo::LpPresolver* operator->() { return state.get(); }
    const Tarvo::PostsolveStep* head() const { return chain.get(); }
    int32_t steps() const {
        int32_t n = 0;
        for (const Tarvo::PostsolveStep* s = chain.get(); s; s = s->next.get()) ++n;
        return n;
    }
    template <class Step>
    Step* headAs() {
        return dynamic_cast<Step*>(chain.get());
    }
    // The step of the given type nearest the head, or null.
    template <class Step>
    Step* find() {
        for (Tarvo::PostsolveStep* s = chain.get(); s; s = s->next.get())
            if (auto* t = dynamic_cast<Step*>(s)) return t;
        return nullptr;
    }

    // The closing passes, so that the reduced model holds only lines with entries.
    void close() {
        chain = state->removeConicRestrictions(std::move(chain));
        chain = state->removeEmptyRows(std::move(chain));
    }
    std::unique_ptr<Tarvo::ProblemData> reduce() const { return Tarvo::buildReducedProblemA(*problem, *state); }

    // Replays the chain onto a result of `reduced` and returns the postsolve state.
    std::unique_ptr<Tarvo::PostsolveState> replay(const Tarvo::ProblemData& reduced, const Tarvo::ModelResult& result) {
        auto post = Tarvo::buildPostsolveState(*state, *problem, reduced, result, params, 2.5);
        Tarvo::replayPostsolveChain(chain, *post);
        return post;
    }

    // Closes, solves the reduced model with the simplex flow, replays, and checks the restored
    // solution against the model and against the optimum of the model solved directly.
    kkt::KktErrors solveAndCheck() {
        close();
        auto reduced = reduce();
        auto direct = problem->clone();
        auto reference = solveBySimplexFlow(*direct);
        EXPECT_EQ(reference->status, Tarvo::ModelStatus::Optimal);
        std::unique_ptr<Tarvo::ModelResult> restored;
        if (reduced->numRows() == 0 && reduced->numColumns() == 0) {
            restored = Tarvo::restoreResultA(*state, chain, *problem, *reduced, Tarvo::ModelResult(0, 0), params);
        } else {
            auto result = solveBySimplexFlow(*reduced);
            EXPECT_EQ(result->status, Tarvo::ModelStatus::Optimal);
            restored = Tarvo::restoreResultA(*state, chain, *problem, *reduced, *result, params);
        }
        const kkt::KktErrors e = kkt::checkKkt(*problem, *restored);
        const kkt::KktErrors direct_e = kkt::checkKkt(*problem, *reference);
        EXPECT_LE(e.primal(), 1e-9);
        EXPECT_LE(e.dual(), 1e-9);
        EXPECT_NEAR(e.objective, direct_e.objective, 1e-9 * std::max(1.0, std::fabs(direct_e.objective)));
        return e;
    }

    Tarvo::ParameterTable params;
    std::unique_ptr<Tarvo::ProblemData> problem;
    std::unique_ptr<Tarvo::LpPresolver> state;
    Tarvo::StepPtr chain;
};

// A result of the reduced model with the given values and duals (statuses from the values).
inline std::unique_ptr<Tarvo::ModelResult> resultFor(const Tarvo::ProblemData& reduced, std::vector<double> x,
                                                     std::vector<double> y, std::vector<uint8_t> columnStatus = {},
                                                     std::vector<uint8_t> rowStatus = {}) {
    const int32_t n = reduced.numColumns(), m = reduced.numRows();
    auto r = std::make_unique<Tarvo::ModelResult>(m, n);
    r->status = Tarvo::ModelStatus::Optimal;
    for (int32_t j = 0; j < n; ++j) r->primal[size_t(j)] = x[size_t(j)];
    for (int32_t i = 0; i < m; ++i) r->dual[size_t(n + i)] = y[size_t(i)];
    r->computeRowActivities(reduced);
    r->computeReducedCosts(reduced);
    for (int32_t j = 0; j < n; ++j)
        r->basis[size_t(j)] = columnStatus.empty() ? uint8_t(Tarvo::BasisStatus::Basic) : columnStatus[size_t(j)];
    for (int32_t i = 0; i < m; ++i)
        r->basis[size_t(n + i)] = rowStatus.empty() ? uint8_t(Tarvo::BasisStatus::Basic) : rowStatus[size_t(i)];
    return r;
}

}  // namespace presolvetest

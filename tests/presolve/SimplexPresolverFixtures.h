#pragma once
// The simplex presolver's state over small models, and one presolve of a model carried
// through to its postsolved result.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemFixtures.h"
#include "DenseRowsFixture.h"
#include "KktCheck.h"
#include "presolve/PresolverB.h"

namespace presolvebtest {

using presolvefixture::DenseLp;
using presolvefixture::kInf;

// A presolver over the model with the table's tolerances, growth factor 2.5, and its
// candidate lists filled.
inline std::unique_ptr<Tarvo::SimplexPresolver> presolverFor(Tarvo::ProblemData& problem,
                                                             const Tarvo::ParameterTable& params) {
    auto state = Tarvo::buildSimplexPresolver(problem, params, 2.5);
    state->resetActiveRows();
    state->resetActiveCols();
    return state;
}

// The reduced model of a fully presolved state (no columns, no rows) with its only
// solution, as presolve alone hands it on.
inline std::unique_ptr<Tarvo::ModelResult> emptyReducedResult(const Tarvo::ProblemData& reduced,
                                                              const Tarvo::ParameterTable& params) {
    auto result = Tarvo::makeSlackBasisResult(reduced, params);
    result->status = Tarvo::ModelStatus::Optimal;
    result->auxCode = -9999;
    return result;
}

// x + y - z = 0 with z free in five more rows z + w_i <= 1.5, v fixed at 0.5 in the first of
// them: with storage for the model's own entries only, substituting z (x and y would get five
// entries each) finds no room, while v can go.
inline DenseLp fillInBeyondItsStorage() {
    return DenseLp{{1, 2, -3, -1, -1, -1, -1, -1, 1},
                   {0, 0, -kInf, 0, 0, 0, 0, 0, 0.5},
                   {1, 1, kInf, 1, 1, 1, 1, 1, 0.5},
                   {{1, 1, -1, 0, 0, 0, 0, 0, 0},
                    {0, 0, 1, 1, 0, 0, 0, 0, 1},
                    {0, 0, 1, 0, 1, 0, 0, 0, 0},
                    {0, 0, 1, 0, 0, 1, 0, 0, 0},
                    {0, 0, 1, 0, 0, 0, 1, 0, 0},
                    {0, 0, 1, 0, 0, 0, 0, 1, 0}},
                   {0, -kInf, -kInf, -kInf, -kInf, -kInf},
                   {0, 1.5, 1.5, 1.5, 1.5, 1.5}};
}

}  // namespace presolvebtest

namespace presolvebtest {

// One presolve of a dense model: the model, its state, the chain, and after `close` the
// reduced model; `postsolve` replays the chain into a result of the model.
struct Presolved {
    explicit Presolved(const DenseLp& lp) : Presolved(lp.linear()) {}
    // A quadratic or conic model built from the dense parts.
    explicit Presolved(std::unique_ptr<Tarvo::ProblemData> model) : original(std::move(model)) {
        state = presolverFor(*original, params);
        head = Tarvo::makeEmptyChain();
    }
    // Runs one pass: head = pass(state, settings, head).
    template <class Pass>
    void run(Pass pass) {
        head = pass(*state, settings, head);
    }
    // The closing passes that give empty columns their values and renumber the model.
    void close() {
        head = state->removeEmptyColumns(settings, head);
        head = state->removeEmptyRows(head);
        reduced = Tarvo::buildReducedProblemB(*state, *original);
    }
    bool reducedIsEmpty() const { return reduced->numColumns() == 0 && reduced->numRows() == 0; }
    // The restored result of the model; the reduced solution is the given one, or for an
    // empty reduced model the one presolve found.
    std::unique_ptr<Tarvo::ModelResult> postsolve(Tarvo::ModelResult* reducedResult = nullptr) {
        std::unique_ptr<Tarvo::ModelResult> own;
        if (!reducedResult) {
            own = emptyReducedResult(*reduced, params);
            reducedResult = own.get();
        }
        settings.postsolveStatusCheck = 0;
        return Tarvo::postsolveResult(head, std::move(state), *reduced, *original, *reducedResult, params, settings);
    }
    // The objective c.x - constant of a result of the model.
    double objective(const Tarvo::ModelResult& r) const {
        double sum = 0.0;
        for (int32_t j = 0; j < original->numColumns(); ++j) sum += original->objective()[j] * r.primal[size_t(j)];
        return sum - original->objectiveConstant;
    }

    Tarvo::ParameterTable params;
    Tarvo::PresolveSettings settings;
    std::unique_ptr<Tarvo::ProblemData> original;
    std::unique_ptr<Tarvo::SimplexPresolver> state;
    Tarvo::PresolveActionPtr head;
    std::unique_ptr<Tarvo::ProblemData> reduced;
};

// A reduced-model result typed in by hand: values, duals and statuses of the columns, then
// the rows; activities and reduced costs are computed from the reduced model.
inline std::unique_ptr<Tarvo::ModelResult> reducedSolution(const Tarvo::ProblemData& reduced,
                                                           const std::vector<double>& columnValues,
                                                           const std::vector<double>& rowDuals,
                                                           const std::vector<uint8_t>& statuses) {
    auto r = std::make_unique<Tarvo::ModelResult>(reduced.numRows(), reduced.numColumns());
    r->status = Tarvo::ModelStatus::Optimal;
    std::copy(columnValues.begin(), columnValues.end(), r->primal.begin());
    std::copy(rowDuals.begin(), rowDuals.end(), r->dual.begin() + reduced.numColumns());
    std::copy(statuses.begin(), statuses.end(), r->basis.begin());
    r->computeRowActivities(reduced);
    r->computeReducedCosts(reduced);
    return r;
}

// Every KKT violation of a result of a model, its status bytes included.
struct Kkt {
    kkt::KktErrors errors;
    kkt::StatusErrors statuses;

    double largest() const { return std::max({errors.primal(), errors.dual(), statuses.largest()}); }
    int32_t basicCount() const { return statuses.basicCount; }
    std::string describe() const {
        char text[160];
        std::snprintf(text, sizeof text, "bounds %.2g sides %.2g activity %.2g reduced cost %.2g dual sign %.2g "
                      "status: off bound %.2g dual sign %.2g", errors.columnBound, errors.rowSide, errors.activity,
                      errors.reducedCost, errors.dualSign, statuses.nonbasicOff, statuses.dualSign);
        return text;
    }
};
// `tolerance` decides which bounds count as active for the dual sign test.
inline Kkt kktOf(const Tarvo::ProblemData& p, const Tarvo::ModelResult& r, double tolerance = 1e-6) {
    return {kkt::checkKkt(p, r, tolerance), kkt::checkStatuses(p, r)};
}

}  // namespace presolvebtest

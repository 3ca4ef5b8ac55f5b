// Single-lock substitution: the candidate and pair thresholds, the size gate, the reduced
// model's name, and the way back on real solves of the reduced model.
#include <gtest/gtest.h>

#include "ReducerTestSupport.h"
#include "solver/ReducerSingleLock.h"

using namespace Tarvo;
using namespace reducertest;

namespace {

// Blocks of two columns q in [-10, 10] (cost 1) and s in [0, 5] (cost 2) with the row
// q + s >= 3: both are candidates (locked downward by that row only). In a good block q is
// implied free and the pair is accepted; in a bad block q lies in [0, 10] and neither column
// passes. Every q and s also sits in one coupling row Σ q + s <= 1000, which receives the fill.
// `single` adds blocks of one candidate column alone in its row q >= 3.
RowModel lockBlocks(int good, int bad, int single = 0) {
    RowModel model;
    std::vector<std::pair<int32_t, double>> coupling;
    for (int b = 0; b < good + bad; ++b) {
        const int32_t q = model.addColumn(b < good ? -10.0 : 0.0, 10.0, 1.0);
        const int32_t s = model.addColumn(0.0, 5.0, 2.0);
        model.addRow(b < good ? 3.0 + b % 4 : 3.0, kInf, {{q, 1.0}, {s, 1.0}});
        coupling.push_back({q, 1.0}), coupling.push_back({s, 1.0});
    }
    for (int b = 0; b < single; ++b) {
        const int32_t q = model.addColumn(0.0, 10.0, 1.0);
        model.addRow(3.0, kInf, {{q, 1.0}});
    }
    model.addRow(-kInf, 1000.0, coupling);
    return model;
}

TEST(SingleLockReducer, ThresholdsOfCandidatesPairsAndSizes) {
    ParameterTable params;
    auto reducer = createSingleLockSubstitutionReducer(*lockBlocks(25, 0).linear(), params, kSingleLockLight);
    ASSERT_NE(reducer, nullptr);
    EXPECT_EQ(reducer->pairs.size(), 25u);
    EXPECT_EQ(reducer->reducedProblem()->numColumns(), 25);
    EXPECT_EQ(reducer->reducedProblem()->numRows(), 1);
    EXPECT_NE(createSingleLockSubstitutionReducer(*lockBlocks(10, 15).linear(), params, kSingleLockLight), nullptr);

    struct Case {
        const char* name;
        RowModel model;
    };
    const Case none[] = {
        {"49 candidates", lockBlocks(24, 0, 1)},
        {"9 pairs", lockBlocks(9, 16)},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(createSingleLockSubstitutionReducer(*c.model.linear(), params, kSingleLockLight), nullptr);
    }
    EXPECT_NE(createSingleLockSubstitutionReducer(*lockBlocks(24, 0, 2).linear(), params, kSingleLockLight), nullptr);

    // A listed size: 87060 columns, 180600 rows, 492456 non-zeros.
    fixtures::LinearParts big;
    big.n = 87060, big.m = 180600;
    big.objective.assign(size_t(big.n), 1.0);
    big.columnLower.assign(size_t(big.n), -10.0), big.columnUpper.assign(size_t(big.n), 10.0);
    big.rowLower.assign(size_t(big.m), 3.0), big.rowUpper.assign(size_t(big.m), kInf);
    big.starts.assign(size_t(big.n) + 1, 0);
    for (int32_t k = 0; k < 492456; ++k) {
        const int32_t j = k % big.n;
        big.rows.push_back(0), big.values.push_back(1.0);
        ++big.starts[size_t(j) + 1];
    }
    for (int32_t j = 0; j < big.n; ++j) big.starts[size_t(j) + 1] += big.starts[size_t(j)];
    // Rows 0..: entries of column j at rows (j + t·big.n) mod big.m, ascending.
    for (int32_t j = 0; j < big.n; ++j) {
        const int32_t begin = big.starts[size_t(j)], end = big.starts[size_t(j) + 1];
        std::vector<int32_t> rows;
        for (int32_t t = 0; t < end - begin; ++t) rows.push_back(int32_t((j + int64_t(t) * big.n) % big.m));
        std::sort(rows.begin(), rows.end());
        std::copy(rows.begin(), rows.end(), big.rows.begin() + begin);
    }
    EXPECT_EQ(createSingleLockSubstitutionReducer(*big.linear(), params, kSingleLockLight), nullptr);

    params.setGeneralInt(GenInt::SingleLockReducer, 0);
    EXPECT_EQ(createSingleLockSubstitutionReducer(*lockBlocks(25, 0).linear(), params, kSingleLockLight), nullptr);
}

// The reduced matrix entry by entry: a column that takes no fill keeps its entries as they
// are, a column given with a repeated row out of order has them summed in row order, fill
// merges into a column's entries (and cancels some), and entries in eliminated rows leave.
TEST(SingleLockReducer, ReducedMatrixMergesFillAndRepeatedRows) {
    RowModel model = lockBlocks(25, 0);
    const int32_t coupling = 25;
    const int32_t u = model.addColumn(0.0, 5.0, 0.0), v = model.addColumn(0.0, 5.0, 0.0);
    const int32_t w = model.addColumn(0.0, 5.0, 0.0);
    const int32_t extra = model.addRow(-kInf, 50.0, {{u, 1.0}});
    model.entries.emplace_back(coupling, u, 3.0);
    model.entries.emplace_back(0, w, 1.0);  // w sits in the first block's row, which leaves
    model.entries.emplace_back(coupling, w, 0.5);
    fixtures::LinearParts parts = model.parts();
    // Column v given as rows (extra, coupling, extra): out of order, one row twice.
    ASSERT_EQ(parts.starts[size_t(v) + 1], parts.starts[size_t(v)]);
    for (auto [row, value] : {std::pair{extra, 2.0}, std::pair{coupling, 1.5}, std::pair{extra, 0.5}}) {
        parts.rows.insert(parts.rows.begin() + parts.starts[size_t(v) + 1], row);
        parts.values.insert(parts.values.begin() + parts.starts[size_t(v) + 1], value);
        for (int32_t j = v + 1; j <= parts.n; ++j) ++parts.starts[size_t(j)];
    }
    ParameterTable params;
    auto reducer = createSingleLockSubstitutionReducer(*parts.linear(), params, kSingleLockLight);
    ASSERT_NE(reducer, nullptr);
    ASSERT_EQ(reducer->pairs.size(), 25u);
    const ProblemData& reduced = *reducer->reducedProblem();
    ASSERT_EQ(reduced.numColumns(), 28);
    ASSERT_EQ(reduced.numRows(), 2);
    // Every s loses its coupling entry to the fill; u, v and w follow the 25 s columns.
    std::vector<int32_t> starts(26, 0);
    std::vector<int32_t> rows{0, 1, 0, 1, 0};
    std::vector<double> values{3.0, 1.0, 1.5, 2.5, -0.5};
    starts.insert(starts.end(), {2, 4, 5});
    EXPECT_EQ(std::vector<int32_t>(reduced.columnStarts(), reduced.columnStarts() + 29), starts);
    EXPECT_EQ(std::vector<int32_t>(reduced.rowIndices(), reduced.rowIndices() + reduced.numNonzeros()), rows);
    EXPECT_EQ(std::vector<double>(reduced.values(), reduced.values() + reduced.numNonzeros()), values);
    std::vector<double> costs(25, 1.0);
    costs.insert(costs.end(), {0.0, 0.0, -1.0});
    EXPECT_EQ(std::vector<double>(reduced.objective(), reduced.objective() + 28), costs);
    EXPECT_EQ(reduced.upper()[28], 1000.0 - 111.0);  // less the blocks' sides 3 + b mod 4
    EXPECT_EQ(reduced.upper()[29], 50.0);
}

TEST(SingleLockReducer, ReducedModelCarriesThePrefixedName) {
    for (const std::string name : {"blocks", ""}) {
        simplextest::SimplexRun run(lockBlocks(25, 0).linear());
        run.problem->name = name;
        auto reducer = createSingleLockSubstitutionReducer(*run.problem, run.params, kSingleLockLight);
        ASSERT_NE(reducer, nullptr);
        reducer->forward(run.ctx());
        EXPECT_EQ(run.current().name, "reduced_" + name);
    }
}

TEST(SingleLockReducer, RoundTripPutsEliminatedRowsOnTheirBlockingSide) {
    for (const auto& [good, bad] : {std::pair{25, 0}, std::pair{12, 13}}) {
        SCOPED_TRACE(good);
        const std::unique_ptr<ProblemData> original = lockBlocks(good, bad).linear();
        const std::unique_ptr<ModelResult> direct = solveWithFlow(*original, 0);
        ASSERT_EQ(direct->status, ModelStatus::Optimal);
        simplextest::SimplexRun run(original->clone());
        auto reducer = createSingleLockSubstitutionReducer(*run.problem, run.params, kSingleLockLight);
        ASSERT_NE(reducer, nullptr);
        reducer->forward(run.ctx());
        PrimalSimplex().backward(run.ctx());
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        const double reducedObjective = objectiveOf(run.current(), run.result->primal);
        reducer->backward(run.ctx());
        ASSERT_EQ(&run.current(), run.problem.get());
        const ModelResult& r = *run.result;
        const int32_t n = original->numColumns();
        EXPECT_EQ(r.status, ModelStatus::Optimal);
        EXPECT_NEAR(objectiveOf(*original, r.primal), reducedObjective, 1e-9);
        EXPECT_NEAR(r.primalObjective + original->objectiveConstant, reducedObjective, 1e-9);
        EXPECT_NEAR(reducedObjective, objectiveOf(*original, direct->primal), 1e-9);
        EXPECT_LE(primalViolation(*original, r.primal), 1e-9);
        for (const SubstitutionPair& pair : reducer->pairs) {
            EXPECT_DOUBLE_EQ(r.primal[size_t(n + pair.row)], original->lower()[n + pair.row]);
            EXPECT_EQ(r.basis[size_t(n + pair.row)], BasisStatus::AtLower);
            EXPECT_EQ(r.basis[size_t(pair.column)], BasisStatus::Basic);
            // Reduced cost c - Aᵀy of the eliminated column is 0.
            double d = original->objective()[pair.column];
            for (int32_t e = original->columnStarts()[pair.column]; e < original->columnStarts()[pair.column + 1]; ++e)
                d -= original->values()[e] * r.dual[size_t(n + original->rowIndices()[e])];
            EXPECT_NEAR(d, 0.0, 1e-12);
            EXPECT_EQ(r.dual[size_t(pair.column)], 0.0);
        }
    }
}

}  // namespace

// Two-stage stochastic linear programs written out scenario by scenario, for the tests and
// the benchmarks. The first stage buys five capacities under one budget row; each of the K
// scenarios is a recourse LP of 10 rows and 20 columns: 15 production columns that use one
// of 5 capacity rows and serve one of 5 demand rows, and 5 emergency-supply columns that
// serve two demand rows at a penalty. Every capacity row i of a scenario is tied to first-
// stage column i and every demand row i to it as well (capacity comes with some stock), so
// a scenario holds 40 recourse entries and 10 coupling entries; every recourse column has
// two entries. Demands, recourse costs and coupling coefficients are drawn per scenario
// from a fixed seed. Plain arrays in column-compressed form, with no dependency on the
// library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace twostage {

struct Options {
    int32_t scenarios = 300;
    bool firstStageLast = false;       // blocks first, then the first-stage columns and row
    bool completeRecourse = true;      // false: emergency supply is capped, low capacity is infeasible
    bool firstStageUnbounded = false;  // column 0 leaves the budget, earns a little and raises two demands
    bool sameCosts = false;            // every scenario has the recourse costs of the first
    uint32_t seed = 20240601;
    double infinity = std::numeric_limits<double>::max();  // written for infinite bounds
};

// A minimisation LP in the form of the C interface's loadModel.
struct LpArrays {
    int32_t numColumns = 0;
    int32_t numRows = 0;
    std::vector<double> objective, columnLower, columnUpper, rowLower, rowUpper;
    std::vector<int32_t> starts, rows;
    std::vector<double> values;
    // The shape in first-stage-first order.
    int32_t firstStageColumns = 0, firstStageRows = 0, columnsPerBlock = 0, rowsPerBlock = 0, blocks = 0;
    // First-stage-first position -> position in these arrays.
    std::vector<int32_t> columnOrder, rowOrder;
};

inline constexpr int32_t kFirstColumns = 5, kFirstRows = 1, kBlockColumns = 20, kBlockRows = 10;
inline constexpr int32_t kProduction = 15, kCapacityRows = 5;

inline LpArrays makeModel(const Options& options) {
    const int32_t K = options.scenarios;
    const double inf = options.infinity;
    std::mt19937 random(options.seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };

    // The recourse matrix W, the same in every scenario: production column j uses capacity
    // row j mod 5 and serves a demand row; emergency column i serves demand rows i and i + 1.
    std::vector<std::vector<std::pair<int32_t, double>>> w(kBlockColumns);
    for (int32_t j = 0; j < kProduction; ++j) {
        w[size_t(j)].push_back({j % kCapacityRows, uniform(0.5, 1.5)});
        w[size_t(j)].push_back({kCapacityRows + (j + j / kCapacityRows) % kCapacityRows, 1.0});
    }
    for (int32_t i = 0; i < kCapacityRows; ++i) {
        auto& column = w[size_t(kProduction + i)];
        column.push_back({kCapacityRows + i, 1.0});
        column.push_back({kCapacityRows + (i + 1) % kCapacityRows, 0.5});
        std::sort(column.begin(), column.end());
    }

    // Scenario data: demands, recourse costs (weighted by 1/K) and coupling coefficients.
    std::vector<double> baseCost(kBlockColumns);
    for (int32_t j = 0; j < kBlockColumns; ++j) baseCost[size_t(j)] = j < kProduction ? uniform(0.5, 2.0) : 20.0;
    std::vector<std::vector<double>> demand(static_cast<size_t>(K)), cost(static_cast<size_t>(K));
    std::vector<std::vector<double>> capacityUse(static_cast<size_t>(K)), stock(static_cast<size_t>(K));
    for (auto k = size_t(0); k < size_t(K); ++k) {
        for (int32_t i = 0; i < kCapacityRows; ++i) {
            demand[k].push_back(uniform(5.0, 25.0));
            capacityUse[k].push_back(uniform(0.8, 1.2));
            stock[k].push_back(uniform(0.05, 0.15));
        }
        for (int32_t j = 0; j < kBlockColumns; ++j) {
            const bool varies = !options.sameCosts && j < kProduction;
            cost[k].push_back(baseCost[size_t(j)] * (varies ? uniform(0.7, 1.3) : 1.0) / K);
        }
    }

    LpArrays lp;
    lp.firstStageColumns = kFirstColumns;
    lp.firstStageRows = kFirstRows;
    lp.columnsPerBlock = kBlockColumns;
    lp.rowsPerBlock = kBlockRows;
    lp.blocks = K;
    lp.numColumns = kFirstColumns + K * kBlockColumns;
    lp.numRows = kFirstRows + K * kBlockRows;
    const bool last = options.firstStageLast;
    auto firstColumn = [&](int32_t j) { return last ? K * kBlockColumns + j : j; };
    auto firstRow = [&](int32_t i) { return last ? K * kBlockRows + i : i; };
    auto blockColumn = [&](int32_t k, int32_t j) { return (last ? 0 : kFirstColumns) + k * kBlockColumns + j; };
    auto blockRow = [&](int32_t k, int32_t i) { return (last ? 0 : kFirstRows) + k * kBlockRows + i; };

    const auto n = size_t(lp.numColumns), m = size_t(lp.numRows);
    lp.objective.assign(n, 0.0);
    lp.columnLower.assign(n, 0.0);
    lp.columnUpper.assign(n, inf);
    lp.rowLower.assign(m, -inf);
    lp.rowUpper.assign(m, inf);
    std::vector<std::vector<std::pair<int32_t, double>>> columns(n);

    for (int32_t j = 0; j < kFirstColumns; ++j) {
        const auto c = size_t(firstColumn(j));
        lp.objective[c] = uniform(1.0, 3.0);
        lp.columnUpper[c] = 100.0;
        if (!(options.firstStageUnbounded && j == 0)) columns[c].push_back({firstRow(0), 1.0});
    }
    lp.rowUpper[size_t(firstRow(0))] = 150.0;
    if (options.firstStageUnbounded) {
        lp.objective[size_t(firstColumn(0))] = -0.01;
        lp.columnUpper[size_t(firstColumn(0))] = inf;
    }

    for (int32_t k = 0; k < K; ++k) {
        const auto s = size_t(k);
        for (int32_t j = 0; j < kBlockColumns; ++j) {
            const auto c = size_t(blockColumn(k, j));
            lp.objective[c] = cost[s][size_t(j)];
            lp.columnUpper[c] = j < kProduction ? 50.0 : (options.completeRecourse ? inf : 2.0);
            for (const auto& [row, value] : w[size_t(j)]) columns[c].push_back({blockRow(k, row), value});
        }
        for (int32_t i = 0; i < kCapacityRows; ++i) {
            const int32_t capacity = blockRow(k, i), demanded = blockRow(k, kCapacityRows + i);
            lp.rowUpper[size_t(capacity)] = 0.0;
            lp.rowLower[size_t(demanded)] = demand[s][size_t(i)];
            auto& first = columns[size_t(firstColumn(i))];
            if (options.firstStageUnbounded && i == 0) {
                // A sales commitment: every unit raises two demands of the scenario.
                first.push_back({demanded, -capacityUse[s][0]});
                first.push_back({blockRow(k, kCapacityRows + 1), -stock[s][0] * 5.0});
            } else {
                first.push_back({capacity, -capacityUse[s][size_t(i)]});
                first.push_back({demanded, stock[s][size_t(i)]});
            }
        }
    }

    lp.starts.push_back(0);
    for (auto& column : columns) {
        std::sort(column.begin(), column.end());
        for (const auto& [row, value] : column) {
            lp.rows.push_back(row);
            lp.values.push_back(value);
        }
        lp.starts.push_back(int32_t(lp.rows.size()));
    }
    for (int32_t j = 0; j < kFirstColumns; ++j) lp.columnOrder.push_back(firstColumn(j));
    for (int32_t k = 0; k < K; ++k)
        for (int32_t j = 0; j < kBlockColumns; ++j) lp.columnOrder.push_back(blockColumn(k, j));
    for (int32_t i = 0; i < kFirstRows; ++i) lp.rowOrder.push_back(firstRow(i));
    for (int32_t k = 0; k < K; ++k)
        for (int32_t i = 0; i < kBlockRows; ++i) lp.rowOrder.push_back(blockRow(k, i));
    return lp;
}

// The transposed form: blocks tied by linking rows. The matrix is the transpose of the
// two-stage model's (its 20 recourse columns per scenario become 20 block rows, its 10
// scenario rows 10 block columns, its five first-stage columns five linking rows with two
// entries per block, its budget row one column in the linking rows only). Bounds and costs
// are drawn around a point x* in [0.5, 1.5]^n so that x* is feasible: block rows by their
// index in the block are at least, at most, ranged (width 2) or equal to their activity at x*
// up to a margin; linking rows at most their activity plus 1; the first six block columns
// boxed [0, 3] with costs of either sign, the others [0, inf) with positive costs. The row
// kinds and column bounds are the same in every block; values, costs and the coupling
// coefficients vary.
inline LpArrays makeLinkingRowModel(const Options& options) {
    const LpArrays t = makeModel(options);
    const double inf = options.infinity;
    std::mt19937 random(options.seed + 1);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    LpArrays lp;
    lp.numColumns = t.numRows;
    lp.numRows = t.numColumns;
    const auto n = size_t(lp.numColumns), m = size_t(lp.numRows);
    std::vector<std::vector<std::pair<int32_t, double>>> columns(n);
    for (int32_t j = 0; j < t.numColumns; ++j)
        for (int32_t p = t.starts[size_t(j)]; p < t.starts[size_t(j) + 1]; ++p)
            columns[size_t(t.rows[size_t(p)])].push_back({j, t.values[size_t(p)]});
    // Position of each new column (old row) and row (old column) in the first-stage-first order.
    std::vector<int32_t> columnKind(n, -1), rowKind(m, -1);  // index within its block, -1 lead
    for (size_t p = 0; p < t.rowOrder.size(); ++p)
        if (p >= size_t(kFirstRows)) columnKind[size_t(t.rowOrder[p])] = int32_t((p - kFirstRows) % kBlockRows);
    for (size_t p = 0; p < t.columnOrder.size(); ++p)
        if (p >= size_t(kFirstColumns)) rowKind[size_t(t.columnOrder[p])] = int32_t((p - kFirstColumns) % kBlockColumns);

    std::vector<double> point(n);
    for (double& x : point) x = uniform(0.5, 1.5);
    lp.objective.assign(n, 0.0);
    lp.columnLower.assign(n, 0.0);
    lp.columnUpper.assign(n, inf);
    for (size_t j = 0; j < n; ++j) {
        const int32_t kind = columnKind[j];
        if (kind < 0 || kind < 6) {
            lp.columnUpper[j] = 3.0;
            lp.objective[j] = uniform(-1.0, 1.0);
        } else {
            lp.objective[j] = uniform(0.5, 2.0);
        }
    }
    std::vector<double> activity(m, 0.0);
    lp.starts.push_back(0);
    for (size_t j = 0; j < n; ++j) {
        for (const auto& [row, value] : columns[j]) {
            lp.rows.push_back(row);
            lp.values.push_back(value);
            activity[size_t(row)] += value * point[j];
        }
        lp.starts.push_back(int32_t(lp.rows.size()));
    }
    lp.rowLower.assign(m, -inf);
    lp.rowUpper.assign(m, inf);
    for (size_t i = 0; i < m; ++i) {
        const double a = activity[i], margin = uniform(0.0, 0.5);
        switch (rowKind[i] < 0 ? -1 : rowKind[i] % 4) {
            case -1: lp.rowUpper[i] = a + 1.0; break;
            case 0: lp.rowLower[i] = a - margin; break;
            case 1: lp.rowUpper[i] = a + margin; break;
            case 2:
                lp.rowLower[i] = a - margin;
                lp.rowUpper[i] = a - margin + 2.0;
                break;
            default: lp.rowLower[i] = lp.rowUpper[i] = a; break;
        }
    }
    lp.firstStageColumns = kFirstRows;
    lp.firstStageRows = kFirstColumns;
    lp.columnsPerBlock = kBlockRows;
    lp.rowsPerBlock = kBlockColumns;
    lp.blocks = t.blocks;
    lp.columnOrder = t.rowOrder;
    lp.rowOrder = t.columnOrder;
    return lp;
}

// The split form of the two-stage model: every scenario k carries its own copies of the five
// first-stage columns (cost 1/K of the first stage's each, same bounds; block 0's copies in
// the budget row), and tie rows copy(t, k) - copy(t, k + 1) + slack = 0 with a slack fixed at
// 0 join the copies. Columns: per scenario its 5 copies then its 20 recourse columns, then
// the 5 (K - 1) slacks; rows: the budget row, the scenarios' rows, the ties (pair by pair).
inline LpArrays makeSplitModel(const Options& options) {
    Options firstFirst = options;
    firstFirst.firstStageLast = false;
    const LpArrays t = makeModel(firstFirst);
    const int32_t K = t.blocks, c = kFirstColumns, d = kBlockColumns, stride = c + d, ties = c * (K - 1);
    LpArrays lp;
    lp.numColumns = K * stride + ties;
    lp.numRows = t.numRows + ties;
    const auto n = size_t(lp.numColumns);
    std::vector<std::vector<std::pair<int32_t, double>>> columns(n);
    lp.objective.assign(n, 0.0);
    lp.columnLower.assign(n, 0.0);
    lp.columnUpper.assign(n, 0.0);
    auto copy = [&](int32_t j, int32_t k) { return k * stride + j; };
    for (int32_t j = 0; j < c; ++j) {
        for (int32_t k = 0; k < K; ++k) {
            lp.objective[size_t(copy(j, k))] = t.objective[size_t(j)] / K;
            lp.columnLower[size_t(copy(j, k))] = t.columnLower[size_t(j)];
            lp.columnUpper[size_t(copy(j, k))] = t.columnUpper[size_t(j)];
        }
        for (int32_t p = t.starts[size_t(j)]; p < t.starts[size_t(j) + 1]; ++p) {
            const int32_t row = t.rows[size_t(p)];
            const int32_t k = row < kFirstRows ? 0 : (row - kFirstRows) / kBlockRows;
            columns[size_t(copy(j, k))].push_back({row, t.values[size_t(p)]});
        }
    }
    for (int32_t k = 0; k < K; ++k)
        for (int32_t j = 0; j < d; ++j) {
            const auto from = size_t(c + k * d + j), to = size_t(k * stride + c + j);
            lp.objective[to] = t.objective[from];
            lp.columnLower[to] = t.columnLower[from];
            lp.columnUpper[to] = t.columnUpper[from];
            for (int32_t p = t.starts[from]; p < t.starts[from + 1]; ++p)
                columns[to].push_back({t.rows[size_t(p)], t.values[size_t(p)]});
        }
    lp.rowLower = t.rowLower;
    lp.rowUpper = t.rowUpper;
    for (int32_t q = 0; q < ties; ++q) {
        const int32_t row = t.numRows + q, j = q % c, k = q / c;
        columns[size_t(copy(j, k))].push_back({row, 1.0});
        columns[size_t(copy(j, k + 1))].push_back({row, -1.0});
        columns[size_t(K * stride + q)].push_back({row, 1.0});
        lp.rowLower.push_back(0.0);
        lp.rowUpper.push_back(0.0);
    }
    lp.starts.push_back(0);
    for (auto& column : columns) {
        std::sort(column.begin(), column.end());
        for (const auto& [row, value] : column) {
            lp.rows.push_back(row);
            lp.values.push_back(value);
        }
        lp.starts.push_back(int32_t(lp.rows.size()));
    }
    lp.firstStageColumns = c;
    lp.firstStageRows = kFirstRows;
    lp.columnsPerBlock = d;
    lp.rowsPerBlock = kBlockRows;
    lp.blocks = K;
    return lp;
}

// A general two-stage LP: `linking` first-stage columns x in [0, 10] (costs in [1, 2]) under
// one budget row sum x <= 2 L, and blocks of the given shapes (rows, columns; columns >=
// rows), each a covering LP of its own: column j of a block serves its rows j mod r and
// (j + 1) mod r, the first r columns without upper bound, the rest capped at 4; every third
// row also takes a share of linking column (row + block) mod L. All costs positive, all
// rows ">=": feasible and bounded for any seed. With `interleaved` the rows and columns are
// shuffled by a fixed permutation (the columnOrder/rowOrder fields give the ordered form).
inline LpArrays makeGeneralModel(const std::vector<std::pair<int32_t, int32_t>>& shapes, int32_t linking,
                                 bool interleaved = false, uint32_t seed = 20240601,
                                 double infinity = std::numeric_limits<double>::max()) {
    std::mt19937 random(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const int32_t blocks = int32_t(shapes.size());
    int32_t n = linking, m = 1;
    for (const auto& [r, c] : shapes) {
        n += c;
        m += r;
    }
    // Columns in ordered form: entries {row, value}.
    const size_t columnCount = static_cast<size_t>(n), rowCount = static_cast<size_t>(m);
    std::vector<std::vector<std::pair<int32_t, double>>> columns(columnCount);
    std::vector<double> cost(columnCount), lower(columnCount, 0.0), upper(columnCount), rowLower(rowCount),
        rowUpper(rowCount);
    for (int32_t l = 0; l < linking; ++l) {
        cost[size_t(l)] = uniform(1.0, 2.0);
        upper[size_t(l)] = 10.0;
        columns[size_t(l)].push_back({0, 1.0});
    }
    rowLower[0] = -infinity;
    rowUpper[0] = 2.0 * linking;
    int32_t column = linking, row = 1;
    for (int32_t k = 0; k < blocks; ++k) {
        const auto [r, c] = shapes[size_t(k)];
        for (int32_t i = 0; i < r; ++i) {
            rowLower[size_t(row + i)] = uniform(1.0, 5.0);
            rowUpper[size_t(row + i)] = infinity;
            if (linking > 0 && i % 3 == 0) columns[size_t((i + k) % linking)].push_back({row + i, uniform(0.5, 2.0)});
        }
        for (int32_t j = 0; j < c; ++j) {
            const int32_t at = column + j;
            cost[size_t(at)] = uniform(0.5, 3.0);
            upper[size_t(at)] = j < r ? infinity : 4.0;
            const int32_t first = j % r, second = (j + 1) % r;
            columns[size_t(at)].push_back({row + std::min(first, second), uniform(0.5, 1.5)});
            if (second != first) columns[size_t(at)].push_back({row + std::max(first, second), uniform(0.5, 1.5)});
        }
        column += c;
        row += r;
    }
    LpArrays lp;
    lp.numColumns = n;
    lp.numRows = m;
    lp.firstStageColumns = linking;
    lp.firstStageRows = 1;
    lp.blocks = blocks;
    lp.columnOrder.resize(size_t(n));
    lp.rowOrder.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) lp.columnOrder[size_t(j)] = j;
    for (int32_t i = 0; i < m; ++i) lp.rowOrder[size_t(i)] = i;
    if (interleaved) {
        std::mt19937 shuffle(seed + 1);
        std::shuffle(lp.columnOrder.begin(), lp.columnOrder.end(), shuffle);
        std::shuffle(lp.rowOrder.begin(), lp.rowOrder.end(), shuffle);
    }
    // Ordered position -> position in the arrays is columnOrder / rowOrder.
    std::vector<int32_t> columnAt(columnCount);
    for (int32_t j = 0; j < n; ++j) columnAt[size_t(lp.columnOrder[size_t(j)])] = j;
    lp.objective.resize(size_t(n));
    lp.columnLower.resize(size_t(n));
    lp.columnUpper.resize(size_t(n));
    lp.rowLower.resize(size_t(m));
    lp.rowUpper.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) {
        const size_t to = size_t(lp.columnOrder[size_t(j)]);
        lp.objective[to] = cost[size_t(j)];
        lp.columnLower[to] = lower[size_t(j)];
        lp.columnUpper[to] = upper[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) {
        lp.rowLower[size_t(lp.rowOrder[size_t(i)])] = rowLower[size_t(i)];
        lp.rowUpper[size_t(lp.rowOrder[size_t(i)])] = rowUpper[size_t(i)];
    }
    lp.starts.push_back(0);
    for (int32_t at = 0; at < n; ++at) {
        std::vector<std::pair<int32_t, double>> entries = columns[size_t(columnAt[size_t(at)])];
        for (auto& entry : entries) entry.first = lp.rowOrder[size_t(entry.first)];
        std::sort(entries.begin(), entries.end());
        for (const auto& [i, v] : entries) {
            lp.rows.push_back(i);
            lp.values.push_back(v);
        }
        lp.starts.push_back(int32_t(lp.rows.size()));
    }
    return lp;
}

}  // namespace twostage

#include "solver/ModelReducerB.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kZero = 1e-13;

bool nearUnit(double a) { return std::fabs(std::fabs(a) - 1.0) <= kZero; }

// Screening: some row holds two +1 and two -1 entries of positive-cost columns that have
// nothing but unit entries, and those columns hold at least 10 entries together.
bool screenModel(const ProblemData& model) {
    const int32_t n = model.numColumns(), m = model.numRows();
    const int32_t* starts = model.columnStarts();
    std::vector<int32_t> plus(size_t(m), 0), minus(size_t(m), 0);
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + starts[j + 1] - starts[j]);
        const int32_t begin = starts[j], end = starts[j + 1];
        const bool candidate = model.objective()[j] > kZero && end - begin >= 2;
        if (candidate) total += end - begin;
        for (int32_t k = begin; k < end; ++k) {
            const size_t i = size_t(model.rowIndices()[k]);
            const double a = model.values()[k];
            if (candidate && std::fabs(a - 1.0) < kZero) {
                ++plus[i];
            } else if (candidate && std::fabs(a + 1.0) < kZero) {
                ++minus[i];
            } else if (candidate || std::fabs(a) > kZero) {
                plus[i] = minus[i] = 100;
            }
        }
    }
    if (total < 10) return false;
    for (int32_t i = 0; i < m; ++i)
        if (plus[size_t(i)] == 2 && minus[size_t(i)] == 2) return true;
    return false;
}

// Columns whose entries are the exact negatives of each other, paired by their hashes.
void findOppositePairs(ModelReducerB& r, const ProblemData& model) {
    const int32_t n = model.numColumns();
    const int32_t* starts = model.columnStarts();
    const int32_t* rows = model.rowIndices();
    const double* values = model.values();
    const std::vector<double> weight = reducerBRowWeights(model.numRows());
    struct Hash {
        int32_t column;
        double value;
    };
    std::vector<Hash> P, Q;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + starts[j + 1] - starts[j]);
        if (model.objective()[j] < kZero || starts[j + 1] - starts[j] < 2) continue;
        double h = 0.0;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            h += weight[size_t(rows[k])] * values[k] * (rows[k] + 1.2345);
        if (std::fabs(h) < kZero) continue;
        P.push_back({j, h});
        Q.push_back({j, -h});
    }
    const auto byValue = [](const Hash& a, const Hash& b) { return a.value < b.value; };
    std::stable_sort(P.begin(), P.end(), byValue);
    std::stable_sort(Q.begin(), Q.end(), byValue);
    const auto opposite = [&](int32_t p, int32_t q) {
        if (starts[p + 1] - starts[p] != starts[q + 1] - starts[q]) return false;
        for (int32_t k = starts[p], l = starts[q]; k < starts[p + 1]; ++k, ++l)
            if (rows[k] != rows[l] || std::fabs(values[l] + values[k]) > 1e-10 * std::fabs(values[k]) + 1e-10)
                return false;
        return true;
    };
    r.pairOf.assign(size_t(n), -1);
    size_t ip = 0, iq = 0;
    while (ip < P.size() && iq < Q.size()) {
        const double p = P[ip].value, q = Q[iq].value, tol = kZero + kZero * std::fabs(q);
        const int32_t pc = P[ip].column, qc = Q[iq].column;
        if (p < q - tol || r.pairOf[size_t(pc)] >= 0) {
            ++ip;
        } else if (p > q + tol) {
            ++iq;
        } else if (r.pairOf[size_t(qc)] >= 0) {
            ++iq;
        } else {
            if (opposite(pc, qc)) {
                r.pairOf[size_t(pc)] = r.pairOf[size_t(qc)] = int32_t(r.pairs.size());
                r.pairs.emplace_back(pc, qc);
            }
            ++ip;
            ++iq;
        }
    }
}

}  // namespace

std::vector<double> reducerBRowWeights(int32_t rows) {
    std::mt19937 generator(666);
    std::vector<double> weight(size_t(std::max(rows, 0)));
    for (double& w : weight) w = double(generator()) / 4294967295.0 + 1.0;
    return weight;
}

int32_t ModelReducerB::findLinkedPair(const CompressedSparseMatrix& rows, int32_t row, int32_t a, int32_t b,
                                      int32_t& j, int32_t& i) const {
    const int32_t begin = rows.columnStarts[size_t(row)], end = rows.columnStarts[size_t(row) + 1];
    if (end - begin != 4) return -1;
    double d = 0.0, e = 0.0, s = 0.0, t = 0.0;
    int32_t others = 0;
    bool seenA = false, seenB = false;
    j = i = -1;
    for (int32_t k = begin; k < end; ++k) {
        const int32_t c = rows.rowIndices[size_t(k)];
        const double v = rows.values[size_t(k)];
        if (c == a) {
            d = v;
            seenA = true;
        } else if (c == b) {
            e = v;
            seenB = true;
        } else if (others++ == 0) {
            j = c;
            s = v;
        } else {
            i = c;
            t = v;
        }
    }
    if (!seenA || !seenB || others != 2) return -1;
    const int32_t p = pairOf[size_t(j)];
    if (p < 0 || pairOf[size_t(i)] != p) return -1;
    if (!nearUnit(d) || !nearUnit(e) || !nearUnit(s) || !nearUnit(t) || std::fabs(s + t) > kZero) return -1;
    if (std::fabs(s + d) > 1.5) std::swap(j, i);  // j carries the sign opposite to a's
    return p;
}

void buildModelReducerB(ModelReducerB& r, const ProblemData& model, const ParameterTable&) {
    const int32_t n = model.numColumns(), m = model.numRows();
    if (n == 0 || m == 0 || !screenModel(model)) return;
    findOppositePairs(r, model);
    const int32_t numPairs = int32_t(r.pairs.size());
    if (numPairs < 2) return;

    // Components: breadth first from each unassigned pair along the linking rows.
    const std::shared_ptr<const CompressedSparseMatrix> rows = model.rowwiseMatrix();
    const double* lower = model.lower();
    const double* upper = model.upper();
    const double* cost = model.objective();
    r.componentOf.assign(size_t(numPairs), -1);
    r.sideBoundColumn.assign(size_t(numPairs), {-1, -1});
    r.mergeTarget.assign(size_t(n), -1);
    r.removedRows.assign((size_t(m) + 31) / 32, 0);
    r.links.assign(size_t(numPairs), {});
    std::vector<uint8_t> visited(size_t(m), 0);
    const size_t pairCount = static_cast<size_t>(numPairs);
    std::vector<std::array<double, 2>> sideCost(pairCount), sideLower(pairCount), sideUpper(pairCount);
    const auto close = [&](int32_t x, int32_t y) {
        return std::fabs(lower[x] - lower[y]) <= kZero * std::fabs(lower[x]) + kZero;
    };
    bool removedAny = false;
    for (int32_t root = 0; root < numPairs; ++root) {
        if (r.componentOf[size_t(root)] != -1) continue;
        r.componentOf[size_t(root)] = root;
        const auto [ra, rb] = r.pairs[size_t(root)];
        r.mergeTarget[size_t(ra)] = ra;
        r.mergeTarget[size_t(rb)] = rb;
        r.sideBoundColumn[size_t(root)] = {ra, rb};
        sideCost[size_t(root)] = {cost[ra], cost[rb]};
        sideLower[size_t(root)] = {lower[ra], lower[rb]};
        sideUpper[size_t(root)] = {upper[ra], upper[rb]};
        std::deque<int32_t> queue{root};
        while (!queue.empty()) {
            RunStop::count(1);
            const int32_t q = queue.front();
            queue.pop_front();
            const auto [a, b] = r.pairs[size_t(q)];
            for (int32_t k = model.columnStarts()[a]; k < model.columnStarts()[a + 1]; ++k) {
                const int32_t row = model.rowIndices()[k];
                if (std::fabs(lower[n + row]) >= kZero || std::fabs(upper[n + row]) >= kZero || visited[size_t(row)])
                    continue;
                int32_t j = -1, i = -1;
                const int32_t other = r.findLinkedPair(*rows, row, a, b, j, i);
                if (other < 0 || !close(a, j) || !close(b, i)) continue;
                if (r.componentOf[size_t(other)] != -1) {
                    // A row closing a cycle of the component is implied by the merges only
                    // when it ties the columns that merge into the same sides.
                    if (r.mergeTarget[size_t(j)] == r.mergeTarget[size_t(a)] &&
                        r.mergeTarget[size_t(i)] == r.mergeTarget[size_t(b)]) {
                        r.removedRows[size_t(row) >> 5] |= 1u << (row & 31);
                        removedAny = true;
                    }
                    continue;
                }
                r.removedRows[size_t(row) >> 5] |= 1u << (row & 31);
                removedAny = true;
                r.pairs[size_t(other)] = {j, i};
                r.componentOf[size_t(other)] = root;
                r.mergeTarget[size_t(j)] = r.mergeTarget[size_t(a)];
                r.mergeTarget[size_t(i)] = r.mergeTarget[size_t(b)];
                const int32_t added[2] = {j, i};
                for (int side = 0; side < 2; ++side) {
                    const int32_t c = added[side];
                    if (upper[c] < sideUpper[size_t(root)][size_t(side)]) {
                        sideUpper[size_t(root)][size_t(side)] = upper[c];
                        r.sideBoundColumn[size_t(root)][size_t(side)] = c;
                    }
                    sideCost[size_t(root)][size_t(side)] += cost[c];
                }
                r.links[size_t(q)].emplace_back(other, row);
                queue.push_back(other);
                visited[size_t(row)] = 1;
            }
        }
    }
    if (!removedAny) return;

    // The reduced model: merged columns leave, roots carry their side's values, linking rows
    // leave, and the entries of merged columns add into their roots' entries.
    std::vector<int32_t> newColumn(size_t(n), -1), newRow(size_t(m), -1);
    std::vector<double> objective, colLower, colUpper, rowLower, rowUpper;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        const int32_t target = r.mergeTarget[size_t(j)];
        if (target >= 0 && target != j) continue;
        newColumn[size_t(j)] = int32_t(objective.size());
        if (target < 0) {
            objective.push_back(cost[j]);
            colLower.push_back(lower[j]);
            colUpper.push_back(upper[j]);
        } else {
            const int32_t root = r.pairOf[size_t(j)];
            const size_t side = r.pairs[size_t(root)].first == j ? 0 : 1;
            objective.push_back(sideCost[size_t(root)][side]);
            colLower.push_back(sideLower[size_t(root)][side]);
            colUpper.push_back(sideUpper[size_t(root)][side]);
        }
    }
    std::vector<int32_t> rowStarts{0}, rowColumns;
    std::vector<double> rowValues;
    std::vector<int32_t> position(objective.size(), -1);
    for (int32_t i = 0; i < m; ++i) {
        if (r.rowRemoved(i)) continue;
        newRow[size_t(i)] = int32_t(rowLower.size());
        rowLower.push_back(lower[n + i]);
        rowUpper.push_back(upper[n + i]);
        const size_t first = rowColumns.size();
        for (int32_t k = rows->columnStarts[size_t(i)]; k < rows->columnStarts[size_t(i) + 1]; ++k) {
            const int32_t c = rows->rowIndices[size_t(k)];
            const int32_t target = r.mergeTarget[size_t(c)] >= 0 ? r.mergeTarget[size_t(c)] : c;
            const int32_t nc = newColumn[size_t(target)];
            if (position[size_t(nc)] < 0) {
                position[size_t(nc)] = int32_t(rowColumns.size());
                rowColumns.push_back(nc);
                rowValues.push_back(rows->values[size_t(k)]);
            } else {
                rowValues[size_t(position[size_t(nc)])] += rows->values[size_t(k)];
            }
        }
        for (size_t k = first; k < rowColumns.size(); ++k) position[size_t(rowColumns[k])] = -1;
        rowStarts.push_back(int32_t(rowColumns.size()));
    }
    const int32_t n2 = int32_t(objective.size()), m2 = int32_t(rowLower.size());
    const std::unique_ptr<CompressedSparseMatrix> columns = CompressedSparseMatrix::transposeArrays(
        n2, m2, int32_t(rowValues.size()), rowValues.data(), rowColumns.data(), rowStarts.data());
    auto reduced = std::make_unique<ProblemData>(n2, m2, objective.data(), colUpper.data(), colLower.data(),
                                                 rowUpper.data(), rowLower.data(), columns->numNonzeros,
                                                 columns->values.data(), columns->columnStarts.data(),
                                                 columns->rowIndices.data(), model.objectiveConstant);
    reduced->maximise = model.maximise;
    r.reducedColumnOf = std::move(newColumn);
    r.reducedRowOf = std::move(newRow);
    r.setReduced(std::move(reduced));
}

ModelReducerPtr createModelReducerB(const ProblemData& model, const ParameterTable& params) {
    auto reducer = std::make_unique<ModelReducerB>();
    buildModelReducerB(*reducer, model, params);
    const ProblemData* reduced = reducer->builtModel();
    if (!reduced || double(reduced->numNonzeros()) >= 0.99 * double(model.numNonzeros())) return nullptr;
    return reducer;
}

void ModelReducerB::spreadComponentStatuses(int32_t pair, uint8_t first, uint8_t second, int32_t numColumns,
                                            ModelResult& result) const {
    std::deque<int32_t> queue{pair};
    while (!queue.empty()) {
        const int32_t p = queue.front();
        queue.pop_front();
        result.basis[size_t(pairs[size_t(p)].first)] = first;
        result.basis[size_t(pairs[size_t(p)].second)] = second;
        for (const auto& [other, row] : links[size_t(p)]) {
            result.basis[size_t(numColumns + row)] = BasisStatus::AtLower;
            queue.push_back(other);
        }
    }
}

void ModelReducerB::restoreComponentBasis(int32_t root, int32_t numColumns, ModelResult& result,
                                          std::vector<double>& d, double t) const {
    uint8_t* basis = result.basis.data();
    // Sums over the subtrees, children before parents.
    std::vector<int32_t> order{root};
    for (size_t k = 0; k < order.size(); ++k)
        for (const auto& link : links[size_t(order[k])]) order.push_back(link.first);
    std::vector<double> S(d.size(), 0.0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto [a, b] = pairs[size_t(*it)];
        S[size_t(a)] = d[size_t(a)];
        S[size_t(b)] = d[size_t(b)];
        for (const auto& link : links[size_t(*it)]) {
            S[size_t(a)] += S[size_t(pairs[size_t(link.first)].first)];
            S[size_t(b)] += S[size_t(pairs[size_t(link.first)].second)];
        }
    }
    // Moves v of reduced cost from column x to column y of a linked pair.
    const auto shift = [&](size_t x, size_t y, double v) {
        d[x] -= v;
        d[y] += v;
    };
    std::deque<int32_t> queue{root};
    while (!queue.empty()) {
        const int32_t p = queue.front();
        queue.pop_front();
        const auto [a, b] = pairs[size_t(p)];
        double Da = d[size_t(a)], Db = d[size_t(b)];
        const auto& pairLinks = links[size_t(p)];
        for (const auto& [other, row] : pairLinks) {
            const size_t a2 = size_t(pairs[size_t(other)].first), b2 = size_t(pairs[size_t(other)].second);
            if (S[a2] < -t) {
                const double v = S[a2];
                shift(a2, b2, v);
                S[b2] += v;
                S[a2] = 0.0;
                basis[numColumns + row] = BasisStatus::AtLower;
                Db -= v;
                Da += v;
            } else if (S[b2] < -t) {
                const double v = S[b2];
                shift(b2, a2, v);
                S[a2] += v;
                S[b2] = 0.0;
                basis[numColumns + row] = BasisStatus::AtLower;
                Db += v;
                Da -= v;
            }
        }
        int32_t absorbing = -1;
        // The side with a negative sum hands it to the links that can take it.
        const auto absorb = [&](double& D, bool firstSide) {
            for (size_t k = 0; k < pairLinks.size() && D <= -t; ++k) {
                const auto [other, row] = pairLinks[k];
                size_t x = size_t(pairs[size_t(other)].first), y = size_t(pairs[size_t(other)].second);
                if (!firstSide) std::swap(x, y);
                if (S[x] <= -t) continue;
                if (S[x] + D > -t) {
                    shift(y, x, D);
                    S[x] += D;
                    S[y] -= D;
                    absorbing = int32_t(k);
                    D = 0.0;
                } else {
                    const double v = S[x];
                    shift(x, y, v);
                    S[y] += v;
                    D += v;
                    S[x] = 0.0;
                }
                basis[numColumns + row] = BasisStatus::AtLower;
            }
        };
        if (Db > -t && Da > -t) {
            basis[a] = basis[b] = BasisStatus::AtLower;
        } else if (Db > -t) {
            basis[a] = BasisStatus::Basic;
            basis[b] = BasisStatus::AtLower;
            absorb(Da, true);
        } else if (Da > -t) {
            basis[b] = BasisStatus::Basic;
            basis[a] = BasisStatus::AtLower;
            absorb(Db, false);
        }
        for (size_t k = 0; k < pairLinks.size(); ++k) {
            const auto [other, row] = pairLinks[k];
            if (basis[numColumns + row] == BasisStatus::Basic || int32_t(k) == absorbing) {
                queue.push_back(other);
            } else if (S[size_t(pairs[size_t(other)].first)] > t) {
                spreadComponentStatuses(other, BasisStatus::AtLower, BasisStatus::Basic, numColumns, result);
            } else {
                spreadComponentStatuses(other, BasisStatus::Basic, BasisStatus::AtLower, numColumns, result);
            }
        }
    }
}

void ModelReducerB::expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                                 const ModelResult& reducedResult, ModelResult& full) {
    const int32_t n = original.numColumns(), m = original.numRows(), n2 = reducedModel.numColumns();
    if (full.status == ModelStatus::Optimal) full.status = ModelStatus::Unknown;
    for (int32_t j = 0; j < n; ++j)
        if (reducedColumnOf[size_t(j)] >= 0) full.basis[size_t(j)] = reducedResult.basis[size_t(reducedColumnOf[size_t(j)])];
    for (int32_t i = 0; i < m; ++i)
        full.basis[size_t(n + i)] = rowRemoved(i) ? uint8_t(BasisStatus::Basic)
                                                  : reducedResult.basis[size_t(n2 + reducedRowOf[size_t(i)])];
    // Reduced costs of the full model from the reduced row duals.
    std::vector<double> d(size_t(n), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        double sum = original.objective()[j];
        for (int32_t k = original.columnStarts()[j]; k < original.columnStarts()[j + 1]; ++k) {
            const int32_t row = reducedRowOf[size_t(original.rowIndices()[k])];
            if (row >= 0) sum -= original.values()[k] * reducedResult.dual[size_t(n2 + row)];
        }
        d[size_t(j)] = sum;
    }
    const double tolerance = ctx.params->realValue(kSimplexGroup, SpxReal::PrimalTolerance);
    uint8_t* basis = full.basis.data();
    for (int32_t p = 0; p < int32_t(pairs.size()); ++p) {
        if (componentOf[size_t(p)] != p) continue;
        const auto [A, B] = pairs[size_t(p)];
        const uint8_t D = reducedResult.basis[size_t(reducedColumnOf[size_t(A)])];
        const uint8_t E = reducedResult.basis[size_t(reducedColumnOf[size_t(B)])];
        const auto firstBasic = [&] { spreadComponentStatuses(p, BasisStatus::Basic, BasisStatus::AtLower, n, full); };
        const auto secondBasic = [&] { spreadComponentStatuses(p, BasisStatus::AtLower, BasisStatus::Basic, n, full); };
        const auto atUpper = [&](int side) { basis[size_t(sideBoundColumn[size_t(p)][size_t(side)])] = BasisStatus::AtUpper; };
        if (D == 2 && E == 2) {
            if (reducedResult.primal[size_t(reducedColumnOf[size_t(A)])] - original.lower()[A] > kZero) {
                firstBasic();
                atUpper(0);
            } else {
                secondBasic();
                atUpper(1);
            }
        } else if (D == 2 && E == 1) {
            firstBasic();
        } else if (D == 2) {
            firstBasic();
            atUpper(0);
        } else if (D == 1 && E == 2) {
            secondBasic();
        } else if (E == 2) {
            secondBasic();
            atUpper(1);
        } else if (E == 1) {
            secondBasic();
        } else if (D == 1) {
            firstBasic();
        } else if (D == 5) {
            secondBasic();
            basis[size_t(B)] = BasisStatus::AtLower;
        } else if (E == 5) {
            firstBasic();
            basis[size_t(A)] = BasisStatus::AtLower;
        } else {
            restoreComponentBasis(p, n, full, d, tolerance);
        }
    }
}

}  // namespace Tarvo

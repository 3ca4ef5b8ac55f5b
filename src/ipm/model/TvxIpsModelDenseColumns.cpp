// Dense-column detection of the linear model and the dense / sparse partition of its columns.
// A column with many entries makes A D Aᵀ dense; the size rule looks for a gap in the sorted
// column counts, the fill rule counts the symbolic fill of the lower triangle of A Aᵀ (one
// pass with row markers and column cursors) and looks for the groups of columns causing most
// of it.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr const char* kDenseSize = "Ips/Model/Model/DenseColumnSize";
constexpr const char* kDenseTol = "Ips/Model/Model/DenseColumnTol";
constexpr const char* kDenseProp = "Ips/Model/Model/DenseColumnProp";
constexpr int32_t kStatusNeutral = 10001;
constexpr int32_t kStatusNormal = 10002;
constexpr int32_t kStatusRestart = 10005;

int32_t readSize(TvxIpsContext* ctx) {
    int32_t v = 0;
    ctx->params->getInteger(kDenseSize, v);
    return v;
}

double readReal(TvxIpsContext* ctx, const char* name) {
    double v = 0;
    ctx->params->getNumber(name, v);
    return v;
}

void writeSize(TvxIpsContext* ctx, int32_t value) {
    const int code = ctx->params->setInteger(kDenseSize, value, 1, 0);
    if (code != 0) ipsFatal(kTvxIpsModelLinearUnit, __LINE__, code);
}

int32_t usedEntries(const TvxMatCmp* a) { return a && a->majorCount() > 0 ? a->starts[a->majorCount()] : 0; }

// Column indices by entry count, descending; equal counts keep increasing index.
std::vector<int32_t> descendingOrder(const std::vector<int32_t>& counts) {
    std::vector<int32_t> order(counts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return counts[size_t(a)] > counts[size_t(b)]; });
    return order;
}

// The proportion denominator: n plus, per row with unequal bounds, its number of finite sides.
double proportionDenominator(TvxIpsContext* ctx, const TvxIpsModel& model, int32_t n) {
    double d = n;
    const double inf = ctx->infinity;
    for (int32_t r = 0; r < model.m; ++r) {
        const double lo = model.rowLower[r], up = model.rowUpper[r];
        if (std::fabs(lo - up) <= ctx->zeroTolerance) continue;
        const int sides = (lo > -inf ? 1 : 0) + (up < inf ? 1 : 0);
        if (sides == 0) ipsFatal(kTvxIpsModelLinearUnit, __LINE__, -1);
        d += sides;
    }
    return d;
}

// Runs a rule body and turns what it raises into its code.
template <class Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -2;
    } catch (const TvxFatalError& e) {
        return e.code();
    } catch (TvxResult code) {
        return int(code);
    } catch (...) {
        return -1;
    }
}

}  // namespace

void TvxIpsModelLinear::countColumnEntries(const TvxMatCmp* A, int32_t* countOut, int32_t* counts, int32_t* maxOut,
                                           int32_t threshold) const {
    for (int32_t j = A->cols - 1; j >= 0; --j) {
        counts[j] = A->starts[j + 1] - A->starts[j];
        if (counts[j] > threshold) ++*countOut;
        if (counts[j] > *maxOut) *maxOut = counts[j];
    }
}

int TvxIpsModelLinear::finalMarking(TvxIpsContext* ctx, const TvxMatCmp* A, const int32_t* counts, const int32_t* order,
                                    double prop, const int32_t* select, bool fillRule, double* propOut,
                                    double* freePropOut) {
    const int32_t cols = A->cols;
    if (!denseFreeMarks && !(denseFreeMarks = ipsAllocArray<int32_t>(std::max(n, cols)))) return -2;
    std::fill_n(denseFreeMarks, std::max(n, cols), 0);
    const double D = proportionDenominator(ctx, *this, cols);
    int32_t counted = 0, marked = 0;
    for (int32_t i = 0; i < cols; ++i) {
        const int32_t j = order[i];
        const bool dense = denseThreshold > 0 && counts[j] >= denseThreshold;
        const bool forced = select && select[j] != 0;
        if (ctx->classifyBounds(colLower[j], colUpper[j]) == kBoundFree && isNotFree(ctx, j) == 0) {
            ++counted;
            if (dense || (fillRule && forced)) {
                denseFreeMarks[j] = 1;
                ++marked;
            }
        } else if (fillRule) {
            if (forced || (dense && D * prop > counted)) ++counted;
        } else if ((dense || forced) && D * prop > counted) {
            ++counted;
        }
    }
    *propOut = D > 0 ? counted / D : 0.0;
    *freePropOut = D > 0 ? marked / D : 0.0;
    return 0;
}

int TvxIpsModelLinear::sizeRule(TvxIpsContext* ctx, const TvxMatCmp* A, int32_t useProp, const int32_t* select,
                                double* propOut, double* freePropOut, int32_t* status) {
    return guarded([&] {
        *status = kStatusNeutral;
        const double tol = readReal(ctx, kDenseTol);
        const int32_t size = readSize(ctx);
        const double prop = useProp != 0 ? readReal(ctx, kDenseProp) : 1.0;
        const int32_t cols = A->cols;
        std::vector<int32_t> counts(static_cast<size_t>(cols));
        int32_t above = 0, largest = 0;
        countColumnEntries(A, &above, counts.data(), &largest, -1);
        const std::vector<int32_t> order = descendingOrder(counts);
        auto s = [&](int32_t k) { return counts[size_t(order[size_t(k)])]; };
        const int32_t limit = int32_t(std::trunc(std::min(10000.0, 0.1 * A->rows)));
        const int32_t K = std::min(cols, limit);
        denseThreshold = -1;
        int32_t J = K;
        for (int32_t k = 0; k < K && k + 1 < cols; ++k) {
            if (double(s(k)) > double(s(k + 1)) * tol) {
                denseThreshold = s(k);
                J = k;
                break;
            }
        }
        if (size > 0)
            denseThreshold = double(J) / cols > 0.2 ? std::max(8, std::min(size, cols > 0 ? s(0) : 0)) : std::max(8, size);
        const int code = finalMarking(ctx, A, counts.data(), order.data(), prop, select, false, propOut, freePropOut);
        *status = kStatusNormal;
        return code;
    });
}

int TvxIpsModelLinear::fillRuleAttempt(TvxIpsContext* ctx, const TvxMatCmp* A, const TvxMatCmp* At, int32_t attempt,
                                       int32_t useProp, const int32_t* select, double* propOut, double* freePropOut,
                                       int32_t* status) {
    if (attempt < 0 || attempt > 2) ipsFatal(kTvxIpsModelLinearUnit, __LINE__, -1);
    return guarded([&]() -> int {
        static const double kRowFactor[3] = {5.0, 2.5, -1.0};
        const double cut = kRowFactor[attempt];
        *status = kStatusNormal;
        const int32_t minCount = -readSize(ctx);
        const double prop = useProp != 0 ? readReal(ctx, kDenseProp) : 1.0;
        denseThreshold = -1;
        const int32_t cols = A->cols, rows = A->rows;
        std::vector<int32_t> counts(static_cast<size_t>(cols));
        int32_t above = 0, largest = 0;
        countColumnEntries(A, &above, counts.data(), &largest, -1);
        const std::vector<int32_t> desc = descendingOrder(counts);
        std::vector<int32_t> asc(desc.rbegin(), desc.rend());
        std::vector<int32_t> position(static_cast<size_t>(cols));
        for (int32_t l = 0; l < cols; ++l) position[size_t(asc[size_t(l)])] = l;
        auto countAt = [&](int32_t l) { return counts[size_t(asc[size_t(l)])]; };

        // Count groups along the ascending order (columns of at most one entry join the
        // current group).
        struct CountGroup {
            int32_t size, count;
        };
        std::vector<CountGroup> countGroups;
        for (int32_t l = 0; l < cols; ++l) {
            const int32_t cnt = countAt(l);
            if (!countGroups.empty() && (cnt == countGroups.back().count || cnt <= 1))
                ++countGroups.back().size;
            else
                countGroups.push_back({1, cnt});
        }
        if (rows >= 500000 && countGroups.size() == 2) {
            const CountGroup& dense = countGroups[1];
            const int32_t S = dense.count, U = dense.size, V = countGroups[0].count;
            if (S > 100 && U < 400 && S - V > 25 && S + V > 100000) {
                writeSize(ctx, S - 1);
                return sizeRule(ctx, A, useProp, select, propOut, freePropOut, status);
            }
            if (U < 25) writeSize(ctx, 99999);
        }

        // Rows taking part, renumbered.
        const int32_t nnzA = usedEntries(A);
        const double avg = rows > 0 ? double(nnzA) / rows : 0.0;
        std::vector<int32_t> rowMap(static_cast<size_t>(rows), -1);
        int32_t h = 0;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t cnt = At->starts[r + 1] - At->starts[r];
            if (cut >= 0 && cnt > avg * cut) continue;
            rowMap[size_t(r)] = h++;
        }
        // B by rows (columns in At's order) and the pattern C by columns.
        std::vector<int32_t> bStart(size_t(h) + 1, 0), bCol;
        for (int32_t r = 0; r < rows; ++r) {
            if (rowMap[size_t(r)] < 0) continue;
            for (int32_t p = At->starts[r]; p < At->starts[r + 1]; ++p) bCol.push_back(At->indices[p]);
            bStart[size_t(rowMap[size_t(r)]) + 1] = int32_t(bCol.size());
        }
        std::vector<int32_t> cStart(size_t(cols) + 1, 0), cRow;
        for (int32_t j = 0; j < cols; ++j) {
            for (int32_t p = A->starts[j]; p < A->starts[j + 1]; ++p)
                if (rowMap[size_t(A->indices[p])] >= 0) cRow.push_back(rowMap[size_t(A->indices[p])]);
            cStart[size_t(j) + 1] = int32_t(cRow.size());
        }
        // Exact fill of the lower triangle of B Bᵀ, credited to rows and columns.
        std::vector<double> rowFill(static_cast<size_t>(h), 0.0), colFill(size_t(cols), 0.0);
        std::vector<int32_t> marker(static_cast<size_t>(h), -1), cursor(size_t(cols), 0);
        for (int32_t S = 0; S < h; ++S) {
            for (int32_t p = bStart[size_t(S)]; p < bStart[size_t(S) + 1]; ++p) {
                const int32_t j = bCol[size_t(p)];
                int32_t W = 0;
                for (int32_t q = cStart[size_t(j)] + cursor[size_t(j)]; q < cStart[size_t(j) + 1]; ++q) {
                    const int32_t r = cRow[size_t(q)];
                    if (marker[size_t(r)] == S) continue;
                    marker[size_t(r)] = S;
                    ++W;
                }
                rowFill[size_t(S)] += W;
                colFill[size_t(position[size_t(j)])] += W;
                ++cursor[size_t(j)];
            }
        }
        // Long columns: an estimate of the fill beyond the exact count.
        for (int32_t l = 0; l < cols; ++l) {
            const int32_t j = asc[size_t(l)];
            const int32_t cnt = cStart[size_t(j) + 1] - cStart[size_t(j)];
            if (cnt < 350) continue;
            for (int32_t V = 0; V <= cnt - 2; ++V) {
                const int32_t r = cRow[size_t(cStart[size_t(j)] + V)];
                double uEst = cnt - V - 1;
                uEst -= rowFill[size_t(r)] * uEst / double(h - r);
                const double z = std::trunc(uEst);
                rowFill[size_t(r)] += z;
                colFill[size_t(l)] += z;
            }
        }
        const double total = std::accumulate(rowFill.begin(), rowFill.end(), 0.0);
        if (std::accumulate(colFill.begin(), colFill.end(), 0.0) != total) ipsFatal(kTvxIpsModelLinearUnit, __LINE__, -1);

        // Fill groups from the densest: (w columns, f fill, count Z, end position).
        struct FillGroup {
            double w, f;
            int32_t count, end;
        };
        std::vector<FillGroup> groups;
        {
            double w = 0, f = 0;
            for (int32_t l = cols - 1; l >= 0; --l) {
                w += 1;
                f += colFill[size_t(l)];
                if (l == 0 || countAt(l - 1) != countAt(l)) {
                    groups.push_back({w, f, countAt(l), l});
                    w = f = 0;
                }
            }
        }
        double Ktop = 0;
        for (const FillGroup& g : groups)
            if (g.end >= cols / 2) Ktop += g.f;
        fillTotal = fillWithoutDense = int64_t(total);
        const double O = total, N = cols;
        double Srun = 0, R = O;
        int32_t Xd = 0;

        // First pass over the densest half.
        {
            size_t gi = 0;
            for (int32_t l = cols - 1; l >= cols / 2; --l) {
                const double X = cols - l;
                Srun += colFill[size_t(l)];
                if (gi >= groups.size() || groups[gi].end != l) continue;
                if (gi + 1 >= groups.size()) break;
                const FillGroup& g = groups[gi];
                const FillGroup& g2 = groups[gi + 1];
                ++gi;
                const int32_t Z = g.count;
                if (Z < minCount) continue;
                R -= g.f;
                const double removed = O - R, e = g.f / g.w, e2 = g2.f / g2.w;
                const double ratio = (removed / O) / (X / N);
                const bool small = Z < 50 && g.f * g2.f == 0;
                int t = 0;
                if (small || (ratio < 4 && Z <= 350)) {
                    t = 0;
                } else if (e >= 2.5 * e2 && g.f / Ktop >= 3 * g2.f / Ktop) {
                    if (denseThreshold <= 0) t = 1;
                    else if (X - Xd >= 250) t = 0;
                    else t = X / Xd < 4 ? 1 : 0;
                } else if (e >= (Z <= 80 ? 2.0 : 2.5) * e2 && denseThreshold <= 0 && Z >= 12) {
                    t = 2;
                } else {
                    t = e >= 2.5 * e2 ? 3 : 0;
                }
                int stop = cols < 40000 && X > 0.05 * cols ? 4 : 0;
                if (!small && denseThreshold > 0 && g.f / Ktop < 10 * g2.f / Ktop && e >= 10 * O / N && Z < 50 &&
                    g.f < 20 * g2.f && g2.w > 1000) {
                    if (X < 150) t = 3;
                    stop = 3;
                }
                if (t != 0) {
                    denseThreshold = Z;
                    Xd = int32_t(X);
                }
                if (stop != 0) break;
            }
        }
        // Second pass when the first found nothing; the running sums continue.
        if (denseThreshold <= 0) {
            size_t gi = 0;
            int32_t prevZ = -1;
            for (int32_t l = cols - 1; l >= cols / 2; --l) {
                const double X = cols - l;
                Srun += colFill[size_t(l)];
                if (gi >= groups.size() || groups[gi].end != l) continue;
                if (gi + 1 >= groups.size()) break;
                const FillGroup& g = groups[gi];
                const FillGroup& g2 = groups[gi + 1];
                ++gi;
                const int32_t Z = g.count;
                if (Z < minCount) continue;
                R -= g.f;
                const double d2 = R - g2.f, removed = O - R, e = g.f / g.w, e2 = g2.f / g2.w;
                const double bn = e / (Srun / X);
                const double q = e / ((O - Srun + g.f) / (cols - X + g.w));
                const bool byFill = Z >= std::max(d2 / h + 10, 1.5 * d2 / h) && Z > 10;
                int t = 0;
                if (denseThreshold < 0) {
                    if (g.f / Ktop > 0.002 && (removed / O) / (X / N) > 4 && bn > 0.02 && q > 2.5) {
                        if (q / bn > 5) t = 1;
                        else if (q / bn > 2.5 && e / e2 < 2 && g.w / g2.w < 10 && g2.w >= 100) t = 2;
                    } else if (Z >= 150 && g.w <= 5) {
                        t = 4;
                    }
                }
                if (0.9 * O > R && byFill && denseThreshold != prevZ) {
                    denseThreshold = prevZ;
                    Xd = int32_t(X - g.w);
                }
                if (t != 0) {
                    denseThreshold = Z;
                    Xd = int32_t(X);
                }
                prevZ = Z;
            }
        }
        double removedFill = 0;
        for (int32_t l = cols - 1; l >= std::max(0, cols - 1 - Xd); --l) removedFill += colFill[size_t(l)];
        fillWithoutDense = int64_t(total - removedFill);

        const int code = finalMarking(ctx, A, counts.data(), desc.data(), prop, select, true, propOut, freePropOut);
        if (code != 0) return code;
        if (nnzA > 0 && O / nnzA < 0.1) {
            denseThreshold = kDenseNotComputed;
            *status = kStatusRestart;
        }
        return 0;
    });
}

int TvxIpsModelLinear::detectDenseColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut,
                                          double* freePropOut, int32_t useProp, const int32_t* select) {
    if (!A) return -1;
    int32_t size = readSize(ctx);
    if (A->cols < 5) return 0;
    if (A->rows < 100) {
        const int code = ctx->params->setInteger(kDenseSize, 0, 1, 0);
        if (code != 0) return code;
        size = 0;
    }
    int32_t status = kStatusNeutral;
    if (size > 0 || A->cols < 50) return sizeRule(ctx, A, useProp, select, propOut, freePropOut, &status);
    TvxMatCmp* own = nullptr;
    if (!At) {
        const int code = A->transpose(&own, 1);
        if (code != 0) return code;
        At = own;
    }
    status = kStatusNeutral;
    for (int32_t attempt = 0; attempt < 3 && status != kStatusNormal; ++attempt) {
        if (fillRuleAttempt(ctx, A, At, attempt, useProp, select, propOut, freePropOut, &status) != 0) break;
    }
    destroyAndFreeObject(&own);
    return 0;
}

int TvxIpsModelLinear::partitionColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut,
                                        double* freePropOut, int32_t useProp, const int32_t* select) {
    if (!A) return -1;
    if (denseThreshold == kDenseNotComputed) {
        const int code = detectDenseColumns(ctx, A, At, propOut, freePropOut, useProp, select);
        if (code != 0) return code;
    }
    const int32_t size = readSize(ctx);
    if (denseThreshold > 0 && denseThreshold < std::abs(size)) denseThreshold = std::abs(size);
    const double prop = useProp != 0 ? readReal(ctx, kDenseProp) : 1.0;
    const int32_t approach = holder ? holder->approach : kLinSysNone;
    if (approach == kLinSysSid || approach == kLinSysSqd) {
        if (ctx->solver && ctx->solver->linSysHolder) ctx->solver->linSysHolder->approach = approach;
        return 0;
    }
    const int32_t cols = A->cols;
    if (nfree == 0 && denseThreshold <= 1) {
        if (!select || cols == 0) return 0;
        int64_t sum = 0;
        for (int32_t j = 0; j < cols; ++j) sum += select[j];
        if (sum == 0) return 0;
    }
    return guarded([&]() -> int {
        std::vector<int32_t> counts(static_cast<size_t>(cols));
        int32_t above = 0, largest = 0;
        countColumnEntries(A, &above, counts.data(), &largest, -1);
        const std::vector<int32_t> desc = descendingOrder(counts);
        releasePartition();
        denseColPos = ipsAllocArray<int32_t>(cols);
        denseCols = ipsAllocArray<int32_t>(cols);
        sparseCols = ipsAllocArray<int32_t>(cols);
        inDenseList = ipsAllocArray<int32_t>(cols);
        ipsFreeArray(denseFreeMarks);
        denseFreeMarks = ipsAllocArray<int32_t>(cols);
        if (!denseColPos || !denseCols || !sparseCols || !inDenseList || !denseFreeMarks) return -2;
        std::fill_n(inDenseList, cols, 0);
        std::fill_n(denseFreeMarks, cols, 0);
        int32_t marked = 0;
        auto toDense = [&](int32_t j) { addToPartition(j, counts[size_t(j)], true, cols); };
        auto toSparse = [&](int32_t j) { addToPartition(j, counts[size_t(j)], false, cols); };
        const int32_t freeEnd = std::min(nfree, cols);
        for (int32_t j = 0; j < freeEnd; ++j) {
            toDense(j);
            if (select && select[j]) {
                denseFreeMarks[j] = 1;
                ++marked;
            }
        }
        auto place = [&](int32_t j) {
            if (select && select[j])
                toDense(j);
            else if (denseThreshold > 0 && counts[size_t(j)] >= denseThreshold && cols * prop > numDenseCols)
                toDense(j);
            else
                toSparse(j);
        };
        if (select) {
            for (int32_t j = freeEnd; j < cols; ++j) place(j);
        } else {
            for (int32_t j : desc)
                if (j >= freeEnd) place(j);
        }
        *propOut = cols > 0 ? double(numDenseCols) / cols : 0.0;
        *freePropOut = cols > 0 ? double(marked) / cols : 0.0;
        if (numDenseCols < 1) releasePartition();
        return 0;
    });
}

void TvxIpsModelLinear::addToPartition(int32_t j, int32_t count, bool dense, int32_t cols) {
    if (dense) {
        denseColPos[j] = numDenseCols;
        denseCols[numDenseCols++] = j;
        denseEntries += count;
    } else {
        denseColPos[j] = numSparseCols - cols;
        sparseCols[numSparseCols++] = j;
        sparseEntries += count;
    }
    inDenseList[j] = dense ? 1 : 0;
}

int TvxIpsModelLinear::partitionDenseColumns(TvxIpsContext* ctx, const int32_t* select) {
    double prop = 0.0, freeProp = 0.0;
    return partitionColumns(ctx, matrix, matrixTranspose, &prop, &freeProp, 1, select);
}

int TvxIpsModelLinear::setDenseColumnsFromFlags(TvxIpsContext*, const int32_t* flags) {
    int64_t sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += flags[j];
    if (sum == 0) {
        releasePartition();
        return 0;
    }
    numDenseCols = denseEntries = numSparseCols = sparseEntries = 0;
    for (int32_t** a : {&denseColPos, &denseCols, &sparseCols, &inDenseList})
        if (!*a && !(*a = ipsAllocArray<int32_t>(n))) return -2;
    for (int32_t j = 0; j < n; ++j) {
        int32_t count = 0;
        if (matrix && matrix->orientation == 1 && matrix->cols > j) {
            count = matrix->starts[j + 1] - matrix->starts[j];
        } else if (matrix && matrix->orientation != 1) {
            for (int32_t p = 0; p < usedEntries(matrix); ++p) count += matrix->indices[p] == j ? 1 : 0;
        }
        addToPartition(j, count, flags[j] != 0, n);
    }
    return 0;
}

}  // namespace Tarvo

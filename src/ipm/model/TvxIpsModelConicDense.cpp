// The conic model's dense-column examination ("second exam"), its singleton detection and
// the sign patterns of the cone reflections that the conic normal equations read.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr int32_t kModelCategory = 16;
// A singleton entry of at most this magnitude cannot be scaled to 1.
constexpr double kSingletonTolerance = 1e-11;

[[noreturn]] void denseFault(int line, int code = -1) { ipsFatal(kTvxIpsModelConicUnit, line, code); }

int32_t readInt(TvxIpsContext* ctx, const char* name, int32_t fallback) {
    int32_t v = fallback;
    ctx->params->getInteger(name, v);
    return v;
}

int32_t columnCount(const TvxMatCmp& a, int32_t j) { return a.starts[j + 1] - a.starts[j]; }

}  // namespace

int TvxIpsModelConic::countDenseGroups(TvxIpsContext*, const TvxMatCmp& A, int32_t* countOut, int32_t* counts,
                                       int32_t* maxOut, int32_t threshold, int32_t* numGroupsOut) const {
    for (int32_t j = 0; j < n; ++j) counts[j] = columnCount(A, j);
    // Rows of a cone: a stamp per row marks the ones counted for the current cone.
    std::vector<int32_t> stamp(size_t(std::max(m, 1)), -1);
    int32_t group = n;
    auto coneRows = [&](int32_t first, int32_t size) {
        int32_t rows = 0;
        for (int32_t j = first; j < first + size; ++j)
            for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p) {
                const int32_t r = A.indices[p];
                if (stamp[size_t(r)] == group) continue;
                stamp[size_t(r)] = group;
                ++rows;
            }
        counts[group++] = rows;
    };
    for (int32_t i = 0; i < quadConeCount; ++i) coneRows(quadConeFirst[i], quadConeSizes[i]);
    for (int32_t i = 0; i < rotConeCount; ++i) coneRows(rotConeFirst[i], rotConeSizes[i]);
    for (int32_t g = 0; g < group; ++g) {
        if (counts[g] > threshold) ++*countOut;
        *maxOut = std::max(*maxOut, counts[g]);
    }
    *numGroupsOut = group;
    return 0;
}

int TvxIpsModelConic::partitionDenseColumns(TvxIpsContext* ctx, const int32_t*) {
    if (!matrix || sdpConeCount > 0) return 0;
    double proportion = 0.0;
    return examineDenseColumns(ctx, *matrix, 0, &proportion);
}

int TvxIpsModelConic::examineDenseColumns(TvxIpsContext* ctx, const TvxMatCmp& A, int32_t mode, double* propOut) {
    return ipsStatusOf([&]() -> int {
        double tol = 3.0;
        ctx->params->getNumber("Ips/Model/Model/DenseColumnTol", tol);
        const int32_t quadRule = readInt(ctx, "Ips/Model/LinSysSpd/QuadDenseCol", 1);
        const int32_t roQuadRule = readInt(ctx, "Ips/Model/LinSysSpd/RoQuadDenseCol", 2);
        TvxMessenger* msg = ctx->messenger;
        if (mode == 0 && holder && holder->approach == kLinSysSid) {
            if (msg)
                msg->printf(kModelCategory, 3, "Dense columns detected (%4.2f%%). Use SID (Bunch-Kaufman) approach.\n",
                            100.0 * *propOut);
            if (ctx->solver && ctx->solver->linSysHolder) ctx->solver->linSysHolder->approach = kLinSysSid;
            denseFault(__LINE__);
        }
        const int32_t threshold = std::max<int32_t>(1, int32_t(std::floor(m * getDenseColumnRatio(m))));
        const int32_t target = int32_t(std::floor(std::min(100.0, m / 10.0)));
        std::vector<int32_t> counts(size_t(2) * std::max(n, 1), 0);
        int32_t above = 0, largest = 0, groups = 0;
        if (const int code = countDenseGroups(ctx, A, &above, counts.data(), &largest, threshold, &groups))
            denseFault(__LINE__, code);
        if (above == 0) return 0;
        std::vector<int32_t> order(static_cast<size_t>(groups), 0);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return counts[size_t(a)] > counts[size_t(b)]; });
        const int32_t K = std::min({target, groups - 1, above});
        int32_t dense = 0, level = -1;
        for (int32_t j = 0; j < K; ++j) {
            const double s0 = counts[size_t(order[size_t(j)])], s1 = counts[size_t(order[size_t(j) + 1])];
            if (s0 > s1 * tol) {
                level = int32_t(s0);
                dense = j + 1;
                break;
            }
        }
        *propOut = n > 0 ? double(dense) / n : 0.0;
        if (msg)
            msg->printf(kModelCategory, 5, "Dense column handling (second exam): num_de_cols <%d>, target_nonzero <%d>.\n",
                        dense, level);
        if (mode != 0) return 0;
        if (dense == 0) {
            if (msg) msg->printf(kModelCategory, 5, "Dense column handling: Passed.\n");
            return 0;
        }

        // The partition: a group is dense when its count reaches the level.
        for (int32_t** p : {&denseColPos, &denseCols, &sparseCols, &inDenseList, &denseConeMark}) {
            ipsFreeArray(*p);
            *p = ipsAllocArray<int32_t>(std::max(n, 1));
            if (!*p) return -2;
        }
        std::fill_n(inDenseList, n, 0);
        std::fill_n(denseConeMark, n, 0);
        numDenseCols = numSparseCols = 0;
        const int32_t* quadCount = counts.data() + n;
        const int32_t* rotCount = quadCount + quadConeCount;
        int32_t denseQuad = 0, denseRot = 0;
        auto markCone = [&](int32_t first, int32_t size) { std::fill_n(denseConeMark + first, size, 1); };
        for (int32_t i = 0; i < quadConeCount; ++i)
            if (quadCount[i] >= level) markCone(quadConeFirst[i], quadConeSizes[i]), ++denseQuad;
        for (int32_t i = 0; i < rotConeCount; ++i)
            if (rotCount[i] >= level) markCone(rotConeFirst[i], rotConeSizes[i]), ++denseRot;
        int32_t denseInQuad = 0, denseInRot = 0, denseInSdp = 0;
        auto place = [&](int32_t j, bool isDense, int32_t* tally) {
            if (isDense) {
                denseColPos[j] = numDenseCols;
                denseCols[numDenseCols++] = j;
                inDenseList[j] = 1;
                if (tally) ++*tally;
            } else {
                denseColPos[j] = numSparseCols - n;
                sparseCols[numSparseCols++] = j;
                inDenseList[j] = 0;
            }
        };
        auto countOf = [&](int32_t j) { return counts[size_t(j)]; };
        for (int32_t j = 0; j < numLinear; ++j) place(j, countOf(j) >= level, nullptr);
        for (int32_t i = 0; i < quadConeCount; ++i) {
            const int32_t h = quadConeFirst[i];
            bool headDense = false;
            if (countOf(h) > 0) {
                switch (quadRule) {
                    case 0:
                    case 1: headDense = countOf(h) >= level; break;
                    case 2: headDense = countOf(h) >= level || quadCount[i] >= level; break;
                    default: denseFault(__LINE__);
                }
            }
            place(h, headDense, &denseInQuad);
            for (int32_t j = h + 1; j < h + quadConeSizes[i]; ++j) place(j, countOf(j) >= level, &denseInQuad);
        }
        for (int32_t i = 0; i < rotConeCount; ++i) {
            const int32_t h = rotConeFirst[i];
            const int32_t c1 = countOf(h), c2 = countOf(h + 1);
            bool headsDense = false;
            if (c1 >= 1 && c2 >= 1) {
                switch (roQuadRule) {
                    case 0:
                    case 1: headsDense = c1 >= level || c2 >= level; break;
                    case 2: headsDense = c1 >= level || c2 >= level || rotCount[i] >= level; break;
                    default: denseFault(__LINE__);
                }
            }
            place(h, headsDense, &denseInRot);
            place(h + 1, headsDense, &denseInRot);
            for (int32_t j = h + 2; j < h + rotConeSizes[i]; ++j) place(j, countOf(j) >= level, &denseInRot);
        }
        for (int32_t i = 0; i < sdpConeCount; ++i)
            for (int32_t j = sdpConeFirst[i]; j < sdpConeFirst[i] + sdpConeSizes[i]; ++j)
                place(j, countOf(j) >= level, &denseInSdp);
        ipsFreeArray(denseColumnMark);
        denseColumnMark = ipsAllocArray<int32_t>(std::max(n, 1));
        if (!denseColumnMark) return -2;
        std::copy_n(inDenseList, n, denseColumnMark);
        if (msg) {
            auto line = [&](const char* name, int32_t value) {
                msg->printf(kModelCategory, 4, "%-20s: %d\n", name, value);
            };
            line("Dense column found", numDenseCols);
            line(" - Linear", numDenseCols - denseInQuad - denseInRot - denseInSdp);
            line(" - Quad", denseInQuad);
            line(" - Ro-quad", denseInRot);
            line(" - Semi-definite", denseInSdp);
            line("Dense cones found", denseQuad + denseRot + sdpConeCount);
            line(" - Quad", denseQuad);
            line(" - Ro-quad", denseRot);
            line(" - Semi-definite", sdpConeCount);
            line(" - Target dense cols", K);
            msg->printf(kModelCategory, 4, "%-20s: %g\n", " - Tolerance", tol);
        }
        denseEntries = sparseEntries = 0;
        for (int32_t j = 0; j < n; ++j) (inDenseList[j] ? denseEntries : sparseEntries) += columnCount(A, j);
        return 0;
    });
}

int TvxIpsModelConic::detectSingletons(TvxIpsContext* ctx) {
    if (sdpConeCount > 0) return 0;
    for (int32_t** p : {&singletonMark, &singletonMap}) {
        ipsFreeArray(*p);
        *p = ipsAllocArray<int32_t>(std::max(n, 1));
        if (!*p) return -2;
    }
    ipsFreeArray(singletonRowMark);
    singletonRowMark = ipsAllocArray<int32_t>(std::max(m, 1));
    if (!singletonRowMark) return -2;
    std::fill_n(singletonMark, n, 0);
    std::fill_n(singletonRowMark, m, 0);
    singletonCount = 0;
    negScaledRows.clear();
    const int32_t mode = readInt(ctx, "Ips/Model/TvxIpsModelConic/DetectSingleton", 2);
    for (int32_t j = 0; j < n; ++j) singletonMap[j] = j - n;
    if (mode == 0 || !matrix || !matrixTranspose) return 0;
    clearCachedNorms();
    const TvxMatCmp& A = *matrix;
    TvxMatCmp& At = *matrixTranspose;
    // Column p alone in its row, with an entry that can be scaled to 1.
    auto passes = [&](int32_t p) {
        if (columnCount(A, p) != 1) return false;
        const int32_t r = A.indices[A.starts[p]];
        return At.starts[r + 1] - At.starts[r] == 1 && std::fabs(A.values[A.starts[p]]) > kSingletonTolerance;
    };
    int32_t inQuad = 0, inRot = 0;
    auto take = [&](int32_t p, int32_t* tally) {
        if (!passes(p)) return;
        const int32_t r = A.indices[A.starts[p]];
        singletonMark[p] = 1;
        singletonRowMark[r] = 1;
        singletonMap[p] = p;
        ++singletonCount;
        ++*tally;
        const double v = A.values[A.starts[p]];
        if (v == 1.0) return;
        A.values[A.starts[p]] = 1.0;
        At.values[At.starts[r]] = 1.0;
        b[r] /= v;
        rowScales.emplace_back(r, v);
        if (v < 0.0) negScaledRows.push_back(r);
    };
    auto dense = [&](int32_t j) { return inDenseList && inDenseList[j] == 1; };
    for (int32_t i = 0; i < quadConeCount; ++i)
        for (int32_t j = quadConeFirst[i]; j < quadConeFirst[i] + quadConeSizes[i]; ++j)
            if (!dense(j)) take(j, &inQuad);
    for (int32_t i = 0; i < rotConeCount; ++i) {
        const int32_t h = rotConeFirst[i];
        const bool h1 = passes(h), h2 = passes(h + 1);
        const bool denseCone = denseConeMark && denseConeMark[h] == 1;
        const int32_t from = denseCone || (mode == 1 && h1 != h2) ? h + 2 : h;
        for (int32_t j = from; j < h + rotConeSizes[i]; ++j)
            if (!dense(j)) take(j, &inRot);
    }
    if (singletonCount > 0 && ctx->messenger) {
        ctx->messenger->printf(kModelCategory, 4, "%-20s: %d\n", "Singletons found", singletonCount);
        ctx->messenger->printf(kModelCategory, 4, "%-20s: %d\n", " - In quad cone", inQuad);
        ctx->messenger->printf(kModelCategory, 4, "%-20s: %d\n", " - In ro-quad cone", inRot);
    }
    return 0;
}

void TvxIpsModelConic::quadConeSigns(int32_t k, double* out, int32_t filter) const {
    const int32_t first = quadConeFirst[k];
    int32_t w = 0;
    for (int32_t j = first; j < first + quadConeSizes[k]; ++j)
        if (!isVarFiltered(j, filter)) out[w++] = j == first ? 1.0 : -1.0;
}

void TvxIpsModelConic::roQuadConeSigns(int32_t k, double* out, int32_t filter) const {
    const int32_t first = rotConeFirst[k];
    int32_t w = 0;
    for (int32_t j = first; j < first + rotConeSizes[k]; ++j)
        if (!isVarFiltered(j, filter)) out[w++] = j < first + 2 ? 1.0 : -1.0;
}

void TvxIpsModelConic::dropSingletonColumns(const double* in, double* out) const {
    if (singletonCount == 0 || !singletonMark) {
        if (in != out) std::copy(in, in + n, out);
        return;
    }
    int32_t w = 0;
    for (int32_t j = 0; j < n; ++j)
        if (!singletonMark[j]) out[w++] = in[j];
}

}  // namespace Tarvo

// The conic model: the linear model plus one cone record per column (linear, quadratic
// cone, rotated quadratic cone, semidefinite block entry). The linear transformations act on
// the linear columns only; the variable order puts the linear columns first and then the
// cones, grouped by kind, and records where every cone starts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {
namespace {

constexpr int32_t kModelCategory = 16;
constexpr int32_t kConeLineLevel = 4;
constexpr ColumnCone kLinearRecord{ConeKind::None, -1, 3, 3};

[[noreturn]] void conicFault(int line) { ipsFatal(kTvxIpsModelConicUnit, line, -1); }

int32_t markOf(const int32_t* marks, int32_t j) { return marks && marks[j] ? 1 : 0; }

// The cones of one kind: their identifiers ascending (the cone number is the place in the
// list), sizes and next free places.
struct ConeGroup {
    std::vector<int32_t> ids;

    int32_t numberOf(int32_t id) const {
        return int32_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    }
};

int32_t sumOf(const int32_t* values, int32_t count) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += values[i];
    return int32_t(sum);
}

}  // namespace

int createIpsModelConic(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind) {
    TvxIpsModelConic* model = nullptr;
    const int code = createObject(&model, holder, clockKind);
    *out = model;
    return code;
}

int TvxIpsModelConic::isVarFiltered(int32_t j, int32_t k) const {
    const int32_t s = markOf(singletonMark, j), c = markOf(denseConeMark, j), d = markOf(denseColumnMark, j);
    switch (k) {
        case 0: return 0;
        case 1: return s || c;
        case 2: return s || !c;
        case 3: return !s;
        case 4: return s || d;
        case 5: return s || !d;
        case 6: return s;
        case 7: return !s;
        default: ipsFatal(kTvxIpsModelConicUnit, __LINE__, -1);
    }
}

int32_t TvxIpsModelConic::countMembers(int32_t first, int32_t size, int32_t k) const {
    if (k == 0) return size;
    int32_t kept = 0;
    for (int32_t j = first; j < first + size; ++j) kept += isVarFiltered(j, k) ? 0 : 1;
    return kept;
}

int32_t TvxIpsModelConic::quadConeSize(int32_t i, int32_t k) const {
    return countMembers(quadConeFirst[i], quadConeSizes[i], k);
}

int32_t TvxIpsModelConic::roQuadConeSize(int32_t i, int32_t k) const {
    return countMembers(rotConeFirst[i], rotConeSizes[i], k);
}

void TvxIpsModelConic::setLinearMarks() {
    for (int32_t j = 0; j < n; ++j) isLinear[j] = cones[j].kind == ConeKind::None ? 1 : 0;
}

int TvxIpsModelConic::extendRecords(int32_t from) {
    if (n <= from) return 0;
    if (ipsGrowArray(cones, n) != 0 || ipsGrowArray(isLinear, n) != 0) return -2;
    for (int32_t j = from; j < n; ++j) {
        cones[j] = kLinearRecord;
        isLinear[j] = 1;
    }
    return 0;
}

void TvxIpsModelConic::releaseCones() {
    ipsFreeArray(cones);
    ipsFreeArray(isLinear);
    numLinear = 0;
    for (int32_t** p : {&quadConeFirst, &quadConeSizes, &rotConeFirst, &rotConeSizes, &sdpConeFirst, &sdpConeSizes})
        ipsFreeArray(*p);
    quadConeCount = rotConeCount = sdpConeCount = 0;
    orthantEnd = 0;
    ipsFreeArray(coneFreeCols);
    numConeFreeCols = numConeHeadsAdded = 0;
    for (int32_t** p : {&singletonMark, &denseConeMark, &denseColumnMark, &singletonRowMark, &singletonMap})
        ipsFreeArray(*p);
    singletonCount = 0;
    negScaledRows.clear();
}

int TvxIpsModelConic::load(TvxIpsContext* ctx, const TvxIpsModelDataLinear* data) {
    releaseCones();
    if (const int code = TvxIpsModelLinear::load(ctx, data)) return code;
    if (n == 0) return 0;
    cones = ipsAllocArray<ColumnCone>(n);
    isLinear = ipsAllocArray<int32_t>(n);
    if (!cones || !isLinear) return -2;
    const auto* conic = dynamic_cast<const TvxIpsModelDataConic*>(data);
    if (conic && conic->coneRecords())
        std::copy_n(conic->coneRecords(), n, cones);
    else
        std::fill_n(cones, n, kLinearRecord);
    setLinearMarks();
    // Records that would place columns outside their cone, or leave holes, stop the load.
    return validateCones();
}

int TvxIpsModelConic::validateCones() const {
    // Members and heads per kind and identifier (arrays as long as the largest identifier).
    int32_t largest = -1;
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& c = cones[j];
        if (c.kind == ConeKind::None) continue;
        if (c.kind < ConeKind::Quadratic || c.kind > ConeKind::SymMatEntry) return -1;
        if (c.coneIndex < 0 || c.coneIndex >= n) return -1;
        largest = std::max(largest, c.coneIndex);
    }
    if (largest < 0) return 0;
    std::vector<std::vector<int32_t>> members(3, std::vector<int32_t>(size_t(largest) + 1, 0));
    std::vector<std::vector<int32_t>> heads(2, std::vector<int32_t>(size_t(largest) + 1, 0));
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& c = cones[j];
        if (c.kind == ConeKind::None) continue;
        ++members[size_t(c.kind - 1)][size_t(c.coneIndex)];
        if (c.kind != ConeKind::SymMatEntry && c.position == 0) ++heads[size_t(c.kind - 1)][size_t(c.coneIndex)];
    }
    for (size_t id = 0; id <= size_t(largest); ++id) {
        if (members[0][id] > 0 && heads[0][id] != 1) return -1;
        if (members[1][id] > 0 && (heads[1][id] != 2 || members[1][id] < 2)) return -1;
    }
    // Every semidefinite block: d² entries whose (row, column) pairs lie below d, once each
    // (one bit per place of the block).
    std::vector<std::vector<bool>> taken(size_t(largest) + 1);
    std::vector<int64_t> order(size_t(largest) + 1, 0);
    for (size_t id = 0; id <= size_t(largest); ++id) {
        const int64_t size = members[2][id];
        if (size == 0) continue;
        const int64_t d = int64_t(std::llround(std::sqrt(double(size))));
        if (d * d != size) return -1;
        order[id] = d;
        taken[id].assign(size_t(size), false);
    }
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& c = cones[j];
        if (c.kind != ConeKind::SymMatEntry) continue;
        const int64_t d = order[size_t(c.coneIndex)];
        if (c.position < 0 || c.position2 < 0 || c.position >= d || c.position2 >= d) return -1;
        const size_t place = size_t(c.position * d + c.position2);
        if (taken[size_t(c.coneIndex)][place]) return -1;
        taken[size_t(c.coneIndex)][place] = true;
    }
    return 0;
}

int TvxIpsModelConic::placeFreeVarsInCone(TvxIpsContext* ctx, int32_t) {
    if (n == 0) return 0;
    int32_t freeCount = 0;
    for (int32_t j = 0; j < n; ++j)
        if (isLinear[j] && ctx->classifyBounds(colLower[j], colUpper[j]) == kBoundFree) ++freeCount;
    if (freeCount == 0) return 0;
    const int32_t mode = holder ? holder->freeMode : -1;
    if (mode == 0) return 0;
    if (mode != ConeKind::Quadratic && mode != ConeKind::RotatedQuadratic) conicFault(__LINE__);
    int32_t id = -1;
    for (int32_t j = 0; j < n; ++j)
        if (cones[j].kind == ConeKind::Quadratic || cones[j].kind == ConeKind::RotatedQuadratic)
            id = std::max(id, cones[j].coneIndex);
    ++id;
    ipsFreeArray(coneFreeCols);
    coneFreeCols = ipsAllocArray<int32_t>(freeCount);
    if (!coneFreeCols) return -2;
    numConeFreeCols = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!isLinear[j] || ctx->classifyBounds(colLower[j], colUpper[j]) != kBoundFree) continue;
        cones[j] = ColumnCone{mode, id, 1, cones[j].position2};
        coneFreeCols[numConeFreeCols++] = j;
    }
    // The cone's heads: one for a quadratic cone, two for a rotated one (the first fixed at 1).
    const int32_t heads = mode == ConeKind::Quadratic ? 1 : 2, nOld = n, nNew = n + heads;
    if (ipsGrowArray(colLower, nNew) != 0 || ipsGrowArray(colUpper, nNew) != 0 || ipsGrowArray(c, nNew) != 0 ||
        ipsGrowArray(cones, nNew) != 0 || ipsGrowArray(isLinear, nNew) != 0)
        return -2;
    if (denseFreeMarks && ipsGrowArray(denseFreeMarks, nNew) != 0) return -2;
    if (primalPoint && ipsGrowArray(primalPoint, nNew) != 0) return -2;
    for (int32_t j = nOld; j < nNew; ++j) {
        colLower[j] = 0.0;
        colUpper[j] = ctx->infinity;
        c[j] = 0.0;
        cones[j] = ColumnCone{mode, id, 0, 0};
        if (denseFreeMarks) denseFreeMarks[j] = 0;
        if (primalPoint) primalPoint[j] = 0.0;
    }
    if (mode == ConeKind::RotatedQuadratic) colLower[nOld] = colUpper[nOld] = 1.0;
    if (matrix) {
        const int code = matrix->resize(m, nNew, matrix->nnz);
        if (code != 0) return code;
    }
    n = nNew;
    setLinearMarks();
    clearLinearNorms();
    numConeHeadsAdded = heads;
    if (ctx->messenger) {
        ctx->messenger->printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", "Free variables found", freeCount);
        ctx->messenger->printf(kModelCategory, kConeLineLevel, "%-20s: %d\n",
                               heads == 1 ? " - Added quad cones" : " - Added ro-quad cones", heads);
    }
    return 0;
}

int TvxIpsModelConic::moveBoundsToRows(TvxIpsContext* ctx, const int32_t*) {
    if (n == 0) return 0;
    std::vector<int32_t> flags(isLinear, isLinear + n);
    const double inf = ctx->infinity;
    const bool hasEntries = matrix && matrix->cols > 0 && matrix->starts[matrix->cols] > 0;
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& cone = cones[j];
        switch (cone.kind) {
            case ConeKind::None:
            case ConeKind::SymMatEntry: break;
            case ConeKind::Quadratic:
                if (cone.position == 0 && hasEntries && colLower[j] <= ctx->zeroTolerance && colLower[j] > -inf)
                    colLower[j] = -inf;
                break;
            case ConeKind::RotatedQuadratic:
                if (cone.position == 0 && colLower[j] <= 0.0 && colLower[j] > -inf) colLower[j] = -inf;
                break;
            default: conicFault(__LINE__);
        }
    }
    return TvxIpsModelLinear::moveBoundsToRows(ctx, flags.data());
}

int TvxIpsModelConic::moveUpperBoundsToRows(TvxIpsContext* ctx) {
    const int32_t before = n;
    if (const int code = TvxIpsModelLinear::moveUpperBoundsToRows(ctx)) return code;
    return extendRecords(before);
}

int TvxIpsModelConic::makeEqualityForm(TvxIpsContext* ctx) {
    const int32_t before = n;
    if (const int code = TvxIpsModelLinear::makeEqualityForm(ctx)) return code;
    return extendRecords(before);
}

int TvxIpsModelConic::splitFreeVariables(TvxIpsContext* ctx, const int32_t*) {
    const int32_t before = n;
    if (const int code = TvxIpsModelLinear::splitFreeVariables(ctx, isLinear)) return code;
    // The negative parts are the appended columns, each linear.
    return extendRecords(before);
}

int TvxIpsModelConic::applyPseudoBounds(TvxIpsContext* ctx, const int32_t*) {
    return TvxIpsModelLinear::applyPseudoBounds(ctx, isLinear);
}

int TvxIpsModelConic::makeStandardForm(TvxIpsContext* ctx, const int32_t*) {
    return TvxIpsModelLinear::makeStandardForm(ctx, isLinear);
}

int TvxIpsModelConic::checkData(TvxIpsContext* ctx) {
    const int code = TvxIpsModelLinear::checkData(ctx);
    if (code != 0 || !ctx->messenger) return code;
    TvxMessenger& out = *ctx->messenger;
    out.printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", " - Quad", quadConeCount);
    out.printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", "   + Quad vars", sumOf(quadConeSizes, quadConeCount));
    out.printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", " - Ro-quad", rotConeCount);
    out.printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", "   + Ro-quad vars", sumOf(rotConeSizes, rotConeCount));
    out.printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", " - Semi-definite", sdpConeCount);
    out.printf(kModelCategory, kConeLineLevel, "%-20s: %d\n", "   + Semi-def. vars", sumOf(sdpConeSizes, sdpConeCount));
    return 0;
}

int TvxIpsModelConic::release(TvxIpsContext* ctx) {
    releaseCones();
    return TvxIpsModelLinear::release(ctx);
}

int TvxIpsModelConic::releaseData(TvxIpsContext* ctx) {
    releaseCones();
    return TvxIpsModelLinear::releaseData(ctx);
}

int TvxIpsModelConic::computeVariableOrder(TvxIpsContext* ctx) {
    // The cones of each kind, numbered by ascending identifier.
    ConeGroup groups[3];
    numLinear = 0;
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& cone = cones[j];
        if (cone.kind == ConeKind::None) {
            ++numLinear;
            continue;
        }
        if (cone.kind < ConeKind::Quadratic || cone.kind > ConeKind::SymMatEntry) conicFault(__LINE__);
        if (cone.coneIndex < 0 || cone.coneIndex >= n) return -1;
        // A cone's members mostly come one after another: a run adds its identifier once.
        std::vector<int32_t>& ids = groups[cone.kind - 1].ids;
        if (ids.empty() || ids.back() != cone.coneIndex) ids.push_back(cone.coneIndex);
    }
    for (ConeGroup& g : groups) {
        std::sort(g.ids.begin(), g.ids.end());
        g.ids.erase(std::unique(g.ids.begin(), g.ids.end()), g.ids.end());
    }
    int32_t** firsts[3] = {&quadConeFirst, &rotConeFirst, &sdpConeFirst};
    int32_t** sizes[3] = {&quadConeSizes, &rotConeSizes, &sdpConeSizes};
    int32_t* counts[3] = {&quadConeCount, &rotConeCount, &sdpConeCount};
    for (int32_t g = 0; g < 3; ++g) {
        ipsFreeArray(*firsts[g]);
        ipsFreeArray(*sizes[g]);
        *counts[g] = int32_t(groups[g].ids.size());
        if (*counts[g] == 0) continue;
        *firsts[g] = ipsAllocArray<int32_t>(*counts[g]);
        *sizes[g] = ipsAllocArray<int32_t>(*counts[g]);
        if (!*firsts[g] || !*sizes[g]) return -2;
        std::fill_n(*sizes[g], *counts[g], 0);
        std::fill_n(*firsts[g], *counts[g], 0);
    }
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& cone = cones[j];
        if (cone.kind == ConeKind::None) continue;
        ++(*sizes[cone.kind - 1])[groups[cone.kind - 1].numberOf(cone.coneIndex)];
    }

    // Where each group starts, and the next free place of every cone's heads and members.
    int32_t next[3] = {0, nfree, nfree + nlo};
    int32_t place = nfree + nlo + nub;
    std::vector<int32_t> headNext[2], memberNext[2];
    for (int32_t g = 0; g < 3; ++g)
        for (int32_t i = 0; i < *counts[g]; ++i) {
            (*firsts[g])[i] = place;
            place += (*sizes[g])[i];
        }
    if (place != n) return -1;
    for (int32_t g = 0; g < 2; ++g) {
        const int32_t heads = g == 0 ? 1 : 2;
        for (int32_t i = 0; i < *counts[g]; ++i) {
            headNext[g].push_back((*firsts[g])[i]);
            memberNext[g].push_back((*firsts[g])[i] + heads);
        }
    }
    std::fill_n(columnOrder, n, -1);
    bool identity = true;
    for (int32_t j = 0; j < n; ++j) {
        const ColumnCone& cone = cones[j];
        int32_t p = -1;
        if (cone.kind == ConeKind::None) {
            const int32_t group = orderGroup(ctx, j);
            if (group < 0) return -1;
            p = next[group]++;
        } else if (cone.kind != ConeKind::SymMatEntry) {
            const int32_t g = cone.kind - 1, i = groups[g].numberOf(cone.coneIndex);
            const int32_t end = (*firsts[g])[i] + (*sizes[g])[i];
            p = cone.position == 0 ? headNext[g][size_t(i)]++ : memberNext[g][size_t(i)]++;
            if (p >= end) return -1;
        } else {
            const int32_t i = groups[2].numberOf(cone.coneIndex);
            const int32_t size = sdpConeSizes[i];
            const int32_t d = int32_t(std::sqrt(double(size)));
            if (int64_t(d) * d != size && ctx->messenger)
                ctx->messenger->printf(kMsgModel, 4, "dim_cone=%d size_cone_semidefinite_[mapped_cone_idx]=%d\n", d,
                                       size);
            const int64_t offset = int64_t(d) * cone.position + cone.position2;
            if (cone.position < 0 || cone.position2 < 0 || cone.position >= d || cone.position2 >= d ||
                offset >= size)
                return -1;
            p = sdpConeFirst[i] + int32_t(offset);
        }
        if (p < 0 || p >= n || columnOrder[p] >= 0) return -1;
        columnOrder[p] = j;
        identity = identity && p == j;
    }
    if (next[0] != nfree || next[1] != nfree + nlo || next[2] != nfree + nlo + nub) return -1;
    orthantEnd = nfree + nlo + nub;
    if (identity) {
        ipsFreeArray(columnPermutation);
        ipsFreeArray(columnOrder);
        return 0;
    }
    for (int32_t p = 0; p < n; ++p) columnPermutation[columnOrder[p]] = p;
    // The records follow their columns.
    permuteInPlace(cones, columnOrder, n);
    setLinearMarks();
    return 0;
}

void TvxIpsModelConic::computeIterateLengths(TvxIpsContext* ctx) {
    TvxIpsModelLinear::computeIterateLengths(ctx);
    int32_t p = nfree + nlo + nub;
    orthantEnd = p;
    const std::pair<int32_t*, const int32_t*> groups[3] = {
        {quadConeFirst, quadConeSizes}, {rotConeFirst, rotConeSizes}, {sdpConeFirst, sdpConeSizes}};
    const int32_t counts[3] = {quadConeCount, rotConeCount, sdpConeCount};
    for (int32_t g = 0; g < 3; ++g)
        for (int32_t i = 0; i < counts[g]; ++i) {
            groups[g].first[i] = p;
            p += groups[g].second[i];
        }
}

double getDenseColumnRatio(int32_t dimension) {
    if (dimension <= 500) return 0.75;
    if (dimension <= 1000) return 0.5;
    if (dimension <= 2000) return 0.1;
    if (dimension <= 10000) return 0.05;
    if (dimension <= 20000) return 0.01;
    if (dimension <= 100000) return 0.002;
    if (dimension <= 1000000) return 0.001;
    return 0.0005;
}

}  // namespace Tarvo

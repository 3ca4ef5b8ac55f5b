#include "ipm/model/TvxIpsLinSysSpdConic.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "core/ThreadChoice.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsIterateInfoConic.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

using spd::fault;

namespace {

constexpr double kCodeScale = 1e13;
constexpr int kBadPositionCode = -9005;
// Filters of the cone members: 4 kept in the sparse part (no singleton, no dense column),
// 5 a dense column (no singleton), 6 every member that is no singleton.
constexpr int32_t kKept = 4, kDenseMember = 5, kNoSingleton = 6;

TvxIpsModelConic& conicModel(TvxIpsContext* ctx) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    if (model->kind != kIpsModelConic) fault(__LINE__);
    return *static_cast<TvxIpsModelConic*>(model);
}

int32_t mark(const int32_t* marks, int32_t j) { return marks && marks[j] ? 1 : 0; }

// One cone of either kind, in the order the conic parts walk them (quadratic, then rotated).
struct Cone {
    int32_t index;  // within its kind
    int32_t first, size;
    bool rotated;
};

std::vector<Cone> conesOf(const TvxIpsModelConic& model) {
    std::vector<Cone> cones;
    for (int32_t i = 0; i < model.quadConeCount; ++i)
        cones.push_back({i, model.quadConeFirst[i], model.quadConeSizes[i], false});
    for (int32_t i = 0; i < model.rotConeCount; ++i)
        cones.push_back({i, model.rotConeFirst[i], model.rotConeSizes[i], true});
    return cones;
}

bool isDenseCone(const TvxIpsModelConic& model, const Cone& c) {
    for (int32_t j = c.first; j < c.first + c.size; ++j)
        if (mark(model.denseConeMark, j)) return true;
    return false;
}

bool hasSingleton(const TvxIpsModelConic& model, const Cone& c) {
    for (int32_t j = c.first; j < c.first + c.size; ++j)
        if (mark(model.singletonMark, j)) return true;
    return false;
}

// A rotated cone with exactly one singleton column in its leading pair.
bool splitsLeadingPair(const TvxIpsModelConic& model, const Cone& c) {
    return c.rotated && mark(model.singletonMark, c.first) + mark(model.singletonMark, c.first + 1) == 1;
}

// The sign pattern of a cone over the members its filter keeps, packed.
std::vector<double> signsOf(const TvxIpsModelConic& model, const Cone& c, int32_t filter) {
    std::vector<double> s(size_t(std::max(c.size, 1)));
    if (c.rotated)
        model.roQuadConeSigns(c.index, s.data(), filter);
    else
        model.quadConeSigns(c.index, s.data(), filter);
    s.resize(size_t(c.rotated ? model.roQuadConeSize(c.index, filter) : model.quadConeSize(c.index, filter)));
    return s;
}

int32_t columnLength(const TvxMatCmp& a, int32_t j) { return a.starts[j + 1] - a.starts[j]; }

// The QuadDenseCol split of a dense quadratic cone: its kept head (sign +1) with a column of
// A goes to the dense columns on its own.
bool splitsQuadHead(const TvxIpsLinSysSpd& sys, const TvxIpsModelConic& model, const TvxMatCmp& a, const Cone& c) {
    if (c.rotated || sys.quadDenseCol != 1 || !mark(model.denseConeMark, c.first)) return false;
    const std::vector<double> s = signsOf(model, c, kKept);
    return !s.empty() && s[0] == 1.0 && !model.isVarFiltered(c.first, kKept) && columnLength(a, c.first) > 0;
}

// The RoQuadDenseCol split of a dense rotated cone: its two kept heads (signs +1), both with a
// column of A.
bool splitsRotatedHeads(const TvxIpsLinSysSpd& sys, const TvxIpsModelConic& model, const TvxMatCmp& a, const Cone& c) {
    if (!c.rotated || sys.roQuadDenseCol != 1 || !mark(model.denseConeMark, c.first)) return false;
    const std::vector<double> s = signsOf(model, c, kKept);
    return s.size() >= 2 && s[0] == 1.0 && s[1] == 1.0 && columnLength(a, c.first) > 0 && columnLength(a, c.first + 1) > 0;
}

// The sorted rows touched by the columns of a cone's members that are no singleton columns.
std::vector<int32_t> coneRows(const TvxIpsModelConic& model, const TvxMatCmp& a, const Cone& c) {
    std::unordered_set<int32_t> rows;
    for (int32_t j = c.first; j < c.first + c.size; ++j) {
        if (mark(model.singletonMark, j)) continue;
        rows.insert(a.indices + a.starts[j], a.indices + a.starts[j + 1]);
    }
    std::vector<int32_t> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TvxMatCmp* emptyMatrix(TvxIpsContext* ctx, int32_t rows, int32_t cols, int32_t nnz) {
    TvxMatCmp* out = nullptr;
    const int code = createMatCmp(&out, rows, cols, nnz, ctx->matrixOwner, 1);
    if (code != 0) fault(__LINE__, code);
    return out;
}

// DiagD (15) and then ConeW (20) of the current iterate: 0 with *status 10002 when both
// computed; a request's code; or 0 with the status of the information that did not compute.
int iterateScaling(TvxIpsContext* ctx, TvxIpsIterateInfoDiagD** diag, TvxIpsIterateInfoConeW** coneW,
                   int32_t* status) {
    TvxIpsIterate* it = spd::currentIterate(ctx);
    *status = kIpsStatusNormal;
    int code = it->getInfoAs(kInfoDiagD, diag, ctx, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    return it->getInfoAs(kInfoConeW, coneW, ctx, status);
}

void checked(int code, int line) {
    if (code != 0) fault(line, code);
}

// Appends a column whose slot i holds the position code of base + i.
void appendCodedColumn(TvxMatCmp& target, const std::vector<int32_t>& rows, int64_t base) {
    std::vector<double> codes(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) codes[i] = conicPositionCode(base + int64_t(i));
    checked(target.appendMajorVector(int32_t(rows.size()), rows.data(), codes.data()), __LINE__);
}

// Drops the rows the map marks -1 from a matrix by columns (and, for the square normal
// matrix, the same columns, which are empty), renumbering the others; entries keep their
// order.
void restrictRows(TvxMatCmp& a, const std::vector<int32_t>& rowMap, int32_t kept, bool square) {
    if (!a.starts) {
        a.rows = kept;
        if (square) a.cols = kept;
        return;
    }
    int32_t put = 0, col = 0;
    const int32_t cols = a.cols;
    for (int32_t j = 0; j < cols; ++j) {
        const int32_t begin = a.starts[j], end = a.starts[j + 1];
        if (square && !rowMap.empty() && rowMap[size_t(j)] < 0) continue;
        a.starts[col] = put;
        for (int32_t p = begin; p < end; ++p) {
            const int32_t r = rowMap.empty() ? a.indices[p] : rowMap[size_t(a.indices[p])];
            if (r < 0) continue;
            a.indices[put] = r;
            a.values[put] = a.values[p];
            ++put;
        }
        ++col;
    }
    if (square && rowMap.empty()) col = kept;
    a.starts[col] = put;
    a.rows = kept;
    if (square) a.cols = kept;
}

}  // namespace

SpdConicParts::~SpdConicParts() {
    for (TvxMatCmp** m : {&sparseProduct, &coneVectors, &coneVectorsT, &coneProduct, &coneColumns})
        destroyAndFreeObject(m);
}

double conicPositionCode(int64_t p) { return double(p) / kCodeScale; }

int64_t conicPositionOf(double code) {
    const double scaled = code * kCodeScale;
    const int64_t p = std::llround(scaled);
    return conicPositionCode(p) == code ? p : -1;
}

int64_t coneVectorCapacity(int32_t quadCones, int32_t rotCones, int32_t rows) {
    const double c0 = 1.1 * double(quadCones + 2 * int64_t(rotCones)) * double(rows);
    if (c0 <= 10000.0) return 10000;
    if (c0 >= 250000.0) return 250000;
    return int64_t(c0);
}

bool conicHasConeSingletons(const TvxIpsModelConic& model) {
    if (!model.singletonMark || model.singletonCount == 0) return false;
    for (const Cone& c : conesOf(model))
        if (hasSingleton(model, c)) return true;
    return false;
}

// ---- Set-up -------------------------------------------------------------------------------------

namespace {
constexpr int32_t kConicPcgIterLimit = 5;  // the declared default of "Ips/Model/LinSysSpd/PcgIterLimit"
}  // namespace

int spdConicSetup(TvxIpsLinSysSpd& sys, TvxIpsContext* ctx) {
    TvxIpsModelConic& model = conicModel(ctx);
    const int32_t m = model.m, n = model.n;
    if (m == 0) return 0;
    if (model.nfree > 0 && sys.approach == kLinSysSpd) return -1;
    // The solve slot always asks a conic direction for its PCG refinement: it is what brings
    // the direct solve, whose cone blocks lose accuracy near the cone boundaries, back to the
    // operator. A limit of 0 (the driver's setting for every model) would make the request
    // void, so the conic system takes the declared default then.
    if (sys.pcgIterLimit == 0) sys.pcgIterLimit = kConicPcgIterLimit;
    return ipsStatusOf([&]() -> int {
        delete sys.conic;
        sys.conic = new SpdConicParts();
        SpdConicParts& parts = *sys.conic;
        const TvxMatCmp& A = *model.matrix;
        const TvxMatCmp& rows = *sys.matrixRows(&model);
        const std::vector<Cone> cones = conesOf(model);

        // Split of the variables; pi exchanges the leading pair of rotated cones whose two
        // heads are both kept.
        std::vector<int32_t>& sv = parts.sparseVars;
        std::vector<int32_t>& dv = parts.denseVars;
        std::vector<int32_t> pi;
        for (int32_t j = 0; j < model.numLinear; ++j) {
            if (mark(model.denseColumnMark, j)) {
                dv.push_back(j);
            } else {
                pi.push_back(int32_t(sv.size()));
                sv.push_back(j);
            }
        }
        auto addMembers = [&](bool rotated, int32_t filter, bool sparse) {
            for (const Cone& c : cones) {
                if (c.rotated != rotated) continue;
                const int32_t before = int32_t(sv.size());
                for (int32_t j = c.first; j < c.first + c.size; ++j) {
                    if (model.isVarFiltered(j, filter)) continue;
                    if (!sparse) {
                        dv.push_back(j);
                        continue;
                    }
                    pi.push_back(int32_t(sv.size()));
                    sv.push_back(j);
                }
                if (sparse && rotated && c.size >= 2 && !model.isVarFiltered(c.first, kKept) &&
                    !model.isVarFiltered(c.first + 1, kKept))
                    std::swap(pi[size_t(before)], pi[size_t(before) + 1]);
            }
        };
        addMembers(false, kKept, true);
        addMembers(false, kDenseMember, false);
        addMembers(true, kKept, true);
        addMembers(true, kDenseMember, false);
        const int32_t ns = int32_t(sv.size()), nd = int32_t(dv.size());
        bool identity = true;
        for (int32_t k = 0; k < ns; ++k) identity = identity && pi[size_t(k)] == k;

        spd::WorkInts work(ctx, std::max({n, m, 1}));
        auto entriesOf = [&](const std::vector<int32_t>& list) {
            int64_t total = 0;
            for (int32_t j : list) total += columnLength(A, j);
            return int32_t(total);
        };
        checked(sys.denseColumns->resize(m, 0, 0), __LINE__);
        if (ns > 0) {
            checked(sys.sparseCols->resize(m, ns, entriesOf(sv)), __LINE__);
            checked(sys.sparseColsT->resize(ns, m, entriesOf(sv)), __LINE__);
            checked(A.selectMajor(*sys.sparseCols, sv.data()), __LINE__);
            checked(rows.selectMinor(*sys.sparseColsT, sv.data(), work.data()), __LINE__);
            if (!identity) checked(sys.sparseCols->permuteMajor(pi.data(), work.data()), __LINE__);
        }
        if (nd > 0) {
            checked(sys.denseColumns->resize(m, nd, entriesOf(dv)), __LINE__);
            checked(A.selectMajor(*sys.denseColumns, dv.data()), __LINE__);
        }

        // Cone vectors of the cones without dense members.
        int32_t q = 0, r = 0;
        for (const Cone& c : cones) {
            if (isDenseCone(model, c)) continue;
            (c.rotated ? r : q) += 1;
        }
        int64_t capacity = coneVectorCapacity(model.quadConeCount, model.rotConeCount, m);
        const int32_t columnRoom = q + 2 * r;
        parts.coneVectors = emptyMatrix(ctx, m, columnRoom, int32_t(capacity));
        // Without a sparse cone there is no column and no start array to begin.
        if (columnRoom > 0) parts.coneVectors->starts[0] = 0;
        int64_t p = 0;
        int32_t col = 0;
        auto reserve = [&](int64_t more) {
            // The capacity grows before any slot past it is written.
            if (p + more <= capacity) return;
            capacity = int64_t(1.1 * double(p + more));
            checked(parts.coneVectors->resize(m, columnRoom, int32_t(capacity)), __LINE__);
        };
        auto appendWithCodes = [&](const std::vector<int32_t>& R, int64_t codeBase) {
            reserve(int64_t(R.size()));
            TvxMatCmp& cv = *parts.coneVectors;
            cv.starts[col] = int32_t(p);
            for (size_t i = 0; i < R.size(); ++i) {
                cv.indices[p + int64_t(i)] = R[i];
                cv.values[p + int64_t(i)] = conicPositionCode(codeBase + int64_t(i));
            }
            p += int64_t(R.size());
            cv.starts[++col] = int32_t(p);
        };
        for (const Cone& c : cones) {
            if (isDenseCone(model, c)) continue;
            const std::vector<int32_t> R = coneRows(model, A, c);
            if (splitsLeadingPair(model, c)) {
                const int64_t first = p, size = int64_t(R.size());
                reserve(2 * size);
                appendWithCodes(R, first + size);
                appendWithCodes(R, first);
            } else {
                appendWithCodes(R, p);
            }
        }
        const int32_t kc = col;
        checked(parts.coneVectors->resize(m, kc, int32_t(p)), __LINE__);
        for (int64_t e = 0; e < p; ++e)
            if (conicPositionOf(conicPositionCode(e)) != e) return kBadPositionCode;
        if (kc > 0) {
            parts.coneWeights.assign(size_t(kc), 0.0);
            checked(parts.coneVectors->transpose(&parts.coneVectorsT, 1), __LINE__);
        }

        // Dense cones: their rank-one columns, kept apart.
        parts.coneColumns = emptyMatrix(ctx, m, 0, 0);
        int64_t d = 0;
        for (const Cone& c : cones) {
            if (!isDenseCone(model, c)) continue;
            const std::vector<int32_t> R = coneRows(model, A, c);
            appendCodedColumn(*parts.coneColumns, R, d);
            d += int64_t(R.size());
        }
        if (parts.coneColumns->cols > 0) {
            parts.coneColumnWeights.assign(size_t(parts.coneColumns->cols), 0.0);
            parts.coneColumnStart = sys.denseColumns->cols;
            const TvxMatCmp& cc = *parts.coneColumns;
            for (int32_t j = 0; j < cc.cols; ++j)
                checked(sys.denseColumns->appendMajorVector(columnLength(cc, j), cc.indices + cc.starts[j],
                                                            cc.values + cc.starts[j]),
                        __LINE__);
        }

        // Symbolic products and the pattern of the normal matrix (on the solver's threads;
        // the caller's thread counts come back afterwards, so that the steps after the
        // set-up keep the one thread the run gives them).
        const BlasThreadGuard threads(spd::solverThreads(ctx));
        checked(createEmptyMatCmp(&parts.sparseProduct, ctx->matrixOwner), __LINE__);
        checked(createEmptyMatCmp(&parts.coneProduct, ctx->matrixOwner), __LINE__);
        spd::Work ones(ctx, m, PoolVector::kOnes);
        std::vector<double> accumulate(size_t(m), 0.0);
        if (sys.sparseCols->cols > 0)
            sys.sparseCols->multiplyADAt(sys.sparseColsT, *parts.sparseProduct, accumulate.data(), ones.data(), nullptr,
                                         0, nullptr, nullptr);
        if (kc > 0) {
            std::fill(accumulate.begin(), accumulate.end(), 0.0);
            parts.coneVectors->multiplyADAt(parts.coneVectorsT, *parts.coneProduct, accumulate.data(), ones.data(),
                                            nullptr, 0, nullptr, nullptr);
        }
        if (sys.sparseCols->cols == 0 && kc == 0) return -1;
        std::vector<int32_t> mask(size_t(m), 1);
        for (int32_t i = 0; i < m; ++i)
            if (mark(model.singletonRowMark, i)) mask[size_t(i)] = 0;
        parts.sparseProduct->unionPattern(*parts.coneProduct, *sys.normalMatrix, mask.data());

        // Position maps.
        if (sys.sparseCols->cols > 0) {
            parts.sparseProductPos.assign(size_t(std::max(parts.sparseProduct->nnz, 1)), 0);
            parts.sparseProduct->mapPatternInto(*sys.normalMatrix, parts.sparseProductPos.data());
        }
        if (kc > 0) {
            const TvxMatCmp& t = *parts.coneVectorsT;
            const int32_t entries = t.cols > 0 ? t.starts[t.cols] : 0;
            parts.coneVectorsTMap.assign(size_t(std::max(entries, 1)), 0);
            for (int32_t e = 0; e < entries; ++e) {
                const int64_t pos = conicPositionOf(t.values[e]);
                if (pos < 0) return kBadPositionCode;
                parts.coneVectorsTMap[size_t(e)] = int32_t(pos);
            }
            parts.coneProductPos.assign(size_t(std::max(parts.coneProduct->nnz, 1)), 0);
            parts.coneProduct->mapPatternInto(*sys.normalMatrix, parts.coneProductPos.data());
        }

        // The heads of dense cones split off (QuadDenseCol / RoQuadDenseCol 1).
        auto appendColumnOfA = [&](int32_t j) {
            checked(sys.denseColumns->appendMajorVector(columnLength(A, j), A.indices + A.starts[j], A.values + A.starts[j]),
                    __LINE__);
        };
        for (const Cone& c : cones)
            if (splitsQuadHead(sys, model, A, c)) appendColumnOfA(c.first);
        for (const Cone& c : cones)
            if (splitsRotatedHeads(sys, model, A, c)) appendColumnOfA(c.first), appendColumnOfA(c.first + 1);

        // The rows only singleton columns touch leave the system.
        const TvxMatCmp& N = *sys.normalMatrix;
        std::vector<int32_t> rowMap(size_t(N.cols), -1);
        int32_t kept = 0;
        bool identityMap = true;
        for (int32_t i = 0; i < N.cols; ++i) {
            if (N.starts[i + 1] > N.starts[i]) {
                rowMap[size_t(i)] = kept;
                identityMap = identityMap && kept == i;
                ++kept;
            } else if (!mark(model.singletonRowMark, i)) {
                return -1;
            }
        }
        parts.keptRows = kept;
        parts.fullRows = m;
        if (kept < N.cols) {
            if (identityMap) rowMap.clear();
            restrictRows(*sys.normalMatrix, rowMap, kept, true);
            restrictRows(*sys.denseColumns, rowMap, kept, false);
            parts.rowMap = std::move(rowMap);
        }
        return 0;
    });
}

// ---- Forming --------------------------------------------------------------------------------------

namespace {

// Some member of the cone that starts at `first` carries the mark.
bool coneCarries(const int32_t* marks, int32_t first, int32_t size) {
    if (!marks) return false;
    for (int32_t j = first; j < first + size; ++j)
        if (marks[j]) return true;
    return false;
}

// What one thread of a cone loop works in.
struct ConeThread {
    double* x;         // accumulator, m entries, zero between cones
    int32_t* members;  // the retained members of the current cone
    double* u;         // r gathered at them
    double* signs;
    double* v;         // signs ∘ u
};

// One cone as a loop body takes it: the thread's work, the cone's first member and size,
// whether it has dense members, the filter that retains its members (2 for a dense cone,
// else 1; either keeps the members that are no singleton columns) and their count, listed
// in the thread's member list.
struct ConeAtHand {
    ConeThread t;
    int32_t s, size;
    bool dense;
    int32_t filter, w;
};

ConeAtHand coneAtHand(const ConeColumnArgs& a, int32_t first, int32_t size) {
    const int t = omp_get_thread_num();
    ConeAtHand c{{a.accumulator[t], a.index[t], a.gatherU[t], a.gatherS[t], a.product[t]}, first, size, false, 1, 0};
    c.dense = coneCarries(a.model->denseConeMark, first, size);
    c.filter = c.dense ? 2 : 1;
    for (int32_t j = first; j < first + size; ++j)
        if (!a.model->isVarFiltered(j, c.filter)) c.t.members[c.w++] = j;
    return c;
}

// x += s A_j.
void addColumn(const TvxMatCmp& A, int32_t j, double s, double* x) {
    const int32_t p0 = A.starts[j];
    sparseAxpy(A.starts[j + 1] - p0, s, A.values + p0, A.indices + p0, x);
}

// v = signs ∘ u over w entries, its first two entries exchanged when asked; returns v·u.
double signedSquare(ConeThread& t, int32_t w, bool exchange) {
    vecMul(w, t.signs, t.u, t.v);
    if (exchange) std::swap(t.v[0], t.v[1]);
    double D = 0.0;
    for (int32_t i = 0; i < w; ++i) D += t.v[i] * t.u[i];
    return D;
}

// The cone's column `col` (of the dense cones' columns or of the cone vectors) takes x at its
// rows and the weight; x is cleared at those rows again.
void storeColumn(const ConeColumnArgs& a, bool dense, int32_t col, double weight, double* x) {
    TvxMatCmp& target = dense ? *a.parts->coneColumns : *a.parts->coneVectors;
    const int32_t p0 = target.starts[col], length = target.starts[col + 1] - p0;
    sparseGather(length, x, target.values + p0, target.indices + p0);
    sparseScatter(length, a.zeros, target.indices + p0, x);
    (dense ? a.parts->coneColumnWeights : a.parts->coneWeights)[size_t(col)] = weight;
}

bool coneSkipped(const ConeColumnArgs& a) {
    int32_t failed = 0;
#pragma omp atomic read
    failed = *a.status;
    return failed != 0 || (a.stop && *a.stop == 1);
}

// body(k, cone) for the cones of one kind, handed out dynamically in chunks of 64 among the
// threads of the region; a cone that starts after a failure or a stop is skipped.
template <class Body>
void forEachCone(const ConeColumnArgs& a, int32_t count, const int32_t* firsts, const int32_t* sizes, Body body) {
#pragma omp for schedule(dynamic, 64)
    for (int32_t k = 0; k < count; ++k) {
        if (coneSkipped(a)) continue;
        ConeAtHand c = coneAtHand(a, firsts[k], sizes[k]);
        body(k, c);
    }
}

}  // namespace

void formQuadConeColumns(const ConeColumnArgs& a) {
    const TvxIpsModelConic& model = *a.model;
    const TvxMatCmp& A = *a.A;
    const double* r = a.r;
    forEachCone(a, model.quadConeCount, model.quadConeFirst, model.quadConeSizes, [&](int32_t k, ConeAtHand& c) {
        ConeThread& t = c.t;
        const int32_t s = c.s, w = c.w;
        double weight = 2.0 * a.g[s];
        if (coneCarries(model.singletonMark, s, c.size)) {
            vecPackIndexed(w, r, t.members, t.u);
            for (int32_t i = 0; i < w; ++i) t.signs[i] = t.members[i] == s ? 1.0 : -1.0;
            weight = -2.0 * a.g[s] / (1.0 - 2.0 * signedSquare(t, w, false));
        }
        for (int32_t i = 0; i < w; ++i) {
            const int32_t j = t.members[i];
            addColumn(A, j, j == s ? r[s] : -r[j], t.x);
        }
        storeColumn(a, c.dense, a.slot[k], weight, t.x);
    });
}

void formRoQuadConeColumns(const ConeColumnArgs& a) {
    const TvxIpsModelConic& model = *a.model;
    const TvxMatCmp& A = *a.A;
    const double* r = a.r;
    const int32_t* single = model.singletonMark;
    forEachCone(a, model.rotConeCount, model.rotConeFirst, model.rotConeSizes, [&](int32_t k, ConeAtHand& c) {
        ConeThread& t = c.t;
        const int32_t s = c.s, w = c.w;
        const bool dense = c.dense;
        const int32_t col = a.slot[k];
        const bool anySingleton = coneCarries(single, s, c.size);
        const int32_t leadingSingletons = mark(single, s) + mark(single, s + 1);
        // The leading pair enters exchanged when both of it are retained.
        const bool exchange = leadingSingletons == 0;
        double weight = 2.0 * a.g[s];
        if (anySingleton && leadingSingletons == 1) {
            // Two columns with one weight: the tail, and the retained member of the pair.
            vecPackIndexed(w, r, t.members, t.u);
            weight = -a.g[s] / t.u[0];
            for (int32_t i = 1; i < w; ++i) addColumn(A, t.members[i], r[t.members[i]], t.x);
            storeColumn(a, dense, col, weight, t.x);
            addColumn(A, t.members[0], 1.0, t.x);
            storeColumn(a, dense, col + 1, weight, t.x);
            return;
        }
        if (anySingleton) {
            vecPackIndexed(w, r, t.members, t.u);
            model.roQuadConeSigns(k, t.signs, c.filter);
            weight = -2.0 * a.g[s] / (1.0 - 2.0 * signedSquare(t, w, exchange));
        }
        for (int32_t i = 0; i < w; ++i) {
            const int32_t j = t.members[i];
            double coefficient = -r[j];
            if (exchange && j == s) coefficient = r[s + 1];
            if (exchange && j == s + 1) coefficient = r[s];
            addColumn(A, j, coefficient, t.x);
        }
        storeColumn(a, dense, col, weight, t.x);
    });
}

namespace {

// The weights Ds of the sparse product, in the order of the sparse variables: invDiag on the
// linear ones, -d times the sign pattern on the kept members of a cone (the heads of split
// dense cones turned, the sign-free form of a rotated cone with one singleton in its leading
// pair). signs: n doubles of work.
void sparseWeights(const TvxIpsLinSysSpd& sys, const TvxIpsModelConic& model, const double* invDiag, const double* w,
                   double* D, double* signs) {
    const TvxMatCmp& A = *model.matrix;
    const std::vector<int32_t>& sv = sys.conic->sparseVars;
    int32_t k = 0;
    for (; k < int32_t(sv.size()) && sv[size_t(k)] < model.numLinear; ++k) D[k] = invDiag[sv[size_t(k)]];
    for (int32_t i = 0; i < model.quadConeCount; ++i) {
        const int32_t kept = model.quadConeSize(i, kKept);
        if (kept == 0) continue;
        model.quadConeSigns(i, signs, kKept);
        const int32_t H = k, head = sv[size_t(H)];
        if (mark(model.denseConeMark, head) && signs[0] == 1.0 && sys.quadDenseCol == 1 && columnLength(A, head) > 0)
            signs[0] = -1.0;
        const double d = invDiag[head];
        for (int32_t e = 0; e < kept; ++e) D[k++] = -d * signs[e];
    }
    for (int32_t i = 0; i < model.rotConeCount; ++i) {
        const int32_t kept = model.roQuadConeSize(i, kKept);
        if (kept == 0) continue;
        model.roQuadConeSigns(i, signs, kKept);
        const int32_t H = k, head = sv[size_t(H)], first = model.rotConeFirst[i];
        if (mark(model.denseConeMark, head) && kept >= 2 && signs[0] == 1.0 && signs[1] == 1.0 &&
            sys.roQuadDenseCol == 1 && columnLength(A, first) > 0 && columnLength(A, first + 1) > 0)
            signs[0] = signs[1] = -1.0;
        const double d = invDiag[head];
        const bool oneLeading = mark(model.singletonMark, first) + mark(model.singletonMark, first + 1) == 1;
        if (oneLeading && coneCarries(model.singletonMark, first, model.rotConeSizes[i])) {
            // The kept members in order, the kept one of the leading pair first.
            double tail = 0.0;
            for (int32_t e = 1; e < kept; ++e) tail += w[sv[size_t(H + e)]] * w[sv[size_t(H + e)]];
            const double x0 = w[head];
            D[k++] = d * (1.0 + 2.0 * tail) / (2.0 * x0 * x0);
            for (int32_t e = 1; e < kept; ++e) D[k++] = d;
        } else {
            for (int32_t e = 0; e < kept; ++e) D[k++] = -d * signs[e];
        }
    }
}

// Per-thread work of the cone loops, from the pool: T accumulators of m doubles, member
// lists of n ints and three n-double buffers (a cone's packed members fit n), behind aligned
// pointer arrays.
struct ConeLoopWork {
    spd::Work doubles;
    spd::WorkInts ints;
    AlignedArray<double*> accumulator, gatherU, gatherS, product;
    AlignedArray<int32_t*> index;

    ConeLoopWork(TvxIpsContext* ctx, int32_t T, int32_t m, int32_t n)
        : doubles(ctx, std::max<int64_t>(1, int64_t(T) * (int64_t(m) + 3 * int64_t(n)))),
          ints(ctx, std::max<int64_t>(1, int64_t(T) * n)),
          accumulator(pointers<double>(T)),
          gatherU(pointers<double>(T)),
          gatherS(pointers<double>(T)),
          product(pointers<double>(T)),
          index(pointers<int32_t>(T)) {
        for (int32_t t = 0; t < T; ++t) {
            double* base = doubles.data() + int64_t(t) * (int64_t(m) + 3 * int64_t(n));
            accumulator[t] = base;
            gatherU[t] = base + m;
            gatherS[t] = base + m + n;
            product[t] = base + m + 2 * int64_t(n);
            index[t] = ints.data() + int64_t(t) * n;
        }
    }
    void clearAccumulators(int32_t T, int32_t m) {
        for (int32_t t = 0; t < T; ++t) std::fill_n(accumulator[t], m, 0.0);
    }

private:
    template <class T>
    static AlignedArray<T*> pointers(int32_t count) {
        return allocArrayOrFail<T*>(std::max(count, 1), "src/Ips/Model/TvxIpsLinSysSpd", __LINE__);
    }
};

// Runs a cone loop body on T threads (alone on the calling thread for T = 1), the maths
// library on one thread inside; the caller's thread counts come back afterwards.
void runConeLoop(void (*body)(const ConeColumnArgs&), const ConeColumnArgs& args, int32_t T) {
    const BlasThreadGuard outer(T);
    if (T > 1) {
#pragma omp parallel num_threads(T)
        {
            const BlasThreadGuard inner(1);
            body(args);
        }
    } else {
        const BlasThreadGuard inner(1);
        body(args);
    }
}

// The cone columns and their weights (the quadratic loop, then the rotated one), and the
// transposed cone vectors refreshed through their map. -1 for a dense rotated cone with one
// singleton in its leading pair, found before any rotated cone is computed.
int formConeColumns(TvxIpsContext* ctx, SpdConicParts& parts, const TvxIpsModelConic& model, const double* invDiag,
                    const double* w, int32_t T) {
    const int32_t m = model.m, n = model.n;
    std::fill(parts.coneWeights.begin(), parts.coneWeights.end(), 0.0);
    std::fill(parts.coneColumnWeights.begin(), parts.coneColumnWeights.end(), 0.0);
    spd::WorkInts slots(ctx, std::max(n, 1));
    ConeLoopWork work(ctx, T, m, n);
    spd::Work zeros(ctx, m, PoolVector::kZeros);
    int32_t shared = 0;
    ConeColumnArgs args{slots.data(), &shared,       nullptr, w,         invDiag, &model, model.matrix, work.index.get(),
                        zeros.data(), work.gatherU.get(), work.gatherS.get(), work.product.get(), work.accumulator.get(),
                        m,            &parts};
    // The cone-to-column map: a cone with dense members takes the next column of the dense
    // cones' columns, any other the next cone vector (two for a rotated cone with one
    // singleton in its leading pair).
    int32_t nextVector = 0, nextColumn = 0;
    for (int32_t k = 0; k < model.quadConeCount; ++k) {
        const bool dense = coneCarries(model.denseConeMark, model.quadConeFirst[k], model.quadConeSizes[k]);
        slots.data()[k] = dense ? nextColumn++ : nextVector++;
    }
    work.clearAccumulators(T, m);
    runConeLoop(formQuadConeColumns, args, T);
    for (int32_t k = 0; k < model.rotConeCount; ++k) {
        const int32_t s = model.rotConeFirst[k], size = model.rotConeSizes[k];
        const bool split = coneCarries(model.singletonMark, s, size) &&
                           mark(model.singletonMark, s) + mark(model.singletonMark, s + 1) == 1;
        if (coneCarries(model.denseConeMark, s, size)) {
            if (split) return -1;
            slots.data()[k] = nextColumn++;
        } else {
            slots.data()[k] = nextVector;
            nextVector += split ? 2 : 1;
        }
    }
    work.clearAccumulators(T, m);
    runConeLoop(formRoQuadConeColumns, args, T);
    if (shared != 0) return shared;
    if (parts.coneVectorsT) {
        TvxMatCmp& t = *parts.coneVectorsT;
        const int32_t entries = t.cols > 0 ? t.starts[t.cols] : 0;
        for (int32_t e = 0; e < entries; ++e) t.values[e] = parts.coneVectors->values[parts.coneVectorsTMap[size_t(e)]];
    }
    return 0;
}

// product = factor diag(weights) factorᵀ (lower triangle, into its fixed pattern) on T
// threads, added into the normal matrix through the position map.
void addConicProduct(TvxIpsContext* ctx, TvxMatCmp& normal, const TvxMatCmp& factor, const TvxMatCmp& factorT,
                     TvxMatCmp& product, const double* weights, const std::vector<int32_t>& positions, int32_t T) {
    if (product.nnz == 0 || factor.cols == 0) return;
    const int32_t m = factor.rows;
    const int64_t cols = std::max(factor.cols, 1);
    const int64_t perThread = int64_t(m) + 2 * cols;
    spd::Work block(ctx, std::max<int64_t>(1, T * perThread)), zeros(ctx, m, PoolVector::kZeros);
    AlignedArray<double*> work = allocArrayOrFail<double*>(T, "src/Ips/Model/TvxIpsLinSysSpd", __LINE__);
    AlignedArray<double*> scattered = allocArrayOrFail<double*>(T, "src/Ips/Model/TvxIpsLinSysSpd", __LINE__);
    AlignedArray<double*> compact = allocArrayOrFail<double*>(T, "src/Ips/Model/TvxIpsLinSysSpd", __LINE__);
    for (int32_t t = 0; t < T; ++t) {
        double* base = block.data() + t * perThread;
        work[t] = base;
        scattered[t] = base + m;
        compact[t] = base + m + cols;
    }
    factor.multiplyADAtNumeric(&factorT, product, weights, zeros.data(), work.get(), scattered.get(), compact.get(), T,
                               nullptr, nullptr);
    const int32_t entries = product.cols > 0 ? product.starts[product.cols] : 0;
    for (int32_t e = 0; e < entries; ++e) normal.values[positions[size_t(e)]] += product.values[e];
}

}  // namespace

int spdConicForm(TvxIpsLinSysSpd& sys, TvxIpsContext* ctx, int32_t* status) {
    return spdConicFormThreads(sys, ctx, 0, status);
}

int spdConicFormThreads(TvxIpsLinSysSpd& sys, TvxIpsContext* ctx, int32_t threads, int32_t* status) {
    TvxIpsModelConic& model = conicModel(ctx);
    const int32_t m = model.m, n = model.n;
    if (m == 0) return 0;
    if (model.nfree > 0 && sys.approach == kLinSysSpd) return -1;
    if (!sys.conic) return -1;
    SpdConicParts& parts = *sys.conic;
    TvxIpsIterateInfoDiagD* diag = nullptr;
    TvxIpsIterateInfoConeW* coneW = nullptr;
    if (const int code = iterateScaling(ctx, &diag, &coneW, status); code != 0) return code;
    if (*status != kIpsStatusNormal) return -1;
    return ipsStatusOf([&]() -> int {
        const double* invDiag = diag->diagInv;
        const double* w = coneW->scalingVec();
        TvxMatCmp& normal = *sys.normalMatrix;
        spd::Work Ds(ctx, std::max(n, 1)), signs(ctx, std::max(n, 1));
        sparseWeights(sys, model, invDiag, w, Ds.data(), signs.data());
        std::fill_n(normal.values, normal.cols > 0 ? normal.starts[normal.cols] : 0, 0.0);

        // Threads from the work: the entries of the cone columns for the cone loops, those
        // of the products and their factors for the products. The forming opens an
        // iteration's parallel steps, so the run's team is chosen here again, as the linear
        // forming does.
        const TvxMatCmp& A = *model.matrix;
        const double coneWork = double(A.starts[n] - A.starts[model.numLinear]) + double(n - model.numLinear);
        const double productWork = double(parts.sparseProduct->nnz) + double(sys.sparseCols->nnz) +
                                   double(parts.coneProduct->nnz) + double(parts.coneVectors->nnz);
        const int32_t available = spd::solverThreads(ctx);
        if (TvxIpsBase* run = ctx->solver; run && threads <= 0) {
            const double most = std::max(coneWork, productWork);
            run->teamWanted = std::max(run->teamWanted, threadsForWork(most, spd::kProductWorkPerThread, available));
            run->teamThreads = teamForLoad(run->teamWanted);
        }
        auto team = [&](double work) {
            return threads > 0 ? threads
                               : teamThreadsFor(work, spd::kProductWorkPerThread, available, spd::runTeam(ctx));
        };

        if (parts.coneVectors->cols > 0 || parts.coneColumns->cols > 0) {
            const int code = formConeColumns(ctx, parts, model, invDiag, w, team(coneWork));
            if (code != 0) return code;
        }
        const int32_t T = team(productWork);
        addConicProduct(ctx, normal, *sys.sparseCols, *sys.sparseColsT, *parts.sparseProduct, Ds.data(),
                        parts.sparseProductPos, T);
        if (parts.coneVectors->cols > 0)
            addConicProduct(ctx, normal, *parts.coneVectors, *parts.coneVectorsT, *parts.coneProduct,
                            parts.coneWeights.data(), parts.coneProductPos, T);
        return 0;
    });
}

// ---- Inverse primal block -------------------------------------------------------------------------

int spdConicTheta(TvxIpsContext* ctx, double* v) {
    TvxIpsModelConic& model = conicModel(ctx);
    TvxIpsIterateInfoDiagD* diag = nullptr;
    TvxIpsIterateInfoConeW* coneW = nullptr;
    int32_t status = kIpsStatusNormal;
    int code = iterateScaling(ctx, &diag, &coneW, &status);
    if (code != 0) return code;
    if (status != kIpsStatusNormal) return -1;
    code = coneW->applyScaling(ctx, model.n, v, v);
    if (code != 0) return code;
    vecMul(model.n, v, diag->diagInv, v);
    return 0;
}

int spdConicApplyInverseBlock(TvxIpsLinSysSpd&, TvxIpsContext* ctx, const double* in, double* out) {
    TvxIpsModelConic& model = conicModel(ctx);
    const int32_t n = model.n;
    TvxIpsIterateInfoDiagD* diag = nullptr;
    TvxIpsIterateInfoConeW* coneW = nullptr;
    int32_t status = kIpsStatusNormal;
    if (const int code = iterateScaling(ctx, &diag, &coneW, &status); code != 0) return code;
    if (status != kIpsStatusNormal) return status;
    return ipsStatusOf([&]() -> int {
        const double* invDiag = diag->diagInv;
        const double* w = coneW->scalingVec();
        std::copy(in, in + n, out);
        const std::vector<Cone> cones = conesOf(model);
        for (const Cone& c : cones)
            if (hasSingleton(model, c)) std::fill_n(out + c.first, c.size, 0.0);
        checked(coneW->applyScaling(ctx, n, out, out), __LINE__);
        vecMul(n, out, invDiag, out);
        for (const Cone& c : cones) {
            if (!hasSingleton(model, c)) continue;
            std::vector<int32_t> K;
            for (int32_t j = c.first; j < c.first + c.size; ++j)
                if (!mark(model.singletonMark, j)) K.push_back(j);
            if (K.empty()) continue;
            const double d = invDiag[K[0]];
            std::vector<double> sigma = signsOf(model, c, kNoSingleton);
            if (c.rotated && splitsLeadingPair(model, c)) {
                const int32_t f = K[0];
                const double x0 = w[f], p0 = in[f];
                double tail = 0.0, cross = 0.0;
                for (size_t i = 1; i < K.size(); ++i) {
                    tail += w[K[i]] * w[K[i]];
                    cross += w[K[i]] * in[K[i]];
                }
                const double a = (1.0 + 2.0 * tail) / (2.0 * x0 * x0);
                out[f] = d * a * p0 - (d / x0) * cross;
                for (size_t i = 1; i < K.size(); ++i) out[K[i]] = d * in[K[i]] - (d / x0) * w[K[i]] * p0;
                continue;
            }
            const bool exchange =
                c.rotated && !mark(model.singletonMark, c.first) && !mark(model.singletonMark, c.first + 1);
            std::vector<double> v(K.size()), y(K.size());
            for (size_t i = 0; i < K.size(); ++i) v[i] = sigma[i] * w[K[i]];
            if (exchange) std::swap(v[0], v[1]);
            double delta = 0.0, vp = 0.0;
            for (size_t i = 0; i < K.size(); ++i) {
                delta += v[i] * w[K[i]];
                vp += v[i] * in[K[i]];
            }
            const double alpha = 2.0 / (1.0 - 2.0 * delta), beta = alpha * vp;
            for (size_t i = 0; i < K.size(); ++i) y[i] = sigma[i] * (in[K[i]] + beta * w[K[i]]);
            if (exchange) std::swap(y[0], y[1]);
            for (size_t i = 0; i < K.size(); ++i) out[K[i]] = -d * y[i];
        }
        for (int32_t j = 0; j < n; ++j)
            if (mark(model.singletonMark, j)) out[j] = 0.0;
        return 0;
    });
}

// ---- Conic solve -------------------------------------------------------------------------------

int spdConicSolve(TvxIpsLinSysSpd& sys, TvxIpsContext* ctx, int32_t refine, const double* rhs, int32_t nrhs,
                  double* solution, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (nrhs > 1) fault(__LINE__);
    TvxIpsModelConic& model = conicModel(ctx);
    const int32_t n = model.n, m = model.m;
    if (m == 0) return 0;
    if (model.nfree > 0 && sys.approach == kLinSysSpd) return -1;
    return ipsStatusOf([&]() -> int {
        spd::Work s(ctx, std::max(n, 1)), h(ctx, std::max(n, 1)), t(ctx, std::max(n, 1)), v(ctx, std::max(n, 1));
        spd::Work kv(ctx, std::max(n, 1)), pv(ctx, std::max(n, 1));
        spd::Work g(ctx, m), gR(ctx, m), yR(ctx, m), y(ctx, m);
        // The right-hand side is read before the solution is cleared: they may be one array.
        spd::Work copy(ctx, int64_t(n) + m);
        std::copy(rhs, rhs + n + m, copy.data());
        const double* rx = copy.data();
        const double* ry = copy.data() + n;
        TvxIpsIterateInfoDiagD* diag = nullptr;
        TvxIpsIterateInfoConeW* coneW = nullptr;
        int32_t infoStatus = kIpsStatusNormal;
        if (const int code = iterateScaling(ctx, &diag, &coneW, &infoStatus); code != 0) return code;
        if (infoStatus != kIpsStatusNormal) return infoStatus;
        const TvxMatCmp& cols = *model.matrix;
        const TvxMatCmp& rowsA = *sys.matrixRows(&model);
        const int32_t* sCol = model.singletonMark;
        const int32_t* sRow = model.singletonRowMark;
        auto rowOf = [&](int32_t i) { return cols.indices[cols.starts[i]]; };
        auto colOf = [&](int32_t j) { return rowsA.indices[rowsA.starts[j]]; };
        auto applyH = [&](const double* in, double* out) {
            checked(coneW->applySquaredScaling(ctx, n, in, out), __LINE__);
            vecMul(n, out, diag->diag, out);
        };
        std::fill_n(solution, n + m, 0.0);
        std::fill_n(s.data(), n, 0.0);
        for (int32_t i = 0; i < n; ++i)
            if (mark(sCol, i)) s.data()[i] = ry[rowOf(i)];
        applyH(s.data(), h.data());
        std::fill_n(t.data(), n, 0.0);
        for (int32_t i = 0; i < n; ++i)
            if (!mark(sCol, i)) t.data()[i] = rx[i] + h.data()[i];
        double* u = s.data();
        checked(spdConicApplyInverseBlock(sys, ctx, t.data(), u), __LINE__);
        for (int32_t j = 0; j < m; ++j) g.data()[j] = mark(sRow, j) ? 0.0 : ry[j];
        csrMultiply(false, m, n, 1.0, rowsA.values, rowsA.indices, rowsA.starts, u, 1.0, g.data());
        const bool reduced = model.singletonCount > 0 && sRow;
        int32_t kept = 0;
        if (!reduced) {
            std::copy_n(g.data(), m, gR.data());
            kept = m;
        } else {
            for (int32_t j = 0; j < m; ++j)
                if (!mark(sRow, j)) gR.data()[kept++] = g.data()[j];
        }
        // Without kept rows every row is a singleton row: nothing is left to factorise.
        int32_t solveStatus = kept == 0 ? kIpsStatusNormal : kIpsStatusNeutral;
        const int code = kept > 0 ? sys.solveLowRankCorrected(ctx, gR.data(), 1, yR.data(), &solveStatus) : 0;
        if (code != 0) return code;
        if (solveStatus != kIpsStatusNormal) {
            *status = solveStatus;
            return kIpsSolveFailed;
        }
        std::fill_n(y.data(), m, 0.0);
        if (!reduced) {
            std::copy_n(yR.data(), m, y.data());
        } else {
            int32_t at = 0;
            for (int32_t j = 0; j < m; ++j)
                if (!mark(sRow, j)) y.data()[j] = yR.data()[at++];
        }
        std::copy_n(t.data(), n, v.data());
        csrMultiply(false, n, m, 1.0, cols.values, cols.indices, cols.starts, y.data(), -1.0, v.data());
        double* dx = solution;
        double* dy = solution + n;
        checked(spdConicApplyInverseBlock(sys, ctx, v.data(), dx), __LINE__);
        for (int32_t i = 0; i < n; ++i)
            if (mark(sCol, i)) dx[i] = ry[rowOf(i)];
        applyH(dx, kv.data());
        for (int32_t j = 0; j < m; ++j) dy[j] = mark(sRow, j) ? rx[colOf(j)] + kv.data()[colOf(j)] : y.data()[j];
        if (refine != 0) {
            double* b = yR.data();
            std::copy_n(ry, m, b);
            checked(coneW->applyScaling(ctx, n, rx, pv.data()), __LINE__);
            vecMul(n, pv.data(), diag->diagInv, pv.data());
            csrMultiply(false, m, n, 1.0, rowsA.values, rowsA.indices, rowsA.starts, pv.data(), 1.0, b);
            int32_t refineStatus = kIpsStatusNeutral;
            checked(sys.refineDirectionByPcg(ctx, dx, dy, ry, b, &refineStatus), __LINE__);
        }
        (void)kept;
        *status = kIpsStatusNormal;
        return 0;
    });
}

// ---- Low-rank weights -------------------------------------------------------------------------------

void spdConicRefreshConeColumns(TvxIpsLinSysSpd& sys) {
    if (!sys.conic || !sys.conic->coneColumns) return;
    const SpdConicParts& parts = *sys.conic;
    const TvxMatCmp& cc = *parts.coneColumns;
    TvxMatCmp& dc = *sys.denseColumns;
    for (int32_t j = 0; j < cc.cols; ++j) {
        const int32_t col = parts.coneColumnStart + j;
        std::copy(cc.values + cc.starts[j], cc.values + cc.starts[j + 1], dc.values + dc.starts[col]);
    }
}

int spdConicInverseWeights(TvxIpsLinSysSpd& sys, TvxIpsContext* ctx, double* S, int32_t k) {
    TvxIpsModelConic& model = conicModel(ctx);
    if (!sys.conic) return -1;
    SpdConicParts& parts = *sys.conic;
    const TvxMatCmp& A = *model.matrix;
    const std::vector<Cone> cones = conesOf(model);
    TvxIpsIterateInfoDiagD* diagInfo = nullptr;
    TvxIpsIterateInfoConeW* coneW = nullptr;
    int32_t status = kIpsStatusNormal;
    if (const int code = iterateScaling(ctx, &diagInfo, &coneW, &status); code != 0) return code;
    if (status != kIpsStatusNormal) return -1;
    const double* d = diagInfo->diag;
    int32_t h = 0;
    auto at = [&](int32_t row, int32_t col) -> double& { return S[int64_t(col) * k + row]; };
    for (int32_t j = 0; j < model.numLinear; ++j)
        if (mark(model.denseColumnMark, j)) at(h, h) += d[j], ++h;
    for (const Cone& c : cones) {
        const std::vector<double> s = signsOf(model, c, kDenseMember);
        if (s.empty()) continue;
        std::vector<int32_t> members;
        for (int32_t j = c.first; j < c.first + c.size; ++j)
            if (!model.isVarFiltered(j, kDenseMember)) members.push_back(j);
        size_t i = 0;
        if (c.rotated && s.size() >= 2 && s[0] == 1.0 && s[1] == 1.0) {
            at(h + 1, h) -= d[members[0]] / s[0];
            at(h, h + 1) -= d[members[1]] / s[1];
            h += 2;
            i = 2;
        }
        for (; i < members.size(); ++i) at(h, h) -= d[members[i]] / s[i], ++h;
    }
    for (size_t j = 0; j < parts.coneColumnWeights.size(); ++j) at(h, h) += 1.0 / parts.coneColumnWeights[j], ++h;
    for (const Cone& c : cones)
        if (splitsQuadHead(sys, model, A, c)) at(h, h) -= 0.5 * d[c.first], ++h;
    for (const Cone& c : cones) {
        if (!splitsRotatedHeads(sys, model, A, c)) continue;
        at(h, h + 1) -= 0.5 * d[c.first];
        at(h + 1, h) -= 0.5 * d[c.first];
        h += 2;
    }
    return h;
}

}  // namespace Tarvo

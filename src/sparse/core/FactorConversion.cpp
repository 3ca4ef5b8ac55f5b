#include "sparse/core/FactorConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarvo::quarn {

namespace {

double nanAsOne(double x) { return std::isnan(x) ? 1.0 : x; }

// The growth parameters with NaN read as 1.
struct Growth {
    double factor, column;
    uint64_t extra;
    bool applies;
    explicit Growth(const MatrixCommon& common)
        : factor(nanAsOne(common.growFactor)),
          column(nanAsOne(common.columnGrowFactor)),
          extra(common.columnGrowExtra),
          applies(factor >= 1.0 && column >= 1.0 && extra > 0) {}
    // A column length enlarged by the column ratio and extra entries, at most limit.
    uint64_t enlarged(uint64_t length, uint64_t limit) const {
        const double wanted = double(length) * column + double(extra);
        return wanted >= double(limit) ? limit : uint64_t(wanted);
    }
    // A storage capacity enlarged by the storage ratio, at most n(n+1)/2.
    uint64_t capacity(uint64_t total, uint64_t n) const {
        const double most = double(n) * double(n + 1) / 2;
        return uint64_t(std::min(double(total) * factor, most));
    }
};

// Entry access of a simplicial or supernodal value array of kind 1..3.
struct Values {
    int32_t xtype;
    double* x;
    double* z;
    Values(int32_t kind, void* values, double* imag) : xtype(kind), x(static_cast<double*>(values)), z(imag) {}
    double real(int64_t p) const { return xtype == 2 ? x[2 * p] : x[p]; }
    void setDiagonal(int64_t p, double value) const {
        if (xtype == 2) {
            x[2 * p] = value;
            x[2 * p + 1] = 0.0;
        } else {
            x[p] = value;
            if (xtype == 3) z[p] = 0.0;
        }
    }
    void setOne(int64_t p) const { setDiagonal(p, 1.0); }
    void scale(int64_t p, double s) const {
        if (xtype == 2) {
            x[2 * p] *= s;
            x[2 * p + 1] *= s;
        } else {
            x[p] *= s;
            if (xtype == 3) z[p] *= s;
        }
    }
    void divide(int64_t p, double s) const {
        if (xtype == 2) {
            x[2 * p] /= s;
            x[2 * p + 1] /= s;
        } else {
            x[p] /= s;
            if (xtype == 3) z[p] /= s;
        }
    }
    // Copies entry `from` of source into entry `to` of this array.
    void copyFrom(const Values& source, int64_t from, int64_t to) const {
        if (xtype == 2) {
            x[2 * to] = source.x[2 * from];
            x[2 * to + 1] = source.x[2 * from + 1];
        } else {
            x[to] = source.x[from];
            if (xtype == 3) z[to] = source.z[from];
        }
    }
};

enum class Change { None, ToLL, ToLDL };

// Converts one column whose diagonal is at p and which holds len entries. LDL' to LL': a
// pivot d <= 0 leaves the column as it is and records the first such column in minor; else
// the diagonal becomes sqrt(d) and the others are multiplied by it. LL' to LDL': a pivot
// l <= 0 leaves the column; else the diagonal becomes l^2 and the others are divided by l.
void convertColumn(const Values& v, int64_t p, int64_t len, Change change, uint64_t column,
                   uint64_t& minor, uint64_t n) {
    if (change == Change::None || len <= 0) return;
    const double d = v.real(p);
    if (change == Change::ToLL) {
        if (d <= 0) {
            if (minor == n) minor = column;
            return;
        }
        const double s = std::sqrt(d);
        v.setDiagonal(p, s);
        for (int64_t q = p + 1; q < p + len; ++q) v.scale(q, s);
        return;
    }
    if (d <= 0) return;
    v.setDiagonal(p, d * d);
    for (int64_t q = p + 1; q < p + len; ++q) v.divide(q, d);
}

void freeSimplicialArrays(Factor* L, MatrixCommon& common) {
    const uint64_t n = L->n;
    L->colPtr = static_cast<int32_t*>(freeTracked(n + 1, sizeof(int32_t), L->colPtr, common));
    L->colNz = static_cast<int32_t*>(freeTracked(n, sizeof(int32_t), L->colNz, common));
    L->next = static_cast<int32_t*>(freeTracked(n + 2, sizeof(int32_t), L->next, common));
    L->prev = static_cast<int32_t*>(freeTracked(n + 2, sizeof(int32_t), L->prev, common));
}

void freeSupernodalArrays(Factor* L, MatrixCommon& common) {
    const uint64_t ns = L->nsuper + 1;
    L->superCol = static_cast<int32_t*>(freeTracked(ns, sizeof(int32_t), L->superCol, common));
    L->superRowPtr = static_cast<int32_t*>(freeTracked(ns, sizeof(int32_t), L->superRowPtr, common));
    L->superValPtr = static_cast<int32_t*>(freeTracked(ns, sizeof(int32_t), L->superValPtr, common));
    L->superRowIndex = static_cast<int32_t*>(
        freeTracked(std::max<uint64_t>(L->ssize, 1), sizeof(int32_t), L->superRowIndex, common));
}

// Keeps a failure's status across the clean-up that follows it.
void fallBackToSymbolic(Factor* L, MatrixCommon& common) {
    const int32_t failure = common.status;
    toSimplicialSymbolic(L, L->isLL, common);
    common.status = failure;
}

}  // namespace

void toSimplicialSymbolic(Factor* L, bool toLL, MatrixCommon& common) {
    freeValueArrays(L->isSuper ? L->xsize : L->nzmax, L->xtype, &L->values, &L->imagValues, common);
    L->rowIndex = static_cast<int32_t*>(freeTracked(L->nzmax, sizeof(int32_t), L->rowIndex, common));
    freeSimplicialArrays(L, common);
    freeSupernodalArrays(L, common);
    L->nzmax = 0;
    L->isSuper = false;
    L->xtype = 0;
    L->minor = L->n;
    L->isLL = toLL;
}

bool toSuperSymbolic(Factor* L, bool toLL, MatrixCommon& common) {
    const uint64_t ns = L->nsuper + 1;
    L->superCol = static_cast<int32_t*>(allocateTracked(ns, sizeof(int32_t), common));
    L->superRowPtr = static_cast<int32_t*>(allocateTracked(ns, sizeof(int32_t), common));
    L->superValPtr = static_cast<int32_t*>(allocateTracked(ns, sizeof(int32_t), common));
    L->superRowIndex = static_cast<int32_t*>(
        allocateTracked(std::max<uint64_t>(L->ssize, 1), sizeof(int32_t), common));
    if (!L->superCol || !L->superRowPtr || !L->superValPtr || !L->superRowIndex) {
        const int32_t failure = common.status;
        freeSupernodalArrays(L, common);
        common.status = failure;
        return false;
    }
    L->superRowIndex[0] = -1;
    L->maxcsize = L->maxesize = 0;
    L->xtype = 0;
    L->minor = L->n;
    L->isSuper = true;
    L->isLL = toLL;
    return true;
}

bool allocateSuperValues(int32_t kind, Factor* L, MatrixCommon& common) {
    if (kind != 1 && kind != 2) return false;
    L->values = allocateTracked(L->xsize, valueEntryBytes(kind), common);
    if (!L->values) return false;
    if (L->xsize == 1) Values(kind, L->values, nullptr).setDiagonal(0, 0.0);
    L->xtype = kind;
    L->minor = L->n;
    return true;
}

void initColumnList(Factor* L) {
    const int64_t n = int64_t(L->n);
    const int64_t head = n + 1, tail = n;
    L->next[head] = n > 0 ? 0 : int32_t(tail);
    L->prev[head] = -1;
    L->next[tail] = -1;
    L->prev[tail] = n > 0 ? int32_t(n - 1) : int32_t(head);
    for (int64_t j = 0; j < n; ++j) {
        L->next[j] = int32_t(j + 1);
        L->prev[j] = int32_t(j == 0 ? head : j - 1);
    }
    L->isMonotonic = true;
}

bool allocateSimplicialArrays(Factor* L, MatrixCommon& common) {
    const uint64_t n = L->n;
    L->colPtr = static_cast<int32_t*>(allocateTracked(n + 1, sizeof(int32_t), common));
    L->colNz = static_cast<int32_t*>(allocateTracked(n, sizeof(int32_t), common));
    L->next = static_cast<int32_t*>(allocateTracked(n + 2, sizeof(int32_t), common));
    L->prev = static_cast<int32_t*>(allocateTracked(n + 2, sizeof(int32_t), common));
    if (!L->colPtr || !L->colNz || !L->next || !L->prev) {
        const int32_t failure = common.status;
        freeSimplicialArrays(L, common);
        common.status = failure;
        return false;
    }
    initColumnList(L);
    return true;
}

void simplicialSymbolicToNumeric(Factor* L, bool toLL, bool toPacked, int32_t toXtype,
                                 MatrixCommon& common) {
    if (!allocateSimplicialArrays(L, common)) return;
    const uint64_t n = L->n;
    const Growth growth(common);
    auto length = [&](uint64_t j) {
        return std::min<uint64_t>(uint64_t(std::max(L->colCounts[j], 1)), n - j);
    };
    uint64_t total = 0;
    if (toPacked) {
        for (uint64_t j = 0; j < n; ++j) {
            L->colPtr[j] = int32_t(j);
            L->colNz[j] = 1;
            total += length(j);
        }
        L->colPtr[n] = int32_t(n);
    } else {
        for (uint64_t j = 0; j < n; ++j) {
            L->colPtr[j] = int32_t(std::min<uint64_t>(total, kMaxEntries));
            L->colNz[j] = 1;
            total += growth.applies ? growth.enlarged(length(j), n - j) : length(j);
        }
        L->colPtr[n] = int32_t(std::min<uint64_t>(total, kMaxEntries));
        if (growth.applies) total = growth.capacity(total, n);
    }
    uint64_t capacity = 0;
    if (total > kMaxEntries ||
        !reallocateMultiple(std::max<uint64_t>(total, 1), 1, toXtype, &L->rowIndex, nullptr, &L->values,
                            &L->imagValues, capacity, common)) {
        if (common.status >= 0) common.status = kStatusTooLarge;
        const int32_t failure = common.status;
        freeSimplicialArrays(L, common);
        common.status = failure;
        return;
    }
    L->nzmax = capacity;
    const Values v(toXtype, L->values, L->imagValues);
    for (uint64_t j = 0; j < n; ++j) {
        L->rowIndex[L->colPtr[j]] = int32_t(j);
        v.setOne(L->colPtr[j]);
    }
    L->xtype = toXtype;
    L->minor = n;
    L->isLL = toLL;
}

void changeSimplicialNumeric(Factor* L, bool toLL, bool toPacked, bool toMonotonic,
                             MatrixCommon& common) {
    const uint64_t n = L->n;
    const Change change = toLL == L->isLL ? Change::None : toLL ? Change::ToLL : Change::ToLDL;
    const Values v(L->xtype, L->values, L->imagValues);
    if ((toPacked || toMonotonic) && !L->isMonotonic) {
        const Growth growth(common);
        const bool roomy = growth.applies && !toPacked;
        auto newLength = [&](uint64_t j) {
            const uint64_t len = uint64_t(std::max(L->colNz[j], 0));
            return roomy ? growth.enlarged(len, n - j) : len;
        };
        uint64_t total = 0;
        for (uint64_t j = 0; j < n; ++j) total += newLength(j);
        if (growth.applies) total = growth.capacity(total, n);
        int32_t* rows = nullptr;
        void* values = nullptr;
        double* imag = nullptr;
        uint64_t capacity = 0;
        if (total > kMaxEntries ||
            !reallocateMultiple(std::max<uint64_t>(total, 1), 1, L->xtype, &rows, nullptr, &values, &imag,
                                capacity, common)) {
            if (common.status >= 0) common.status = kStatusTooLarge;
            fallBackToSymbolic(L, common);
            return;
        }
        const Values target(L->xtype, values, imag);
        int64_t position = 0;
        for (uint64_t j = 0; j < n; ++j) {
            const int64_t from = L->colPtr[j], len = L->colNz[j];
            for (int64_t t = 0; t < len; ++t) {
                rows[position + t] = L->rowIndex[from + t];
                target.copyFrom(v, from + t, position + t);
            }
            convertColumn(target, position, len, change, j, L->minor, n);
            L->colPtr[j] = int32_t(position);
            position += int64_t(newLength(j));
        }
        L->colPtr[n] = int32_t(position);
        freeValueArrays(L->nzmax, L->xtype, &L->values, &L->imagValues, common);
        L->rowIndex = static_cast<int32_t*>(freeTracked(L->nzmax, sizeof(int32_t), L->rowIndex, common));
        L->rowIndex = rows;
        L->values = values;
        L->imagValues = imag;
        L->nzmax = capacity;
        initColumnList(L);
    } else if (toPacked) {
        int64_t position = 0;
        for (uint64_t j = 0; j < n; ++j) {
            const int64_t from = L->colPtr[j], len = L->colNz[j];
            for (int64_t t = 0; t < len && position != from; ++t) {
                L->rowIndex[position + t] = L->rowIndex[from + t];
                v.copyFrom(v, from + t, position + t);
            }
            convertColumn(v, position, len, change, j, L->minor, n);
            L->colPtr[j] = int32_t(position);
            position += len;
        }
        L->colPtr[n] = int32_t(position);
    } else {
        for (uint64_t j = 0; j < n; ++j) convertColumn(v, L->colPtr[j], L->colNz[j], change, j, L->minor, n);
    }
    L->isLL = toLL;
}

void superToSimplicialNumeric(Factor* L, bool toPacked, bool toLL, MatrixCommon& common) {
    const uint64_t n = L->n, nsuper = L->nsuper;
    uint64_t capacity = L->xsize;
    if (toPacked) {
        capacity = 0;
        for (uint64_t s = 0; s < nsuper; ++s) {
            const uint64_t c = uint64_t(L->superCol[s + 1] - L->superCol[s]);
            const uint64_t r = uint64_t(L->superRowPtr[s + 1] - L->superRowPtr[s]);
            capacity += c * (c + 1) / 2 + (r - c) * c;
        }
        capacity = std::max<uint64_t>(capacity, 1);
    }
    int32_t* rows = static_cast<int32_t*>(allocateTracked(capacity, sizeof(int32_t), common));
    void* packedValues = rows && toPacked ? allocateTracked(capacity, valueEntryBytes(L->xtype), common) : nullptr;
    if (!rows || (toPacked && !packedValues) || !allocateSimplicialArrays(L, common)) {
        const int32_t failure = common.status;
        freeTracked(capacity, sizeof(int32_t), rows, common);
        freeTracked(capacity, valueEntryBytes(L->xtype), packedValues, common);
        common.status = failure;
        fallBackToSymbolic(L, common);
        return;
    }
    const Values source(L->xtype, L->values, L->imagValues);
    const Values target = toPacked ? Values(L->xtype, packedValues, nullptr) : source;
    const Change change = toLL ? Change::None : Change::ToLDL;
    uint64_t ignoredMinor = n;
    int64_t position = 0;
    for (uint64_t s = 0; s < nsuper; ++s) {
        const int64_t k1 = L->superCol[s], k2 = L->superCol[s + 1];
        const int64_t psi = L->superRowPtr[s], r = L->superRowPtr[s + 1] - psi, psx = L->superValPtr[s];
        for (int64_t k = 0; k < k2 - k1; ++k) {
            const int64_t from = psx + k * r + k, len = r - k;
            const int64_t to = toPacked ? position : from;
            for (int64_t t = 0; t < len; ++t) {
                rows[to + t] = L->superRowIndex[psi + k + t];
                if (toPacked) target.copyFrom(source, from + t, to + t);
            }
            convertColumn(target, to, len, change, uint64_t(k1 + k), ignoredMinor, n);
            L->colPtr[k1 + k] = int32_t(to);
            L->colNz[k1 + k] = int32_t(len);
            position += len;
        }
    }
    L->colPtr[n] = int32_t(toPacked ? position : int64_t(capacity));
    if (toPacked) {
        freeValueArrays(L->xsize, L->xtype, &L->values, &L->imagValues, common);
        L->values = packedValues;
    }
    freeSupernodalArrays(L, common);
    L->rowIndex = rows;
    L->nzmax = capacity;
    L->nsuper = L->ssize = L->xsize = L->maxcsize = L->maxesize = 0;
    L->isSuper = false;
    L->isLL = toLL;
}

bool packFactor(Factor* L, MatrixCommon& common) {
    if (L->xtype == 0 || L->isSuper) return true;
    const int64_t n = int64_t(L->n);
    const uint64_t extra = common.columnGrowExtra;
    const Values v(L->xtype, L->values, L->imagValues);
    int64_t position = 0;
    for (int64_t j = L->next[n + 1]; j != n && j >= 0; j = L->next[j]) {
        const int64_t from = L->colPtr[j], len = L->colNz[j];
        if (position < from) {
            for (int64_t t = 0; t < len; ++t) {
                L->rowIndex[position + t] = L->rowIndex[from + t];
                v.copyFrom(v, from + t, position + t);
            }
            L->colPtr[j] = int32_t(position);
        }
        const int64_t room = int64_t(std::min<uint64_t>(uint64_t(len) + extra, uint64_t(n - j)));
        position = std::min<int64_t>(L->colPtr[j] + room, L->colPtr[L->next[j]]);
    }
    L->colPtr[n] = int32_t(position);
    return true;
}

bool reallocateFactor(uint64_t newCapacity, Factor* L, MatrixCommon& common) {
    if (L->xtype == 0 || L->isSuper) return false;
    common.status = kStatusOk;
    reallocateMultiple(newCapacity, 1, L->xtype, &L->rowIndex, nullptr, &L->values, &L->imagValues,
                       L->nzmax, common);
    return common.status == kStatusOk;
}

bool reallocateColumn(uint64_t j, uint64_t need, Factor* L, MatrixCommon& common) {
    if (L->xtype == 0 || L->isSuper || j >= L->n || need == 0) return false;
    const uint64_t n = L->n;
    need = std::min(need, n - j);
    const double columnRatio = nanAsOne(common.columnGrowFactor);
    if (columnRatio >= 1.0) {
        const double wanted = double(need) * columnRatio + double(common.columnGrowExtra);
        need = wanted >= double(n - j) ? n - j : uint64_t(wanted);
    }
    const int64_t next = L->next[j];
    if (uint64_t(L->colPtr[next] - L->colPtr[j]) >= need) return true;
    if (L->nzmax < uint64_t(L->colPtr[n]) + need) {
        const double grown = (double(L->nzmax) + double(need) + 1) * std::max(nanAsOne(common.growFactor), 1.2);
        const bool fits = grown < double(std::numeric_limits<uint64_t>::max());
        if (!fits || !reallocateFactor(uint64_t(grown), L, common)) {
            if (common.status >= 0) common.status = kStatusTooLarge;
            const int32_t failure = common.status;
            changeFactor(0, L->isLL, false, true, true, L, common);
            common.status = failure;
            return false;
        }
        packFactor(L, common);
        common.factorReallocs += 1;
    }
    common.columnReallocs += 1;
    // Unlink j and relink it just before the tail.
    const int64_t tail = int64_t(n);
    L->next[L->prev[j]] = L->next[j];
    L->prev[L->next[j]] = L->prev[j];
    L->next[L->prev[tail]] = int32_t(j);
    L->prev[j] = L->prev[tail];
    L->next[j] = int32_t(tail);
    L->prev[tail] = int32_t(j);
    L->isMonotonic = false;
    const Values v(L->xtype, L->values, L->imagValues);
    const int64_t from = L->colPtr[j], to = L->colPtr[n];
    for (int64_t t = 0; t < L->colNz[j]; ++t) {
        L->rowIndex[to + t] = L->rowIndex[from + t];
        v.copyFrom(v, from + t, to + t);
    }
    L->colPtr[j] = int32_t(to);
    L->colPtr[n] = int32_t(to + int64_t(need));
    return true;
}

bool changeFactor(int32_t toXtype, bool toLL, bool toSuper, bool toPacked, bool toMonotonic,
                  Factor* L, MatrixCommon& common) {
    if (!L || L->xtype < 0 || L->xtype > 3) return false;
    if (L->xtype != 0 && (!L->values || (L->xtype == 3 && !L->imagValues))) return false;
    if (toXtype < 0 || toXtype > 3 || (toSuper && toXtype == 3)) return false;
    common.status = kStatusOk;
    if (toXtype == 0) {
        if (!toSuper) {
            toSimplicialSymbolic(L, toLL, common);
        } else if (L->xtype == 0 && !L->isSuper) {
            toSuperSymbolic(L, toLL, common);
        } else if (L->xtype != 0 && L->isSuper) {
            freeValueArrays(L->xsize, L->xtype, &L->values, &L->imagValues, common);
            L->minor = L->n;
            L->xtype = 0;
            L->isLL = toLL;
        }
    } else if (toSuper) {
        if (L->xtype == 0) {
            if (!L->isSuper && !toSuperSymbolic(L, toLL, common)) {
                fallBackToSymbolic(L, common);
            } else {
                allocateSuperValues(toXtype, L, common);
            }
        }
    } else if (L->xtype == 0) {
        if (L->isSuper) toSimplicialSymbolic(L, toLL, common);
        simplicialSymbolicToNumeric(L, toLL, toPacked, toXtype, common);
    } else if (L->isSuper) {
        superToSimplicialNumeric(L, toPacked, toLL, common);
    } else {
        changeSimplicialNumeric(L, toLL, toPacked, toMonotonic, common);
    }
    return common.status >= 0;
}

}  // namespace Tarvo::quarn

// Passes over the row etas of the column replacements: forward (with the storing of the
// entering column's spike) and backward.
#include <algorithm>
#include <cmath>

#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {
constexpr double kPlaceholder = 2.2250738585072014e-308;
constexpr double kTiny = 1e-100;
enum FtranRMethod { kMarked = 0, kPlain = 1, kRowwise = 2, kHyper = 3 };
}  // namespace

void BasisFactor::scatterRColumn(double* x, int s, double value) {
    const int len = rColumnLength[s];
    if (len == 0) return;
    const int start = rColumnStart(s);
    const int32_t* idx = rColumnIndex();
    const double* vals = rColumnValues();
    for (int k = start; k < start + len; ++k) x[idx[k]] -= vals[k] * value;
}

int BasisFactor::chooseFtranRMethod(int g, bool storeSpike, int slot) const {
    const bool columnForm = rColumnLength.present();
    const bool area = hyperSparseWork[slot].present();
    if (ftranRMethodOverride >= 0) {
        const int forced = ftranRMethodOverride;
        if (forced == kRowwise) return forced;
        if (forced == kPlain && columnForm) return forced;
        if ((forced == kMarked || forced == kHyper) && columnForm && area) return forced;
    }
    const double m = rowCount;
    if (columnForm && area && hyperSparseUpdates && columnSlotsUsed - columnCount > 500 &&
        (lEtaCount + uElementsAtFactor) / (m + 1.0) < 2.0 && g < m * 1e-4)
        return kHyper;
    const double L = pivotSlotsUsed;
    const double h = rEtaStart[rEtaCount];
    const double U = updateCount;
    const double gg = g;
    const double v = (gg / m * h / L + 2.0) * U + (h / L + 1.0) * gg;
    const double marked = columnForm && area ? 0.1 * (U + gg) + v : 1e100;
    const double plain = columnForm ? gg * gg + v + (storeSpike ? gg : 0.0) : 1e100;
    const double rowwise = 2.0 * U + h + gg * gg;
    int best = kMarked;
    double cost = marked;
    if (plain < cost) {
        best = kPlain;
        cost = plain;
    }
    if (rowwise < cost) best = kRowwise;
    return best;
}

void BasisFactor::ftranR(UnpackedVector& x, int slot) { ftranRPass(x, x.indices, slot, false); }

void BasisFactor::ftranRStoreSpike(UnpackedVector& x, int32_t* list, int slot) {
    ftranRPass(x, list, slot, true);
}

void BasisFactor::ftranRPass(UnpackedVector& x, int32_t* list, int slot, bool storeSpike) {
    double* v = x.values;
    const int m = rowCount;
    const int last = pivotSlotsUsed;
    const int spikeSlot = columnSlotsUsed;
    const int spikeStart = storeSpike ? uColumnStart[spikeSlot] : 0;
    double* spike = uValues.get() + spikeStart;
    const double tol = dropTolerance;
    auto keeps = [&](double value) { return storeSpike ? std::fabs(value) > tol : value != 0.0; };
    auto finishSpike = [&](int length) {
        x.count = length;
        if (!storeSpike) return;
        uColumnLength[spikeSlot] = length;
        uColumnStart[columnSlotCapacity] = spikeStart + length;
    };
    // Keeps the listed entries that survive; writes the spike when storing.
    auto compact = [&](int count) {
        int out = 0;
        for (int k = 0; k < count; ++k) {
            const int s = list[k];
            const double value = v[s];
            if (keeps(value)) {
                list[out] = s;
                if (storeSpike) spike[out] = value;
                ++out;
            } else {
                v[s] = 0.0;
            }
        }
        finishSpike(out);
    };

    if (rEtaCount == 0) {
        if (storeSpike) compact(x.count);
        return;
    }
    const int g = x.count;
    const int method = chooseFtranRMethod(g, storeSpike, slot);
    if (method == kMarked) {
        const WorkArea w = workArea(slot);
        for (int u = m; u < last; ++u) w.bytes[permute[u]] = 1;
        int out = 0;
        for (int k = 0; k < g; ++k) {
            const int s = list[k];
            const double value = v[s];
            if (!w.bytes[s]) {
                list[out] = s;
                if (storeSpike) spike[out] = value;
                ++out;
            }
            if (value != 0.0) scatterRColumn(v, s, value);
        }
        for (int u = m; u < last; ++u) {
            const int p = permute[u];
            const double sum = v[u] + v[p];
            v[p] = 0.0;
            if (keeps(sum)) {
                v[u] = sum;
                if (!w.bytes[u]) {
                    list[out] = u;
                    if (storeSpike) spike[out] = sum;
                    ++out;
                }
                scatterRColumn(v, u, sum);
            } else {
                v[u] = 0.0;
            }
            w.bytes[p] = 0;
        }
        finishSpike(out);
        return;
    }
    int count = g;
    if (method == kPlain) {
        for (int k = 0; k < g; ++k) {
            const int s = list[k];
            if (v[s] != 0.0) scatterRColumn(v, s, v[s]);
        }
        for (int u = m; u < last; ++u) {
            const int p = permute[u];
            const double sum = v[u] + v[p];
            v[p] = 0.0;
            if (sum != 0.0) {
                v[u] = sum;
                list[count++] = u;
                scatterRColumn(v, u, sum);
            } else {
                v[u] = 0.0;
            }
        }
    } else if (method == kRowwise) {
        for (int u = m; u < last; ++u) {
            const int p = permute[u];
            double d = v[p];
            v[p] = 0.0;
            const int eta = u - m;
            for (int k = rEtaStart[eta]; k < rEtaStart[eta + 1]; ++k) d -= rValues[k] * v[rIndex[k]];
            if (d != 0.0) {
                v[u] = d;
                list[count++] = u;
            } else {
                v[u] = 0.0;
            }
        }
    } else {
        // Depth-first search over replacements and the column form, then topological order.
        const WorkArea w = workArea(slot);
        int nf = 0;
        for (int k = 0; k < g; ++k) {
            const int root = list[k];
            if (w.bytes[root]) continue;
            w.bytes[root] = 1;
            int top = 0;
            w.stack[0] = root;
            w.next[0] = rColumnLength[root] + 1;
            while (top >= 0) {
                const int s = w.stack[top];
                const int pos = w.next[top];
                if (pos > 0) {
                    w.next[top] = pos - 1;
                    const int len = rColumnLength[s];
                    int t;
                    if (pos - 1 == len) {
                        t = permuteBack[s];
                        if (t < m) continue;
                    } else {
                        t = rColumnIndex()[rColumnStart(s) + pos - 1];
                    }
                    if (w.bytes[t]) continue;
                    w.bytes[t] = 1;
                    ++top;
                    w.stack[top] = t;
                    w.next[top] = rColumnLength[t] + 1;
                } else {
                    w.list[nf++] = s;
                    --top;
                }
            }
        }
        for (int f = nf - 1; f >= 0; --f) {
            const int s = w.list[f];
            w.bytes[s] = 0;
            double value = v[s];
            if (s >= m) {
                const int p = permute[s];
                value += v[p];
                v[p] = 0.0;
            }
            if (value != 0.0) {
                v[s] = value;
                scatterRColumn(v, s, value);
                if (s >= m) list[count++] = s;
            } else {
                v[s] = 0.0;
            }
        }
    }
    compact(count);
}

void BasisFactor::btranR(UnpackedVector& x, int slot) {
    const int m = rowCount;
    if (pivotSlotsUsed == m || x.count == 0) return;
    bool sparse = x.count < 4 * int64_t(hyperSparseLimit) || (lEtaCount == 0 && hasWorkArea(slot));
    if (btranRFormOverride == 0) sparse = false;
    if (btranRFormOverride > 0 && hasWorkArea(slot)) sparse = true;
    if (sparse && hasWorkArea(slot)) {
        btranRSparse(x, slot);
        return;
    }
    double* v = x.values;
    for (int u = pivotSlotsUsed - 1; u >= m; --u) {
        const double h = v[u];
        v[u] = 0.0;
        if (h == 0.0) continue;
        const int eta = u - m;
        for (int k = rEtaStart[eta]; k < rEtaStart[eta + 1]; ++k) v[rIndex[k]] -= h * rValues[k];
        v[permute[u]] = h;
    }
    x.count = m + 1;
}

void BasisFactor::btranRSparse(UnpackedVector& x, int slot) {
    const int m = rowCount;
    const WorkArea w = workArea(slot);
    double* v = x.values;
    int32_t* list = x.indices;
    const bool hyper = btranRFormOverride == 2 ||
                       (btranRFormOverride < 0 && hyperSparseUpdates && columnSlotsUsed - columnCount > 500 &&
                        (lEtaCount + uElementsAtFactor) / (double(m) + 1.0) < 2.0 && x.count < m * 1e-4);
    if (hyper) {
        auto range = [&](int s) -> std::pair<int, int> {
            if (s < m) return {0, 0};
            const int eta = s - m;
            return {rEtaStart[eta] - 1, rEtaStart[eta + 1]};
        };
        int nf = 0;
        for (int k = 0; k < x.count; ++k) {
            const int root = list[k];
            if (w.bytes[root]) continue;
            w.bytes[root] = 1;
            int top = 0;
            w.stack[0] = root;
            w.next[0] = range(root).second;
            while (top >= 0) {
                const int s = w.stack[top];
                const int pos = w.next[top];
                const auto r = range(s);
                if (pos > r.first) {
                    w.next[top] = pos - 1;
                    const int t = pos - 1 == r.first ? permute[s] : rIndex[pos - 1];
                    if (w.bytes[t]) continue;
                    w.bytes[t] = 1;
                    ++top;
                    w.stack[top] = t;
                    w.next[top] = range(t).second;
                } else {
                    w.list[nf++] = s;
                    --top;
                }
            }
        }
        int n = 0;
        for (int f = nf - 1; f >= 0; --f) {
            const int s = w.list[f];
            w.bytes[s] = 0;
            const double h = v[s];
            v[s] = 0.0;
            if (std::fabs(h) > kTiny) {
                if (s >= m) {
                    const int eta = s - m;
                    for (int k = rEtaStart[eta]; k < rEtaStart[eta + 1]; ++k) v[rIndex[k]] -= h * rValues[k];
                    v[permute[s]] += h;
                } else {
                    v[s] = h;
                }
            }
            if (s < m && v[s] != 0.0) list[n++] = s;
        }
        x.count = n;
        return;
    }
    // Placeholder form: exact cancellations keep their list place until the end.
    int32_t* place = w.stack;
    int count = x.count;
    for (int k = 0; k < count; ++k) place[list[k]] = k;
    for (int u = pivotSlotsUsed - 1; u >= m; --u) {
        const double h = v[u];
        v[u] = 0.0;
        if (h == 0.0) continue;
        if (h != kPlaceholder) {
            const int eta = u - m;
            for (int k = rEtaStart[eta]; k < rEtaStart[eta + 1]; ++k) {
                const int t = rIndex[k];
                const double value = v[t] - h * rValues[k];
                if (v[t] != 0.0) {
                    v[t] = value == 0.0 ? kPlaceholder : value;
                } else if (std::fabs(value) > kTiny) {
                    v[t] = value;
                    place[t] = count;
                    list[count++] = t;
                }
            }
        }
        const int p = permute[u];
        v[p] = h;
        list[place[u]] = p;
        place[p] = place[u];
    }
    int out = 0;
    for (int k = 0; k < count; ++k) {
        const int s = list[k];
        if (v[s] == kPlaceholder)
            v[s] = 0.0;
        else
            list[out++] = s;
    }
    x.count = out;
}

}  // namespace Tarvo

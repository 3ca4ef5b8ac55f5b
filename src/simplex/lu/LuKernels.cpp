// Triangular kernels of the basis LU: ordered sweeps, bitmap sweeps that skip empty
// blocks of eight sequences, and hyper-sparse kernels (depth-first search, then numeric
// work in topological order). Every kernel leaves its work-area bytes zero.
#include <algorithm>
#include <cmath>

#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {

inline void setBit(uint8_t* bytes, int s) { bytes[s >> 3] |= uint8_t(1u << (s & 7)); }

// Iterative depth-first search from root over children given by range(s) -> [begin, end)
// and child(k); appends finished nodes (post-order) to w.list from nf on. Visited nodes
// get mark 1. Returns the new finished count.
template <typename Range, typename Child>
int depthFirst(int root, const WorkArea& w, int nf, Range range, Child child) {
    int top = 0;
    w.stack[0] = root;
    w.bytes[root] = 1;
    w.next[0] = range(root).second;
    while (top >= 0) {
        const int s = w.stack[top];
        const int pos = w.next[top];
        if (pos > range(s).first) {
            w.next[top] = pos - 1;
            const int t = child(pos - 1);
            if (!w.bytes[t]) {
                w.bytes[t] = 1;
                ++top;
                w.stack[top] = t;
                w.next[top] = range(t).second;
            }
        } else {
            w.list[nf++] = s;
            --top;
        }
    }
    return nf;
}

}  // namespace

// ---------------- Forward L ----------------

void BasisFactor::ftranLSweep(UnpackedVector& x, int32_t* list) {
    double* v = x.values;
    const int count = x.count;
    int out = 0;
    int s0 = pivotSlotsUsed;
    for (int k = 0; k < count; ++k) {
        const int s = list[k];
        if (s < lFirstEta)
            list[out++] = s;
        else
            s0 = std::min(s0, s);
    }
    const int end = rowCount - denseSize;
    const int32_t* start = lEtaStart.get();
    const int32_t* rows = lRowIndex.get();
    const double* vals = lValues.get();
    for (int s = s0; s < end; ++s) {
        const double z = v[s];
        if (z == 0.0) continue;
        list[out++] = s;
        for (int k = start[s]; k < start[s + 1]; ++k) v[rows[k]] -= vals[k] * z;
    }
    for (int s = end; s < rowCount; ++s)
        if (v[s] != 0.0) list[out++] = s;
    x.count = out;
}

void BasisFactor::ftranLBitmap(UnpackedVector& x, int32_t* list, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    const int count = x.count;
    const int end = rowCount - denseSize;
    int out = 0;
    int s0 = pivotSlotsUsed;
    for (int k = 0; k < count; ++k) {
        const int s = list[k];
        if (s < lFirstEta) {
            list[out++] = s;
        } else {
            s0 = std::min(s0, s);
            if (s < end) setBit(w.bytes, s);
        }
    }
    const int32_t* start = lEtaStart.get();
    const int32_t* rows = lRowIndex.get();
    const double* vals = lValues.get();
    if (s0 < end) {
        const int firstBlock = s0 >> 3;
        const int lastBlock = (end - 1) >> 3;
        for (int block = firstBlock; block <= lastBlock; ++block) {
            if (block != firstBlock && w.bytes[block] == 0) continue;
            w.bytes[block] = 0;
            const int lo = std::max(block * 8, s0);
            const int hi = std::min(block * 8 + 8, end);
            for (int s = lo; s < hi; ++s) {
                const double z = v[s];
                if (z == 0.0) continue;
                list[out++] = s;
                for (int k = start[s]; k < start[s + 1]; ++k) {
                    const int t = rows[k];
                    v[t] -= vals[k] * z;
                    if (t < end && (t >> 3) > block) setBit(w.bytes, t);
                }
            }
        }
    }
    for (int s = end; s < rowCount; ++s)
        if (v[s] != 0.0) list[out++] = s;
    x.count = out;
}

void BasisFactor::ftranLHyper(UnpackedVector& x, int32_t* list, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    const int count = x.count;
    const int32_t* start = lEtaStart.get();
    const int32_t* rows = lRowIndex.get();
    const double* vals = lValues.get();
    const int etaEnd = lFirstEta + lEtaCount;
    auto range = [&](int s) {
        return s < etaEnd ? std::pair<int, int>(start[s], start[s + 1]) : std::pair<int, int>(0, 0);
    };
    auto child = [&](int k) { return int(rows[k]); };
    int out = 0;
    int nf = 0;
    for (int k = 0; k < count; ++k) {
        const int s = list[k];
        if (s < lFirstEta)
            list[out++] = s;
        else if (!w.bytes[s])
            nf = depthFirst(s, w, nf, range, child);
    }
    for (int f = nf - 1; f >= 0; --f) {
        const int s = w.list[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        list[out++] = s;
        if (s < etaEnd)
            for (int k = start[s]; k < start[s + 1]; ++k) v[rows[k]] -= vals[k] * z;
    }
    x.count = out;
}

// ---------------- Forward U ----------------

void BasisFactor::ftranUSweep(UnpackedVector& x) {
    double* v = x.values;
    int32_t* out = x.indices;
    int n = 0;
    const int32_t* cs = uColumnStart.get();
    const int32_t* cl = uColumnLength.get();
    const int32_t* rows = uRowIndex.get();
    const double* vals = uValues.get();
    for (int s = uPivotCount - 1; s >= slackPivotCount; --s) {
        const double z = v[s];
        if (z == 0.0) continue;
        v[s] = 0.0;
        for (int k = cs[s] + cl[s] - 1; k >= cs[s]; --k) v[rows[k]] -= vals[k] * z;
        v[s] = z * pivotReciprocal[s];
        out[n++] = s;
    }
    const bool negate = slackCoefficient == -1.0;
    for (int s = slackPivotCount - 1; s >= 0; --s) {
        if (v[s] == 0.0) continue;
        if (negate) v[s] = -v[s];
        out[n++] = s;
    }
    x.count = n;
}

void BasisFactor::ftranUBitmap(UnpackedVector& x, const int32_t* list, int slot) {
    ftranUBitmapFrom(x, list, 0, slot);
}

void BasisFactor::ftranUBelowBitmap(UnpackedVector& y, int lowest, int slot) {
    ftranUBitmapFrom(y, y.indices, lowest, slot);
}

// The bitmap U pass over the sequences from lowest on; listed values below it are zeroed.
void BasisFactor::ftranUBitmapFrom(UnpackedVector& y, const int32_t* list, int lowest, int slot) {
    const WorkArea w = workArea(slot);
    double* v = y.values;
    for (int k = 0; k < y.count; ++k) {
        const int s = list[k];
        if (s < lowest)
            v[s] = 0.0;
        else
            setBit(w.bytes, s);
    }
    int32_t* out = y.indices;
    int n = 0;
    const int32_t* cs = uColumnStart.get();
    const int32_t* cl = uColumnLength.get();
    const int32_t* rows = uRowIndex.get();
    const double* vals = uValues.get();
    const bool negate = slackCoefficient != 1.0;
    const int top = uPivotCount - 1;
    for (int block = top >> 3; block >= (lowest >> 3) && block >= 0; --block) {
        if (w.bytes[block] == 0) continue;
        w.bytes[block] = 0;
        for (int s = std::min(block * 8 + 7, top); s >= std::max(block * 8, lowest); --s) {
            const double z = v[s];
            if (z == 0.0) continue;
            if (s >= slackPivotCount) {
                v[s] = 0.0;
                for (int k = cs[s] + cl[s] - 1; k >= cs[s]; --k) {
                    const int t = rows[k];
                    if (t < lowest) continue;
                    v[t] -= vals[k] * z;
                    if ((t >> 3) < block) setBit(w.bytes, t);
                }
                v[s] = z * pivotReciprocal[s];
            } else if (negate) {
                v[s] = -z;
            }
            out[n++] = s;
        }
    }
    y.count = n;
}

void BasisFactor::ftranUHyper(UnpackedVector& x, const int32_t* list, int slot) {
    ftranUHyperFrom(x, list, 0, slot);
}

void BasisFactor::ftranUBelowHyper(UnpackedVector& y, int lowest, int slot) {
    ftranUHyperFrom(y, y.indices, lowest, slot);
}

// The hyper-sparse U pass restricted to the sequences from lowest on; listed entries below
// it are zeroed and dropped. Finished slack sequences are kept apart at the back of w.list.
void BasisFactor::ftranUHyperFrom(UnpackedVector& y, const int32_t* list, int lowest, int slot) {
    const WorkArea w = workArea(slot);
    double* v = y.values;
    const int32_t* cs = uColumnStart.get();
    const int32_t* cl = uColumnLength.get();
    const int32_t* rows = uRowIndex.get();
    const double* vals = uValues.get();
    const int slackEnd = slackPivotCount;
    int nf = 0;
    int slackTop = rowSlotCapacity;
    auto finish = [&](int s) {
        if (s < slackEnd)
            w.list[--slackTop] = s;
        else
            w.list[nf++] = s;
    };
    for (int k = 0; k < y.count; ++k) {
        const int root = list[k];
        if (root < lowest) {
            v[root] = 0.0;
            continue;
        }
        if (w.bytes[root]) continue;
        w.bytes[root] = 1;
        int top = 0;
        w.stack[0] = root;
        w.next[0] = cs[root] + cl[root];
        while (top >= 0) {
            const int s = w.stack[top];
            const int pos = w.next[top];
            if (pos > cs[s]) {
                w.next[top] = pos - 1;
                const int t = rows[pos - 1];
                if (t < lowest || w.bytes[t]) continue;
                w.bytes[t] = 1;
                if (cl[t] == 0) {
                    finish(t);
                } else {
                    ++top;
                    w.stack[top] = t;
                    w.next[top] = cs[t] + cl[t];
                }
            } else {
                finish(s);
                --top;
            }
        }
    }
    int32_t* out = y.indices;
    int n = 0;
    for (int f = nf - 1; f >= 0; --f) {
        const int s = w.list[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        v[s] = 0.0;
        for (int k = cs[s] + cl[s] - 1; k >= cs[s]; --k) {
            const int t = rows[k];
            if (t >= lowest) v[t] -= vals[k] * z;
        }
        v[s] = z * pivotReciprocal[s];
        out[n++] = s;
    }
    const bool negate = slackCoefficient != 1.0;
    for (int f = rowSlotCapacity - 1; f >= slackTop; --f) {
        const int s = w.list[f];
        w.bytes[s] = 0;
        if (v[s] == 0.0) continue;
        if (negate) v[s] = -v[s];
        out[n++] = s;
    }
    y.count = n;
}

int BasisFactor::ftranUNeeded(UnpackedVector& y, const int32_t* pattern, int patternCount, int slot) {
    const WorkArea w = workArea(slot);
    double* v = y.values;
    int c = -1;
    for (int k = 0; k < y.count; ++k) c = std::max(c, int(y.indices[k]));
    const int32_t* rs = uRowStart.get();
    const int32_t* rl = uRowLength.get();
    const int32_t* cols = uColumnIndex.get();
    const int32_t* posOf = uRowToColumnPos.get();
    const double* vals = uValues.get();
    int visited = 0;
    for (int k = 0; k < patternCount; ++k) {
        const int p = pattern[k];
        if (p > c || w.bytes[p]) continue;
        w.bytes[p] = 1;
        int top = 0;
        w.stack[0] = p;
        w.next[0] = rs[p] + rl[p] - 1;
        while (top >= 0) {
            const int s = w.stack[top];
            int q = w.next[top];
            if (q < rs[s]) {
                w.list[visited++] = s;
                --top;
                continue;
            }
            const int t = cols[q];
            if (t > c) {
                w.next[top] = q - 1;
            } else if (w.bytes[t]) {
                v[s] -= vals[posOf[q]] * v[t];
                w.next[top] = q - 1;
            } else if (rl[t] > 0) {
                w.bytes[t] = 1;
                ++top;
                w.stack[top] = t;
                w.next[top] = rs[t] + rl[t] - 1;
            } else {
                v[s] -= vals[posOf[q]] * v[t];
                w.next[top] = q - 1;
                w.bytes[t] = 1;
                w.list[visited++] = t;
            }
        }
    }
    for (int k = 0; k < y.count; ++k) {
        const int s = y.indices[k];
        if (!w.bytes[s]) v[s] = 0.0;
    }
    int n = 0;
    for (int k = 0; k < visited; ++k) {
        const int s = w.list[k];
        w.bytes[s] = 0;
        if (v[s] == 0.0) continue;
        v[s] *= pivotReciprocal[s];
        y.indices[n++] = s;
    }
    y.count = n;
    return visited;
}

void BasisFactor::ftranUJointSweep(UnpackedVector& x, UnpackedVector& y) {
    double* a = x.values;
    double* b = y.values;
    int nx = 0;
    int ny = 0;
    const int32_t* cs = uColumnStart.get();
    const int32_t* cl = uColumnLength.get();
    const int32_t* rows = uRowIndex.get();
    const double* vals = uValues.get();
    for (int s = uPivotCount - 1; s >= slackPivotCount; --s) {
        const double za = a[s];
        const double zb = b[s];
        if (za == 0.0 && zb == 0.0) continue;
        a[s] = 0.0;
        b[s] = 0.0;
        const int begin = cs[s];
        const int end = begin + cl[s];
        if (za != 0.0 && zb != 0.0) {
            for (int k = end - 1; k >= begin; --k) {
                a[rows[k]] -= vals[k] * za;
                b[rows[k]] -= vals[k] * zb;
            }
        } else if (za != 0.0) {
            for (int k = end - 1; k >= begin; --k) a[rows[k]] -= vals[k] * za;
        } else {
            for (int k = end - 1; k >= begin; --k) b[rows[k]] -= vals[k] * zb;
        }
        if (za != 0.0) {
            a[s] = za * pivotReciprocal[s];
            x.indices[nx++] = s;
        }
        if (zb != 0.0) {
            b[s] = zb * pivotReciprocal[s];
            y.indices[ny++] = s;
        }
    }
    for (int s = slackPivotCount - 1; s >= 0; --s) {
        if (a[s] != 0.0) {
            a[s] = -a[s];
            x.indices[nx++] = s;
        }
        if (b[s] != 0.0) {
            b[s] = -b[s];
            y.indices[ny++] = s;
        }
    }
    x.count = nx;
    y.count = ny;
}

// ---------------- Transposed U ----------------

void BasisFactor::btranUSweep(UnpackedVector& x, int start) {
    double* v = x.values;
    int n = 0;
    const int32_t* rs = uRowStart.get();
    const int32_t* rl = uRowLength.get();
    const int32_t* cols = uColumnIndex.get();
    const int32_t* posOf = uRowToColumnPos.get();
    const double* vals = uValues.get();
    for (int s = std::max(start, 0); s < uPivotCount; ++s) {
        const double z = v[s];
        if (z == 0.0) continue;
        for (int k = rs[s]; k < rs[s] + rl[s]; ++k) v[cols[k]] -= vals[posOf[k]] * z;
        x.indices[n++] = s;
    }
    x.count = n;
}

void BasisFactor::btranUBitmap(UnpackedVector& x, int start, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    for (int k = 0; k < x.count; ++k) setBit(w.bytes, x.indices[k]);
    int n = 0;
    const int32_t* rs = uRowStart.get();
    const int32_t* rl = uRowLength.get();
    const int32_t* cols = uColumnIndex.get();
    const int32_t* posOf = uRowToColumnPos.get();
    const double* vals = uValues.get();
    const int top = uPivotCount - 1;
    start = std::max(start, 0);
    for (int block = start >> 3; block <= (top >> 3); ++block) {
        if (w.bytes[block] == 0) continue;
        w.bytes[block] = 0;
        for (int s = std::max(block * 8, start); s <= std::min(block * 8 + 7, top); ++s) {
            const double z = v[s];
            if (z == 0.0) continue;
            for (int k = rs[s]; k < rs[s] + rl[s]; ++k) {
                const int t = cols[k];
                v[t] -= vals[posOf[k]] * z;
                if ((t >> 3) > block) setBit(w.bytes, t);
            }
            x.indices[n++] = s;
        }
    }
    x.count = n;
}

void BasisFactor::btranUHyper(UnpackedVector& x, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    const int32_t* rs = uRowStart.get();
    const int32_t* rl = uRowLength.get();
    const int32_t* cols = uColumnIndex.get();
    const int32_t* posOf = uRowToColumnPos.get();
    const double* vals = uValues.get();
    auto range = [&](int s) { return std::pair<int, int>(rs[s], rs[s] + rl[s]); };
    auto child = [&](int k) { return int(cols[k]); };
    int nf = 0;
    for (int k = 0; k < x.count; ++k) {
        const int s = x.indices[k];
        if (!w.bytes[s]) nf = depthFirst(s, w, nf, range, child);
    }
    int n = 0;
    for (int f = nf - 1; f >= 0; --f) {
        const int s = w.list[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        for (int k = rs[s]; k < rs[s] + rl[s]; ++k) v[cols[k]] -= vals[posOf[k]] * z;
        x.indices[n++] = s;
    }
    x.count = n;
}

// ---------------- Transposed L ----------------

namespace {
int highestNonZero(const double* v, int from) {
    for (int s = from; s >= 0; --s)
        if (v[s] != 0.0) return s;
    return -1;
}
}  // namespace

void BasisFactor::btranLByColumns(UnpackedVector& x) {
    double* v = x.values;
    const int high = highestNonZero(v, rowCount - 1);
    if (high < 0) {
        x.count = 0;
        return;
    }
    int n = 0;
    const int begin = std::min(high, lFirstEta + lEtaCount - 1);
    const int32_t* start = lEtaStart.get();
    const int32_t* rows = lRowIndex.get();
    const double* vals = lValues.get();
    for (int s = begin; s >= lFirstEta; --s) {
        double dot = 0.0;
        for (int k = start[s]; k < start[s + 1]; ++k) dot += v[rows[k]] * vals[k];
        const double value = v[s] - dot;
        if (value != 0.0) {
            v[s] = value;
            x.indices[n++] = s;
        } else {
            v[s] = 0.0;
        }
    }
    for (int s = std::min(begin + 1, lFirstEta) - 1; s >= 0; --s)
        if (v[s] != 0.0) x.indices[n++] = s;
    x.count = n;
}

void BasisFactor::btranLSweep(UnpackedVector& x) {
    double* v = x.values;
    const int high = highestNonZero(v, rowCount - 1);
    int n = 0;
    const int32_t* rowStart = lRowStart.get();
    const int32_t* etas = lRowEta.get();
    const double* vals = lRowValues.get();
    for (int s = high; s >= 0; --s) {
        const double z = v[s];
        if (z == 0.0) continue;
        x.indices[n++] = s;
        for (int k = rowStart[s + 1] - 1; k >= rowStart[s]; --k) v[etas[k]] -= vals[k] * z;
    }
    x.count = n;
}

void BasisFactor::btranLBitmap(UnpackedVector& x, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    for (int k = 0; k < x.count; ++k) setBit(w.bytes, x.indices[k]);
    int n = 0;
    const int32_t* rowStart = lRowStart.get();
    const int32_t* etas = lRowEta.get();
    const double* vals = lRowValues.get();
    const int top = rowCount - 1;
    for (int block = top >> 3; block >= 0; --block) {
        if (w.bytes[block] == 0) continue;
        w.bytes[block] = 0;
        for (int s = std::min(block * 8 + 7, top); s >= block * 8; --s) {
            const double z = v[s];
            if (z == 0.0) continue;
            x.indices[n++] = s;
            for (int k = rowStart[s + 1] - 1; k >= rowStart[s]; --k) {
                const int t = etas[k];
                v[t] -= vals[k] * z;
                if ((t >> 3) < block) setBit(w.bytes, t);
            }
        }
    }
    x.count = n;
}

void BasisFactor::btranLHyper(UnpackedVector& x, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    const int32_t* rowStart = lRowStart.get();
    const int32_t* etas = lRowEta.get();
    const double* vals = lRowValues.get();
    auto range = [&](int s) { return std::pair<int, int>(rowStart[s], rowStart[s + 1]); };
    auto child = [&](int k) { return int(etas[k]); };
    int nf = 0;
    for (int k = 0; k < x.count; ++k) {
        const int s = x.indices[k];
        if (!w.bytes[s] && v[s] != 0.0) nf = depthFirst(s, w, nf, range, child);
    }
    int n = 0;
    for (int f = nf - 1; f >= 0; --f) {
        const int s = w.list[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        for (int k = rowStart[s + 1] - 1; k >= rowStart[s]; --k) v[etas[k]] -= vals[k] * z;
        x.indices[n++] = s;
    }
    x.count = n;
}

}  // namespace Tarvo

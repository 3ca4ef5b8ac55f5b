// Triangular kernels of the basis LU: ordered sweeps, bitmap sweeps that skip empty
// blocks of eight sequences, and hyper-sparse kernels (depth-first search, then numeric
// work in topological order). Every kernel leaves its work-area bytes zero.
#include <algorithm>
#include <cmath>

#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {

// Flags the block of eight sequences that holds s as holding work. The bitmap kernels test
// the values inside a flagged block anyway, so a whole byte per block is enough; it is
// written only while clear, which keeps stores (and read-modify-write chains of bits) out
// of the scatter loops once the blocks are busy.
inline void flagBlock(uint8_t* bytes, int s) {
    if (!bytes[s >> 3]) bytes[s >> 3] = 1;
}

// Iterative depth-first search from root. The children of s are child(k) for the positions
// k of [first(s), last(s)), taken from the last to the first; a child that follow() refuses
// is skipped, and a child without children of its own is marked and finished at once
// without being pushed. finish(s) receives the finished sequences in post-order. Every
// examined child costs one unit of budget; when the budget runs out the search stops,
// clears the marks of the sequences still on its stack and returns false (the finished
// ones stay marked for the caller to clear).
template <typename First, typename Last, typename Child, typename Follow, typename Finish>
bool depthFirst(int root, const WorkArea& w, First first, Last last, Child child, Follow follow, Finish finish,
                int64_t& budget) {
    int32_t* stack = w.stack;
    int32_t* next = w.next;
    uint8_t* marks = w.bytes;
    int top = 0;
    stack[0] = root;
    next[0] = last(root);
    marks[root] = 1;
    while (top >= 0) {
        const int s = stack[top];
        const int begin = first(s);
        int pos = next[top];
        bool descended = false;
        while (pos > begin) {
            --pos;
            if (--budget < 0) {
                for (int k = 0; k <= top; ++k) marks[stack[k]] = 0;
                return false;
            }
            const int t = child(pos);
            if (marks[t] || !follow(t)) continue;
            marks[t] = 1;
            const int end = last(t);
            if (end == first(t)) {
                finish(t);
                continue;
            }
            next[top] = pos;
            ++top;
            stack[top] = t;
            next[top] = end;
            descended = true;
            break;
        }
        if (!descended) {
            finish(s);
            --top;
        }
    }
    return true;
}

// Edges a hyper-sparse search may examine before its pass is finished as the ordered sweep
// over `range` sequences instead: an examined edge costs several times a visited sequence
// of the sweep, so beyond this the search costs more than the sweep it avoids.
inline int64_t searchBudget(int64_t range) { return std::max<int64_t>(range, 0) / 8 + 16; }

inline void clearMarks(uint8_t* marks, const int32_t* list, int from, int to) {
    for (int k = from; k < to; ++k) marks[list[k]] = 0;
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
    uint8_t* bytes = workArea(slot).bytes;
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
            flagBlock(bytes, s);
        }
    }
    const int32_t* start = lEtaStart.get();
    const int32_t* rows = lRowIndex.get();
    const double* vals = lValues.get();
    if (s0 < end) {
        // Targets lie below their pivot (higher sequences): a block is complete once reached.
        const int firstBlock = s0 >> 3;
        const int lastBlock = (end - 1) >> 3;
        for (int block = firstBlock; block <= lastBlock; ++block) {
            if (block != firstBlock && bytes[block] == 0) continue;
            const int lo = std::max(block * 8, s0);
            const int hi = std::min(block * 8 + 8, end);
            for (int s = lo; s < hi; ++s) {
                const double z = v[s];
                if (z == 0.0) continue;
                list[out++] = s;
                const int kEnd = start[s + 1];
                for (int k = start[s]; k < kEnd; ++k) {
                    const int t = rows[k];
                    v[t] -= vals[k] * z;
                    flagBlock(bytes, t);
                }
            }
            bytes[block] = 0;
        }
    }
    for (int s = end; s < rowCount; ++s)
        if (v[s] != 0.0) list[out++] = s;
    if (s0 < end) bytes[s0 >> 3] = 0;
    for (int b = end >> 3; b <= (rowCount + 7) >> 3; ++b) bytes[b] = 0;
    x.count = out;
}

void BasisFactor::ftranLHyper(UnpackedVector& x, int32_t* list, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    const int count = x.count;
    const int32_t* start = lEtaStart.get();
    const int32_t* rows = lRowIndex.get();
    const double* vals = lValues.get();
    // Every sequence of the pass is below rowCount = lFirstEta + lEtaCount, so each has an
    // eta (possibly empty).
    auto first = [start](int s) { return start[s]; };
    auto last = [start](int s) { return start[s + 1]; };
    auto child = [rows](int k) { return int(rows[k]); };
    auto follow = [](int) { return true; };
    int nf = 0;
    int32_t* finished = w.list;
    auto finish = [&nf, finished](int s) { finished[nf++] = s; };
    int s0 = rowCount;
    for (int k = 0; k < count; ++k)
        if (list[k] >= lFirstEta) s0 = std::min(s0, int(list[k]));
    int64_t budget = searchBudget(rowCount - denseSize - s0);
    for (int k = 0; k < count; ++k) {
        const int s = list[k];
        if (s < lFirstEta || w.bytes[s]) continue;
        if (!depthFirst(s, w, first, last, child, follow, finish, budget)) {
            clearMarks(w.bytes, finished, 0, nf);
            ftranLSweep(x, list);
            return;
        }
    }
    int out = 0;
    for (int k = 0; k < count; ++k)
        if (list[k] < lFirstEta) list[out++] = list[k];
    for (int f = nf - 1; f >= 0; --f) {
        const int s = finished[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        list[out++] = s;
        const int kEnd = start[s + 1];
        for (int k = start[s]; k < kEnd; ++k) v[rows[k]] -= vals[k] * z;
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
    uint8_t* bytes = workArea(slot).bytes;
    double* v = y.values;
    for (int k = 0; k < y.count; ++k) {
        const int s = list[k];
        if (s < lowest)
            v[s] = 0.0;
        else
            flagBlock(bytes, s);
    }
    int32_t* out = y.indices;
    int n = 0;
    const int32_t* cs = uColumnStart.get();
    const int32_t* cl = uColumnLength.get();
    const int32_t* rows = uRowIndex.get();
    const double* vals = uValues.get();
    const double* reciprocal = pivotReciprocal.get();
    const bool negate = slackCoefficient != 1.0;
    const int slackEnd = slackPivotCount;
    const int top = uPivotCount - 1;
    // Targets lie above their column (lower sequences): a block is complete once reached.
    for (int block = top >> 3; block >= (lowest >> 3) && block >= 0; --block) {
        if (bytes[block] == 0) continue;
        for (int s = std::min(block * 8 + 7, top); s >= std::max(block * 8, lowest); --s) {
            const double z = v[s];
            if (z == 0.0) continue;
            if (s >= slackEnd) {
                v[s] = 0.0;
                const int kBegin = cs[s];
                if (lowest == 0) {
                    for (int k = kBegin + cl[s] - 1; k >= kBegin; --k) {
                        const int t = rows[k];
                        v[t] -= vals[k] * z;
                        flagBlock(bytes, t);
                    }
                } else {
                    for (int k = kBegin + cl[s] - 1; k >= kBegin; --k) {
                        const int t = rows[k];
                        if (t < lowest) continue;
                        v[t] -= vals[k] * z;
                        flagBlock(bytes, t);
                    }
                }
                v[s] = z * reciprocal[s];
            } else if (negate) {
                v[s] = -z;
            }
            out[n++] = s;
        }
        bytes[block] = 0;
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
    int32_t* finished = w.list;
    int nf = 0;
    int slackTop = rowSlotCapacity;
    auto first = [cs](int s) { return cs[s]; };
    auto last = [cs, cl](int s) { return cs[s] + cl[s]; };
    auto child = [rows](int k) { return int(rows[k]); };
    auto follow = [lowest](int t) { return t >= lowest; };
    auto finish = [&](int s) {
        if (s < slackEnd)
            finished[--slackTop] = s;
        else
            finished[nf++] = s;
    };
    int64_t budget = searchBudget(uPivotCount - lowest);
    for (int k = 0; k < y.count; ++k) {
        const int root = list[k];
        if (root < lowest) {
            v[root] = 0.0;
            continue;
        }
        if (w.bytes[root]) continue;
        if (!depthFirst(root, w, first, last, child, follow, finish, budget)) {
            clearMarks(w.bytes, finished, 0, nf);
            clearMarks(w.bytes, finished, slackTop, rowSlotCapacity);
            if (lowest == 0)
                ftranUSweep(y);
            else
                ftranUBitmapFrom(y, list, lowest, slot);
            return;
        }
    }
    int32_t* out = y.indices;
    int n = 0;
    const double* reciprocal = pivotReciprocal.get();
    for (int f = nf - 1; f >= 0; --f) {
        const int s = finished[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        v[s] = 0.0;
        const int kBegin = cs[s];
        if (lowest == 0) {
            for (int k = kBegin + cl[s] - 1; k >= kBegin; --k) v[rows[k]] -= vals[k] * z;
        } else {
            for (int k = kBegin + cl[s] - 1; k >= kBegin; --k) {
                const int t = rows[k];
                if (t >= lowest) v[t] -= vals[k] * z;
            }
        }
        v[s] = z * reciprocal[s];
        out[n++] = s;
    }
    const bool negate = slackCoefficient != 1.0;
    for (int f = rowSlotCapacity - 1; f >= slackTop; --f) {
        const int s = finished[f];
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
    uint8_t* bytes = workArea(slot).bytes;
    double* v = x.values;
    int32_t* out = x.indices;
    for (int k = 0; k < x.count; ++k) flagBlock(bytes, out[k]);
    int n = 0;
    const int32_t* rs = uRowStart.get();
    const int32_t* rl = uRowLength.get();
    const int32_t* cols = uColumnIndex.get();
    const int32_t* posOf = uRowToColumnPos.get();
    const double* vals = uValues.get();
    const int top = uPivotCount - 1;
    start = std::max(start, 0);
    // Targets are higher sequences: a block is complete once reached.
    for (int block = start >> 3; block <= (top >> 3); ++block) {
        if (bytes[block] == 0) continue;
        for (int s = std::max(block * 8, start); s <= std::min(block * 8 + 7, top); ++s) {
            const double z = v[s];
            if (z == 0.0) continue;
            const int kEnd = rs[s] + rl[s];
            for (int k = rs[s]; k < kEnd; ++k) {
                const int t = cols[k];
                v[t] -= vals[posOf[k]] * z;
                flagBlock(bytes, t);
            }
            out[n++] = s;
        }
        bytes[block] = 0;
    }
    if (top >= 0) bytes[uPivotCount >> 3] = 0;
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
    auto first = [rs](int s) { return rs[s]; };
    auto last = [rs, rl](int s) { return rs[s] + rl[s]; };
    auto child = [cols](int k) { return int(cols[k]); };
    auto follow = [](int) { return true; };
    int32_t* finished = w.list;
    int nf = 0;
    auto finish = [&nf, finished](int s) { finished[nf++] = s; };
    int lowest = uPivotCount;
    for (int k = 0; k < x.count; ++k) lowest = std::min(lowest, int(x.indices[k]));
    int64_t budget = searchBudget(uPivotCount - lowest);
    for (int k = 0; k < x.count; ++k) {
        const int s = x.indices[k];
        if (w.bytes[s]) continue;
        if (!depthFirst(s, w, first, last, child, follow, finish, budget)) {
            clearMarks(w.bytes, finished, 0, nf);
            btranUSweep(x, lowest);
            return;
        }
    }
    int32_t* out = x.indices;
    int n = 0;
    for (int f = nf - 1; f >= 0; --f) {
        const int s = finished[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        const int kEnd = rs[s] + rl[s];
        for (int k = rs[s]; k < kEnd; ++k) v[cols[k]] -= vals[posOf[k]] * z;
        out[n++] = s;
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
    uint8_t* bytes = workArea(slot).bytes;
    double* v = x.values;
    int32_t* out = x.indices;
    for (int k = 0; k < x.count; ++k) flagBlock(bytes, out[k]);
    int n = 0;
    const int32_t* rowStart = lRowStart.get();
    const int32_t* etas = lRowEta.get();
    const double* vals = lRowValues.get();
    const int top = rowCount - 1;
    // Targets are lower sequences: a block is complete once reached.
    for (int block = top >> 3; block >= 0; --block) {
        if (bytes[block] == 0) continue;
        for (int s = std::min(block * 8 + 7, top); s >= block * 8; --s) {
            const double z = v[s];
            if (z == 0.0) continue;
            out[n++] = s;
            const int kBegin = rowStart[s];
            for (int k = rowStart[s + 1] - 1; k >= kBegin; --k) {
                const int t = etas[k];
                v[t] -= vals[k] * z;
                flagBlock(bytes, t);
            }
        }
        bytes[block] = 0;
    }
    x.count = n;
}

void BasisFactor::btranLHyper(UnpackedVector& x, int slot) {
    const WorkArea w = workArea(slot);
    double* v = x.values;
    const int32_t* rowStart = lRowStart.get();
    const int32_t* etas = lRowEta.get();
    const double* vals = lRowValues.get();
    auto first = [rowStart](int s) { return rowStart[s]; };
    auto last = [rowStart](int s) { return rowStart[s + 1]; };
    auto child = [etas](int k) { return int(etas[k]); };
    auto follow = [](int) { return true; };
    int32_t* finished = w.list;
    int nf = 0;
    auto finish = [&nf, finished](int s) { finished[nf++] = s; };
    int highest = -1;
    for (int k = 0; k < x.count; ++k) highest = std::max(highest, int(x.indices[k]));
    int64_t budget = searchBudget(highest + 1);
    for (int k = 0; k < x.count; ++k) {
        const int s = x.indices[k];
        if (w.bytes[s] || v[s] == 0.0) continue;
        if (!depthFirst(s, w, first, last, child, follow, finish, budget)) {
            clearMarks(w.bytes, finished, 0, nf);
            btranLSweep(x);
            return;
        }
    }
    int32_t* out = x.indices;
    int n = 0;
    for (int f = nf - 1; f >= 0; --f) {
        const int s = finished[f];
        w.bytes[s] = 0;
        const double z = v[s];
        if (z == 0.0) continue;
        const int kBegin = rowStart[s];
        for (int k = rowStart[s + 1] - 1; k >= kBegin; --k) v[etas[k]] -= vals[k] * z;
        out[n++] = s;
    }
    x.count = n;
}

}  // namespace Tarvo

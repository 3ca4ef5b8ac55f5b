#include "solver/EquitablePartitionReducer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <random>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"
#include "simplex/LuColumnSelector.h"

namespace Tarvo {

namespace {

constexpr uint32_t kSeed = 666;

// The nonbasic code a variable takes when a rebuilt basis leaves it out: free, fixed
// (|lower - upper| < 1e-10 |lower| + 1e-10); otherwise the nearer bound when the box is wider
// than |dual|, else the bound the dual's sign points to (upper when negative).
uint8_t nonbasicStatusFor(double value, double dual, double lower, double upper) {
    if (lower < -kProblemInfinity && upper > kProblemInfinity) return BasisStatus::Free;
    if (std::fabs(lower - upper) < 1e-10 * std::fabs(lower) + 1e-10) return BasisStatus::Fixed;
    if (upper - lower > std::fabs(dual)) return value - lower > upper - value ? BasisStatus::AtUpper : BasisStatus::AtLower;
    return dual < 0 ? BasisStatus::AtUpper : BasisStatus::AtLower;
}

double unitDraw(std::mt19937& generator) { return double(generator()) / 4294967295.0; }

bool finiteLower(double lower) { return !(lower < -kProblemInfinity); }
bool finiteUpper(double upper) { return !(upper > kProblemInfinity); }
// 0 both bounds finite, 1 only the lower one, 2 only the upper one, 3 free.
double boundKind(double lower, double upper) {
    const bool lo = finiteLower(lower), up = finiteUpper(upper);
    return lo && up ? 0.0 : lo ? 1.0 : up ? 2.0 : 3.0;
}

struct ValuedElement {
    int32_t element;
    double value;
};

bool byValue(const ValuedElement& a, const ValuedElement& b) { return a.value < b.value; }

// ---------------------------------------------------------------- worklist analysis

// Indexed binary min-heap of class indices keyed by class weight.
class ClassQueue {
    struct Entry {
        int32_t cls;
        int32_t key;
    };

public:
    bool empty() const { return entries_.empty(); }
    int32_t topKey() const { return entries_[0].key; }

    // Queued: the key changes in place; otherwise the class is pushed.
    void update(int32_t cls, int32_t key) {
        if (size_t(cls) < position_.size() && position_[size_t(cls)] >= 0) {
            const int32_t p = position_[size_t(cls)];
            entries_[size_t(p)].key = key;
            restore(p);
        } else {
            push(cls, key);
        }
    }
    void push(int32_t cls, int32_t key) {
        if (size_t(cls) >= position_.size()) position_.resize(2 * size_t(cls) + 100, -1);
        entries_.push_back({cls, key});
        position_[size_t(cls)] = int32_t(entries_.size()) - 1;
        restore(int32_t(entries_.size()) - 1);
    }
    struct Popped {
        int32_t cls;
        int32_t key;
    };
    Popped popTop() {
        const Entry top = entries_[0];
        position_[size_t(top.cls)] = -1;
        const Entry last = entries_.back();
        entries_.pop_back();
        if (!entries_.empty()) {
            entries_[0] = last;
            position_[size_t(last.cls)] = 0;
            restore(0);
        }
        return {top.cls, top.key};
    }

private:
    void place(int32_t p, const Entry& e) {
        entries_[size_t(p)] = e;
        position_[size_t(e.cls)] = p;
    }
    void restore(int32_t p) {
        const Entry e = entries_[size_t(p)];
        while (p > 0) {
            const int32_t parent = (p - 1) / 2;
            if (!(e.key < entries_[size_t(parent)].key)) break;
            place(p, entries_[size_t(parent)]);
            p = parent;
        }
        const int32_t size = int32_t(entries_.size());
        for (;;) {
            const int32_t left = 2 * p + 1, right = left + 1;
            if (left >= size) break;
            int32_t child = -1;
            if (right < size && entries_[size_t(right)].key < e.key &&
                !(entries_[size_t(right)].key > entries_[size_t(left)].key))
                child = right;
            else if (entries_[size_t(left)].key < e.key)
                child = left;
            if (child < 0) break;
            place(p, entries_[size_t(child)]);
            p = child;
        }
        place(p, e);
    }

    std::vector<Entry> entries_;
    std::vector<int32_t> position_;
};

// One side (columns or rows) of the worklist analysis: the members of a class occupy
// consecutive positions from its start. The per-class arrays grow with the classes (up to
// `capacity` indices): a refinement that stops early, as most do, never pays for all of
// them. The hash weight of class k is the k-th draw of the side's generator, drawn when
// first needed.
struct QueueSide {
    QueueSide(int32_t size, int32_t nonzeros, const int32_t* lengths)
        : size(size), capacity(3 * int64_t(size)), classOf(static_cast<size_t>(size), 0), elementAt(static_cast<size_t>(size)),
          positionOf(static_cast<size_t>(size)), elementWeight(static_cast<size_t>(size)), link(static_cast<size_t>(size)) {
        for (int32_t e = 0; e < size; ++e) {
            elementAt[size_t(e)] = e;
            positionOf[size_t(e)] = e;
            elementWeight[size_t(e)] = 1 + lengths[e];
        }
        classStart.reserve(size_t(capacity));
        classWeight.reserve(size_t(capacity));
        listHead.reserve(size_t(capacity));
        hashWeight.reserve(size_t(capacity));
        addClass(0, size + nonzeros);
    }
    // A new class index (the next one) with its start and weight.
    void addClass(int32_t start, int32_t weight) {
        classStart.push_back(start);
        classWeight.push_back(weight);
        listHead.push_back(-1);
    }
    // Weights for every class index handed out so far: draws below `smallWeights` give
    // 0.01 u, the others u + 0.01 (u a draw divided by 2^32 - 1).
    void drawWeights() {
        while (hashWeight.size() < size_t(classCount)) {
            const double u = unitDraw(weightDraws);
            hashWeight.push_back(int64_t(hashWeight.size()) < smallWeights ? 0.01 * u : u + 0.01);
        }
    }

    int32_t size;
    int64_t capacity;
    std::vector<int32_t> classOf, elementAt, positionOf, classStart, classWeight, elementWeight;
    std::vector<double> hashWeight;
    std::mt19937 weightDraws;
    int64_t smallWeights = 0;
    std::vector<int32_t> listHead, link;  // touched members bucketed by class
    int32_t classCount = 1;
    int32_t nonEmptyCount = 1;  // classes with members; refinement never lowers it
    ClassQueue queue;
};

// Marks, values and the touched list of one split step.
struct Touched {
    explicit Touched(int32_t size) : value(static_cast<size_t>(size), 0.0), mark(static_cast<size_t>(size), 0) {}
    void touch(int32_t e, double add) {
        if (!mark[size_t(e)]) {
            mark[size_t(e)] = 1;
            value[size_t(e)] = 0.0;
            list.push_back(e);
        }
        value[size_t(e)] += add;
    }
    void set(int32_t e, double v) {
        touch(e, 0.0);
        value[size_t(e)] = v;
    }
    void clear() {
        for (int32_t e : list) mark[size_t(e)] = 0;
        list.clear();
    }
    std::vector<double> value;
    std::vector<uint8_t> mark;
    std::vector<int32_t> list;
};

// Raised inside the analysis when a side runs out of class indices.
struct ClassIndicesExhausted {};

// Splits the classes of the touched elements by value. A run holding every member of its
// class is never moved, so an index is spent only where a class really splits; should a side
// still run out of indices, ClassIndicesExhausted ends the analysis.
void splitClassesByValue(QueueSide& side, Touched& touched, bool withQueue, double a, double r,
                         std::vector<int32_t>& groups, std::vector<ValuedElement>& scratch) {
    if (touched.list.empty()) return;
    groups.clear();
    for (int32_t e : touched.list) {
        const int32_t c = side.classOf[size_t(e)];
        if (side.listHead[size_t(c)] < 0) groups.push_back(c);
        side.link[size_t(e)] = side.listHead[size_t(c)];
        side.listHead[size_t(c)] = e;
    }
    for (int32_t g : groups) {
        scratch.clear();
        int64_t touchedWeight = 0;
        for (int32_t e = side.listHead[size_t(g)]; e >= 0; e = side.link[size_t(e)]) {
            scratch.push_back({e, touched.value[size_t(e)]});
            touchedWeight += side.elementWeight[size_t(e)];
        }
        side.listHead[size_t(g)] = -1;
        double lo = scratch[0].value, hi = scratch[0].value;
        for (const auto& s : scratch) {
            lo = std::min(lo, s.value);
            hi = std::max(hi, s.value);
        }
        const bool differ = lo < hi - std::fabs(lo) * r - a;
        const bool whole = touchedWeight >= side.classWeight[size_t(g)];
        if (!differ && whole) continue;
        if (differ) std::stable_sort(scratch.begin(), scratch.end(), byValue);
        // Run boundaries.
        std::vector<size_t> starts{0};
        if (differ)
            for (size_t k = 1; k < scratch.size(); ++k)
                if (scratch[k].value > scratch[k - 1].value + std::fabs(scratch[k - 1].value) * r + a)
                    starts.push_back(k);
        if (starts.size() == 1 && whole) continue;  // one run with every member: nothing splits
        starts.push_back(scratch.size());
        for (size_t run = 0; run + 1 < starts.size(); ++run) {
            const size_t begin = starts[run], end = starts[run + 1];
            if (std::fabs(scratch[begin].value) < r) {
                if (withQueue) side.queue.update(g, side.classWeight[size_t(g)]);
                continue;
            }
            if (side.classCount >= side.capacity) throw ClassIndicesExhausted();
            const int32_t c = side.classCount++;
            ++side.nonEmptyCount;
            int32_t runWeight = 0;
            side.addClass(side.classStart[size_t(g)], 0);
            for (size_t k = begin; k < end; ++k) {
                const int32_t e = scratch[k].element;
                runWeight += side.elementWeight[size_t(e)];
                const int32_t target = side.classStart[size_t(g)];
                const int32_t from = side.positionOf[size_t(e)];
                const int32_t other = side.elementAt[size_t(target)];
                side.elementAt[size_t(target)] = e;
                side.positionOf[size_t(e)] = target;
                side.elementAt[size_t(from)] = other;
                side.positionOf[size_t(other)] = from;
                side.classOf[size_t(e)] = c;
                ++side.classStart[size_t(g)];
            }
            side.classWeight[size_t(c)] = runWeight;
            side.classWeight[size_t(g)] -= runWeight;
            if (side.classWeight[size_t(g)] == 0) --side.nonEmptyCount;
            if (withQueue) {
                side.queue.push(c, runWeight);
                side.queue.update(g, side.classWeight[size_t(g)]);
            }
        }
    }
}

// A lower bound on the number of distinct patterns among `count` compressed lines (entries
// of magnitude below 1e-9 ignored, so near-zero entries never tell lines apart): lines are
// keyed by a sum of pseudo-random 64-bit words of their indices, and equal keys count once
// (a collision only lowers the count).
int64_t distinctPatternCount(int32_t count, const int32_t* starts, const int32_t* index, const double* value) {
    std::vector<uint64_t> keys(static_cast<size_t>(count));
    for (int32_t line = 0; line < count; ++line) {
        RunStop::count(starts[line + 1] - starts[line] + 1);
        uint64_t key = 0;
        for (int32_t q = starts[line]; q < starts[line + 1]; ++q) {
            if (!(std::fabs(value[q]) >= 1e-9)) continue;
            uint64_t z = uint64_t(uint32_t(index[q])) + 0x9e3779b97f4a7c15ull;  // splitmix64 of the index
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            key += z ^ (z >> 31);
        }
        keys[size_t(line)] = key;
    }
    std::vector<uint64_t> scratch;
    radixSortKeys(keys.data(), keys.data() + keys.size(), scratch);
    return std::unique(keys.begin(), keys.end()) - keys.begin();
}

// True when colouring the columns by cost (non-zero costs touched, runs cut at gaps above
// 1e-13 |previous| + 1e-13) leaves every column in a class of its own; false when it may not
// (also for NaN costs and for costs near zero, which may stay with the untouched columns).
bool costsSetColumnsApart(int32_t n, const double* cost) {
    std::vector<uint64_t> keys;
    keys.reserve(size_t(n));
    int32_t zeros = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (cost[j] == 0.0) ++zeros;
        else if (!(std::fabs(cost[j]) >= 1e-12)) return false;
        else keys.push_back(orderedKeyOf(cost[j]));
    }
    if (zeros > 1) return false;
    std::vector<uint64_t> scratch;
    radixSortKeys(keys.data(), keys.data() + keys.size(), scratch);
    for (size_t k = 1; k < keys.size(); ++k) {
        const double previous = valueOfOrderedKey(keys[k - 1]), next = valueOfOrderedKey(keys[k]);
        if (!(next > previous + std::fabs(previous) * 1e-13 + 1e-13)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- sweep analysis

// One side of the sweep analysis: classes as linked lists.
struct SweepSide {
    SweepSide(int32_t size)
        : size(size), capacity(2 * int64_t(size)), classOf(static_cast<size_t>(size), 0), head(static_cast<size_t>(capacity), -1),
          next(static_cast<size_t>(size)), splitterWeight(static_cast<size_t>(capacity)), mark(static_cast<size_t>(capacity), 0) {
        for (int32_t e = 0; e < size; ++e) next[size_t(e)] = e + 1 < size ? e + 1 : -1;
        head[0] = 0;
    }
    int32_t size;
    int64_t capacity;
    std::vector<int32_t> classOf, head, next;
    std::vector<double> splitterWeight;
    std::vector<uint8_t> mark;
    int32_t classCount = 1;
    int32_t indexCounter = 1;
    int32_t processed = 0;
};

// Dissolves every marked class whose values differ into runs of nearly equal values, each a
// new class. A class that would form a single run keeps its index; should a side still run
// out of indices, ClassIndicesExhausted ends the analysis.
void splitMarkedClasses(SweepSide& side, const std::vector<double>& value, bool allMarked, double a, double r,
                        std::vector<ValuedElement>& scratch) {
    const int32_t counter = side.indexCounter;
    for (int32_t k = 0; k < counter; ++k) {
        if ((!allMarked && !side.mark[size_t(k)]) || side.head[size_t(k)] < 0) continue;
        double lo = value[size_t(side.head[size_t(k)])], hi = lo;
        for (int32_t e = side.head[size_t(k)]; e >= 0; e = side.next[size_t(e)]) {
            lo = std::min(lo, value[size_t(e)]);
            hi = std::max(hi, value[size_t(e)]);
        }
        if (std::fabs(lo - hi) <= std::fabs(lo) * r + a) continue;
        scratch.clear();
        for (int32_t e = side.head[size_t(k)]; e >= 0; e = side.next[size_t(e)]) scratch.push_back({e, value[size_t(e)]});
        const auto rest = std::stable_partition(scratch.begin(), scratch.end(),
                                                [a](const ValuedElement& s) { return std::fabs(s.value) < a; });
        std::stable_sort(rest, scratch.end(), byValue);
        std::vector<size_t> starts{0};
        for (size_t q = 1; q < scratch.size(); ++q)
            if (std::fabs(scratch[q - 1].value - scratch[q].value) > std::fabs(scratch[q].value) * r + a)
                starts.push_back(q);
        if (starts.size() == 1) continue;  // a single run: the class stays as it is
        if (side.indexCounter + int64_t(starts.size()) > side.capacity) throw ClassIndicesExhausted();
        starts.push_back(scratch.size());
        for (size_t run = 0; run + 1 < starts.size(); ++run) {
            const int32_t c = side.indexCounter++;
            // Linked in walk order: prepend from the back.
            int32_t first = -1;
            for (size_t q = starts[run + 1]; q-- > starts[run];) {
                const int32_t e = scratch[q].element;
                side.next[size_t(e)] = first;
                side.classOf[size_t(e)] = c;
                first = e;
            }
            side.head[size_t(c)] = first;
        }
        side.head[size_t(k)] = -1;
        side.classCount += int32_t(starts.size()) - 2;
    }
}

// The values of one model colouring for every element of a side.
template <typename F>
std::vector<double> colouring(int32_t size, F f) {
    std::vector<double> v(static_cast<size_t>(size));
    for (int32_t e = 0; e < size; ++e) v[size_t(e)] = f(e);
    return v;
}

bool isEqualityRow(double lower, double upper) { return lower > upper - 1e-13 - std::fabs(upper) * 1e-13; }

}  // namespace

// ---------------------------------------------------------------- reduced problem

void EquitablePartitionReducer::buildReducedProblem(const ProblemData& problem, const std::vector<int32_t>& columnClassOf,
                                                    int32_t numColumnClasses, int32_t numRowClasses) {
    const int32_t n = problem.numColumns();
    auto byClass = [](const ClassMember& x, const ClassMember& y) { return x.cls < y.cls; };
    std::stable_sort(rowClasses.begin(), rowClasses.end(), byClass);
    std::stable_sort(columnClasses.begin(), columnClasses.end(), byClass);
    const std::shared_ptr<const CompressedSparseMatrix> rows = problem.rowwiseMatrix();

    std::vector<double> rowLower(static_cast<size_t>(numRowClasses)), rowUpper(static_cast<size_t>(numRowClasses));
    std::vector<int32_t> tripletRow, tripletColumn;
    std::vector<double> tripletValue;
    std::vector<int32_t> slot(static_cast<size_t>(numColumnClasses), -1);
    std::vector<int32_t> touchedColumns;
    int32_t previous = -1;
    for (const ClassMember& member : rowClasses) {
        if (member.cls == previous) continue;
        previous = member.cls;
        const int32_t i = member.index, I = member.cls;
        rowLower[size_t(I)] = problem.lower()[n + i];
        rowUpper[size_t(I)] = problem.upper()[n + i];
        touchedColumns.clear();
        const size_t base = tripletValue.size();
        for (int32_t q = rows->columnStarts[size_t(i)]; q < rows->columnStarts[size_t(i) + 1]; ++q) {
            const int32_t J = columnClassOf[size_t(rows->rowIndices[size_t(q)])];
            if (slot[size_t(J)] < 0) {
                slot[size_t(J)] = int32_t(tripletValue.size());
                touchedColumns.push_back(J);
                tripletRow.push_back(I);
                tripletColumn.push_back(J);
                tripletValue.push_back(0.0);
            }
            tripletValue[size_t(slot[size_t(J)])] += rows->values[size_t(q)];
        }
        (void)base;
        for (int32_t J : touchedColumns) slot[size_t(J)] = -1;
    }
    // Compressed columns; rows ascend within a column because row classes were taken in order.
    const int32_t nnz = int32_t(tripletValue.size());
    std::vector<int32_t> starts(static_cast<size_t>(numColumnClasses) + 1, 0);
    for (int32_t J : tripletColumn) ++starts[size_t(J) + 1];
    for (int32_t J = 0; J < numColumnClasses; ++J) starts[size_t(J) + 1] += starts[size_t(J)];
    std::vector<int32_t> fill(starts.begin(), starts.end() - 1), rowIndex(static_cast<size_t>(nnz));
    std::vector<double> values(static_cast<size_t>(nnz));
    for (int32_t q = 0; q < nnz; ++q) {
        const int32_t at = fill[size_t(tripletColumn[size_t(q)])]++;
        rowIndex[size_t(at)] = tripletRow[size_t(q)];
        values[size_t(at)] = tripletValue[size_t(q)];
    }
    std::vector<double> cost(static_cast<size_t>(numColumnClasses), 0.0), lower(static_cast<size_t>(numColumnClasses)),
        upper(static_cast<size_t>(numColumnClasses));
    previous = -1;
    for (const ClassMember& member : columnClasses) {
        cost[size_t(member.cls)] += problem.objective()[member.index];
        if (member.cls == previous) continue;
        previous = member.cls;
        lower[size_t(member.cls)] = problem.lower()[member.index];
        upper[size_t(member.cls)] = problem.upper()[member.index];
    }
    auto model = std::make_unique<ProblemData>(numColumnClasses, numRowClasses, cost.data(), upper.data(),
                                               lower.data(), rowUpper.data(), rowLower.data(), nnz, values.data(),
                                               starts.data(), rowIndex.data(), problem.objectiveConstant);
    model->maximise = problem.maximise;
    setReduced(std::move(model));
}

// ---------------------------------------------------------------- worklist analysis

void QueuedPartitionReducer::analyzeQueued(const ProblemData& problem, const ParameterTable& params,
                                           const double* columnColours, const double* rowColours) {
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    if (params.intValue(kGeneralGroup, GenInt::EquitablePartition) == 0 || n < 5 || m < 5) return;
    const std::shared_ptr<const CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    const int32_t* cs = problem.columnStarts();
    const int32_t* ri = problem.rowIndices();
    const double* av = problem.values();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const double* cost = problem.objective();
    // With every column in a class of its own, two rows can end in one class only when they
    // have the same pattern, so the distinct patterns bound the final row classes from below
    // (and the same with the sides swapped): refinement cannot pay when that bound already
    // fails the worth check. Each side's patterns are counted once.
    int64_t rowPatterns = -1, columnPatterns = -1;
    const auto rowPatternsFail = [&] {
        if (rowPatterns < 0)
            rowPatterns = distinctPatternCount(m, rowwise->columnStarts.data(), rowwise->rowIndices.data(),
                                               rowwise->values.data());
        return !(rowPatterns < m * rowRatio);
    };
    // Costs that set every column apart settle it before the colourings are built.
    if (!columnColours && !rowColours && !(n < n * columnRatio) && costsSetColumnsApart(n, cost) && rowPatternsFail())
        return;
    std::vector<int32_t> columnLengths(static_cast<size_t>(n)), rowLengths(static_cast<size_t>(m));
    for (int32_t j = 0; j < n; ++j) columnLengths[size_t(j)] = cs[j + 1] - cs[j];
    for (int32_t i = 0; i < m; ++i) rowLengths[size_t(i)] = rowwise->columnStarts[size_t(i) + 1] - rowwise->columnStarts[size_t(i)];
    QueueSide cols(n, nnz, columnLengths.data()), rows(m, nnz, rowLengths.data());
    Touched touchedColumns(n), touchedRows(m);
    std::vector<int32_t> groups;
    std::vector<ValuedElement> scratch;

    // A side whose classes all have one member each stays so: a colouring has nothing to do.
    auto colourSide = [&](QueueSide& side, Touched& touched, double a, double r, auto touches, auto value) {
        if (side.nonEmptyCount == side.size) return;
        for (int32_t e = 0; e < side.size; ++e)
            if (touches(e)) touched.set(e, value(e));
        splitClassesByValue(side, touched, false, a, r, groups, scratch);
        touched.clear();
    };
    auto all = [](int32_t) { return true; };
    const auto patternsDefeatRefinement = [&] {
        if (cols.nonEmptyCount == n && !(n < n * columnRatio) && rowPatternsFail()) return true;
        if (rows.nonEmptyCount == m && !(m < m * rowRatio)) {
            if (columnPatterns < 0) columnPatterns = distinctPatternCount(n, cs, ri, av);
            if (!(columnPatterns < n * columnRatio)) return true;
        }
        return false;
    };
    try {
        if (columnColours)
            colourSide(cols, touchedColumns, 1e-13, 1e-13, all, [&](int32_t j) { return columnColours[j]; });
        if (rowColours) colourSide(rows, touchedRows, 1e-13, 1e-13, all, [&](int32_t i) { return rowColours[i]; });
        if (cols.classCount > n * columnRatio && rows.classCount > m * rowRatio) return;

        colourSide(cols, touchedColumns, 1e-13, 1e-13, [&](int32_t j) { return !(cost[j] == 0.0); },
                   [&](int32_t j) { return cost[j]; });
        if (patternsDefeatRefinement()) return;
        colourSide(rows, touchedRows, 1e-13, 1e-13, [&](int32_t i) { return !(cost[n + i] == 0.0); },
                   [&](int32_t i) { return cost[n + i]; });
        for (int side = 0; side < 2; ++side) {
            QueueSide& s = side == 0 ? cols : rows;
            Touched& t = side == 0 ? touchedColumns : touchedRows;
            const int32_t offset = side == 0 ? 0 : n;
            colourSide(s, t, 1e-13, 1e-13, all,
                       [&](int32_t e) { return boundKind(lower[offset + e], upper[offset + e]); });
            colourSide(s, t, 1e-8, 1e-13, [&](int32_t e) { return finiteLower(lower[offset + e]); },
                       [&](int32_t e) { return lower[offset + e]; });
            colourSide(s, t, 1e-8, 1e-13, [&](int32_t e) { return finiteUpper(upper[offset + e]); },
                       [&](int32_t e) { return upper[offset + e]; });
        }

        // Refinement only splits classes: once both sides have as many classes as the worth
        // check allows, no partition it reaches can pay, and the rest of the work is skipped.
        const auto hopeless = [&] {
            return !(cols.nonEmptyCount < n * columnRatio || rows.nonEmptyCount < m * rowRatio);
        };
        if (hopeless() || patternsDefeatRefinement()) return;
        for (int32_t k = 0; k < cols.classCount; ++k) cols.queue.push(k, cols.classWeight[size_t(k)]);
        for (int32_t k = 0; k < rows.classCount; ++k) rows.queue.push(k, rows.classWeight[size_t(k)]);
        // One stream of draws: the column classes' 3n weights, then the row classes'.
        cols.weightDraws.seed(kSeed);
        rows.weightDraws.seed(kSeed);
        rows.weightDraws.discard(static_cast<unsigned long long>(cols.capacity));
        rows.smallWeights = 2 * int64_t(m);

        double work = 0.0;
        const double workLimit = double(passLimit) * double(nnz);
        while (!cols.queue.empty() || !rows.queue.empty()) {
            RunStop::count(1);
            if (work > workLimit) return;
            const bool columnSide =
                !cols.queue.empty() && (rows.queue.empty() || cols.queue.topKey() < rows.queue.topKey());
            QueueSide& from = columnSide ? cols : rows;
            QueueSide& to = columnSide ? rows : cols;
            Touched& touched = columnSide ? touchedRows : touchedColumns;
            const auto top = from.queue.popTop();
            if (top.key == 0) continue;
            const int32_t* starts = columnSide ? cs : rowwise->columnStarts.data();
            const int32_t* index = columnSide ? ri : rowwise->rowIndices.data();
            const double* value = columnSide ? av : rowwise->values.data();
            to.drawWeights();
            for (int32_t p = from.classStart[size_t(top.cls)];
                 p < from.size && from.classOf[size_t(from.elementAt[size_t(p)])] == top.cls; ++p) {
                const int32_t e = from.elementAt[size_t(p)];
                work += starts[e + 1] - starts[e];
                for (int32_t q = starts[e]; q < starts[e + 1]; ++q) {
                    const int32_t o = index[q];
                    touched.touch(o, value[q] * to.hashWeight[size_t(to.classOf[size_t(o)])]);
                }
            }
            splitClassesByValue(to, touched, true, 1e-13, 1e-13, groups, scratch);
            touched.clear();
            if (hopeless()) return;
        }
    } catch (const ClassIndicesExhausted&) {
        return;  // no reduction
    }

    // Numbering: non-empty classes in index order, members in position order.
    auto number = [](QueueSide& side, std::vector<ClassMember>& list) {
        list.clear();
        int32_t k = 0;
        for (int32_t c = 0; c < side.classCount; ++c) {
            if (side.classWeight[size_t(c)] == 0) continue;
            for (int32_t p = side.classStart[size_t(c)];
                 p < side.size && side.classOf[size_t(side.elementAt[size_t(p)])] == c; ++p)
                list.push_back({side.elementAt[size_t(p)], k});
            ++k;
        }
        for (const ClassMember& member : list) side.classOf[size_t(member.index)] = member.cls;
        return k;
    };
    const int32_t reducedColumns = number(cols, columnClasses);
    const int32_t reducedRows = number(rows, rowClasses);
    if (!(reducedColumns < n * columnRatio || reducedRows < m * rowRatio)) return;
    buildReducedProblem(problem, cols.classOf, reducedColumns, reducedRows);
}

// ---------------------------------------------------------------- sweep analysis

void EquitablePartitionReducer::analyze(const ProblemData& problem, const ParameterTable& params) {
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    if (params.intValue(kGeneralGroup, GenInt::EquitablePartition) == 0 || n < 3 || m < 3) return;
    SweepSide cols(n), rows(m);
    std::mt19937 generator(kSeed);
    for (int64_t k = 0; k < cols.capacity; ++k) cols.splitterWeight[size_t(k)] = unitDraw(generator) + 0.01;
    for (int64_t k = 0; k < rows.capacity; ++k) rows.splitterWeight[size_t(k)] = unitDraw(generator) + 0.01;
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const double* cost = problem.objective();
    std::vector<ValuedElement> scratch;
    auto finiteOrZero = [](double v) { return std::fabs(v) > kProblemInfinity ? 0.0 : v; };
    try {
        splitMarkedClasses(cols, colouring(n, [&](int32_t j) { return cost[j]; }), true, 1e-8, 1e-13, scratch);
        splitMarkedClasses(rows, colouring(m, [&](int32_t i) { return cost[n + i]; }), true, 1e-8, 1e-13, scratch);
        for (int side = 0; side < 2; ++side) {
            SweepSide& s = side == 0 ? cols : rows;
            const int32_t offset = side == 0 ? 0 : n;
            splitMarkedClasses(s, colouring(s.size, [&](int32_t e) { return boundKind(lower[offset + e], upper[offset + e]); }),
                               true, 1e-13, 1e-13, scratch);
            splitMarkedClasses(s, colouring(s.size, [&](int32_t e) { return finiteOrZero(lower[offset + e]); }), true,
                               1e-8, 1e-13, scratch);
            splitMarkedClasses(s, colouring(s.size, [&](int32_t e) { return finiteOrZero(upper[offset + e]); }), true,
                               1e-8, 1e-13, scratch);
        }
        const std::shared_ptr<const CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
        std::vector<double> rowValue(static_cast<size_t>(m)), columnValue(static_cast<size_t>(n));
        double work = 0.0;
        // Spreads the classes created since the last spread of `from` onto the other side.
        auto spread = [&](SweepSide& from, SweepSide& to, std::vector<double>& value, const int32_t* starts,
                          const int32_t* index, const double* a) {
            std::fill(value.begin(), value.end(), 0.0);
            std::fill(to.mark.begin(), to.mark.end(), 0);
            for (int32_t k = from.processed; k < from.indexCounter; ++k) {
                const double w = from.splitterWeight[size_t(k)];
                for (int32_t e = from.head[size_t(k)]; e >= 0; e = from.next[size_t(e)]) {
                    for (int32_t q = starts[e]; q < starts[e + 1]; ++q) {
                        value[size_t(index[q])] += a[q] * w;
                        to.mark[size_t(to.classOf[size_t(index[q])])] = 1;
                    }
                    work += starts[e + 1] - starts[e];
                }
            }
            from.processed = from.indexCounter;
            splitMarkedClasses(to, value, false, 1e-13, 1e-13, scratch);
        };
        while (cols.processed < cols.indexCounter || rows.processed < rows.indexCounter) {
            RunStop::poll();
            spread(cols, rows, rowValue, problem.columnStarts(), problem.rowIndices(), problem.values());
            spread(rows, cols, columnValue, rowwise->columnStarts.data(), rowwise->rowIndices.data(),
                   rowwise->values.data());
            if (work > double(passLimit) * nnz) return;
            if (cols.classCount == n && rows.classCount == m) return;
            if (cols.classCount >= n * columnRatio && rows.classCount >= m * rowRatio) return;
            if (work > double(passLimit - 5) * nnz) {
                double next = 0.0;
                splitMarkedClasses(rows, colouring(m, [&](int32_t i) {
                                       return isEqualityRow(lower[n + i], upper[n + i]) ? ++next : 0.0;
                                   }),
                                   true, 1e-13, 1e-13, scratch);
            }
        }
    } catch (const ClassIndicesExhausted&) {
        return;  // no reduction
    }
    auto number = [](SweepSide& side, std::vector<ClassMember>& list) {
        list.clear();
        int32_t k = 0;
        for (int32_t c = 0; c < side.indexCounter; ++c) {
            if (side.head[size_t(c)] < 0) continue;
            for (int32_t e = side.head[size_t(c)]; e >= 0; e = side.next[size_t(e)]) {
                list.push_back({e, k});
                side.classOf[size_t(e)] = k;
            }
            ++k;
        }
        return k;
    };
    const int32_t reducedColumns = number(cols, columnClasses);
    const int32_t reducedRows = number(rows, rowClasses);
    buildReducedProblem(problem, cols.classOf, reducedColumns, reducedRows);
}

// ---------------------------------------------------------------- forward and backward

void EquitablePartitionReducer::forward(RunContext& ctx) {
    const bool before = forwarded();
    ModelReducer::forward(ctx);
    if (before || !forwarded()) return;
    ParameterTable& params = *ctx.params;
    savedPrimalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    savedDualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    if (tightenTolerances) {
        params.setSpxReal(SpxReal::PrimalTolerance, std::min(savedPrimalTolerance, 1e-8));
        params.setSpxReal(SpxReal::DualTolerance, std::min(savedDualTolerance, 1e-8));
    }
}

void EquitablePartitionReducer::backward(RunContext& ctx) {
    if (!forwarded()) return;
    ModelReducer::backward(ctx);
    ctx.params->setSpxReal(SpxReal::PrimalTolerance, savedPrimalTolerance);
    ctx.params->setSpxReal(SpxReal::DualTolerance, savedDualTolerance);
}

void EquitablePartitionReducer::expandResult(RunContext& ctx, const ProblemData& original,
                                             const ProblemData& reducedModel, const ModelResult& from,
                                             ModelResult& to) {
    const int32_t n = original.numColumns(), m = original.numRows();
    const int32_t nr = reducedModel.numColumns(), mr = reducedModel.numRows();
    std::vector<int32_t> columnSize(static_cast<size_t>(nr), 0), rowSize(static_cast<size_t>(mr), 0);
    for (const ClassMember& member : columnClasses) ++columnSize[size_t(member.cls)];
    for (const ClassMember& member : rowClasses) ++rowSize[size_t(member.cls)];
    std::vector<uint8_t> covered(static_cast<size_t>(mr), 0);
    const bool expandOnly = ctx.params->intValue(kGeneralGroup, GenInt::SolutionTarget) != 0;
    int32_t basicCount = 0;
    for (const ClassMember& member : columnClasses) {
        const int32_t j = member.index, J = member.cls;
        to.dual[size_t(j)] = from.dual[size_t(J)] / columnSize[size_t(J)];
        to.primal[size_t(j)] = from.primal[size_t(J)];
        if (expandOnly) continue;
        to.basis[size_t(j)] = from.basis[size_t(J)];
        if (to.basis[size_t(j)] != BasisStatus::Basic) continue;
        if (reducedModel.isFree(J))
            for (int32_t q = reducedModel.columnStarts()[J]; q < reducedModel.columnStarts()[J + 1]; ++q)
                covered[size_t(reducedModel.rowIndices()[q])] = 1;
        ++basicCount;
    }
    for (const ClassMember& member : rowClasses) {
        const int32_t i = member.index, I = member.cls;
        to.dual[size_t(n + i)] = from.dual[size_t(nr + I)] / rowSize[size_t(I)];
        to.primal[size_t(n + i)] = from.primal[size_t(nr + I)];
        if (expandOnly) continue;
        uint8_t& code = to.basis[size_t(n + i)];
        code = from.basis[size_t(nr + I)];
        if (code == BasisStatus::Basic) {
            covered[size_t(I)] = 1;
            ++basicCount;
        } else if (!covered[size_t(I)] && std::fabs(to.dual[size_t(n + i)]) < savedDualTolerance) {
            covered[size_t(I)] = 1;
            code = BasisStatus::Basic;
            ++basicCount;
        }
    }
    if (expandOnly) return;  // status and counts are the reduced result's; slack basis codes

    const double pTol = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    const double dTol = ctx.params->spxReal(SpxReal::DualTolerance).value;
    const double* lower = original.lower();
    const double* upper = original.upper();
    if (0.8 * m > basicCount) {
        // Short of a basis: central rows with negligible duals join it.
        const std::unique_ptr<BlockPartition> central = findCentralRowsAndColumns(original, 18.0);
        int32_t c = basicCount;
        for (int32_t r : central->linkingRows) {
            if (c >= m) break;
            if (to.basis[size_t(n + r)] != BasisStatus::Basic && std::fabs(to.dual[size_t(n + r)]) < savedDualTolerance) {
                to.basis[size_t(n + r)] = BasisStatus::Basic;
                ++c;
            }
        }
    }
    std::vector<uint8_t> preferredColumns(static_cast<size_t>(n), 0), preferredRows(static_cast<size_t>(m), 0);
    for (int32_t j = 0; j < n; ++j) {
        if (to.basis[size_t(j)] != BasisStatus::Basic) continue;
        if (lower[j] + pTol < to.primal[size_t(j)] && to.primal[size_t(j)] < upper[j] - pTol) preferredColumns[size_t(j)] = 1;
        else --basicCount;
    }
    if (1.05 * m < basicCount)
        for (int32_t i = 0; i < m; ++i) {
            const double activity = to.primal[size_t(n + i)];
            if (to.basis[size_t(n + i)] == BasisStatus::Basic &&
                (activity < lower[n + i] + pTol || activity > upper[n + i] - pTol))
                to.basis[size_t(n + i)] = BasisStatus::Superbasic;
        }
    for (int32_t i = 0; i < m; ++i) preferredRows[size_t(i)] = std::fabs(to.dual[size_t(n + i)]) > dTol;
    std::vector<uint8_t> flags(static_cast<size_t>(n) + size_t(m), 0);
    int32_t freeCount = 0, maxLength = 0;
    for (int32_t k = 0; k < n + m; ++k) {
        if (to.basis[size_t(k)] != BasisStatus::Basic) continue;
        flags[size_t(k)] = 1;
        freeCount += original.isFree(k);
        if (k < n) maxLength = std::max(maxLength, original.columnStarts()[k + 1] - original.columnStarts()[k]);
    }
    bool selected = false;
    if (from.status == ModelStatus::Unknown || from.status == ModelStatus::Optimal) {
        const std::unique_ptr<CompressedSparseMatrix> a = CompressedSparseMatrix::fromArrays(
            m, n, original.numNonzeros(), original.values(), original.rowIndices(), original.columnStarts());
        const double threshold = (freeCount > 0.1 * n || maxLength > 100000) ? 0.3 : 0.03;
        LuColumnSelector selector(threshold, 1e9, 0.01, true, ctx.logger);
        selected = selectIndependentColumns(selector, *a, flags.data() + n, flags.data(), preferredRows.data(),
                                            preferredColumns.data()) == 0;
    }
    if (selected) {
        for (int32_t k = 0; k < n + m; ++k)
            to.basis[size_t(k)] = flags[size_t(k)] ? uint8_t(BasisStatus::Basic)
                                                   : nonbasicStatusFor(to.primal[size_t(k)], to.dual[size_t(k)],
                                                                       lower[k], upper[k]);
    } else {
        for (int32_t k = 0; k < n + m; ++k) to.basis[size_t(k)] = uint8_t(k < n ? BasisStatus::Superbasic : BasisStatus::Basic);
    }
    to.status = from.status == ModelStatus::Optimal ? int32_t(ModelStatus::Unknown) : from.status;
}

// ---------------------------------------------------------------- factories

namespace {

// A reducer is handed out only with a reduced problem of other dimensions than the input's.
std::unique_ptr<EquitablePartitionReducer> keepIfReduced(std::unique_ptr<EquitablePartitionReducer> reducer,
                                                         const ProblemData& problem) {
    const ProblemData* reduced = reducer->reducedProblem();
    if (!reduced || (reduced->numColumns() == problem.numColumns() && reduced->numRows() == problem.numRows()))
        return nullptr;
    return reducer;
}

}  // namespace

std::unique_ptr<EquitablePartitionReducer> createModelReducerC(const ProblemData& problem, const ParameterTable& params,
                                                               int32_t passLimit, double columnRatio, double rowRatio) {
    if (problem.numColumns() < 2 || problem.numRows() < 2) return nullptr;
    auto reducer = std::make_unique<QueuedPartitionReducer>(passLimit, columnRatio, rowRatio);
    reducer->analyzeQueued(problem, params, nullptr, nullptr);
    return keepIfReduced(std::move(reducer), problem);
}

std::unique_ptr<EquitablePartitionReducer> createModelReducerCVariant(const ProblemData& problem,
                                                                      const ParameterTable& params, int32_t passLimit,
                                                                      double columnRatio, double rowRatio) {
    if (problem.numColumns() < 2 || problem.numRows() < 2) return nullptr;
    auto reducer = std::make_unique<EquitablePartitionReducer>(passLimit, columnRatio, rowRatio);
    reducer->analyze(problem, params);
    return keepIfReduced(std::move(reducer), problem);
}

std::unique_ptr<EquitablePartitionReducer> createModelReducerCFromList(const ProblemData& problem,
                                                                       const ParameterTable& params,
                                                                       double columnRatio, double rowRatio,
                                                                       const EquitablePartitionReducer& earlier) {
    const int32_t n = problem.numColumns();
    if (n < 2 || problem.numRows() < 2) return nullptr;
    auto reducer = std::make_unique<QueuedPartitionReducer>(15, columnRatio, rowRatio);
    std::vector<ClassMember> list = earlier.columnClasses;
    std::stable_sort(list.begin(), list.end(), [](const ClassMember& x, const ClassMember& y) { return x.cls < y.cls; });
    // The largest class of at most 128 members; the lowest class number on ties.
    int32_t best = -1, bestSize = 0;
    size_t bestPosition = 0;
    for (size_t p = 0; p < list.size();) {
        size_t q = p;
        while (q < list.size() && list[q].cls == list[p].cls) ++q;
        const int32_t size = int32_t(q - p);
        if (size <= 128 && size > bestSize) {
            best = list[p].cls;
            bestSize = size;
            bestPosition = p;
        }
        p = q;
    }
    if (best < 0) return nullptr;
    std::vector<double> colours(static_cast<size_t>(n), 0.0);
    for (const ClassMember& member : list)
        if (member.index >= 0 && member.index < n) colours[size_t(member.index)] = double(member.cls);
    if (list[bestPosition].index < n) colours[size_t(list[bestPosition].index)] = -double(bestPosition + 1);
    reducer->analyzeQueued(problem, params, colours.data(), nullptr);
    auto kept = keepIfReduced(std::move(reducer), problem);
    if (kept) kept->tightenTolerances = true;
    return kept;
}

}  // namespace Tarvo

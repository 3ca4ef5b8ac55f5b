// Interface call sequences: each input decodes into at most 40 calls on one fresh model
// (building, editing, reading, deleting, parameters, attributes, copies, files, small
// solves) with odd counts, indices, values, names and null pointers. A call must answer 0
// or a negative code that has a text, and a refused call writes a log line (on the model's
// channel or, for a null handle or a reader's fault, the default one); a failing call leaves
// the numbers of rows and columns as they were (list calls: what their earlier entries did);
// a copy has the source's sizes;
// a model written as MPS with finite values reads back with its sizes, whatever its names.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

constexpr int kMaxCalls = 40;
constexpr int kCap = 16;         // entries of every array handed to the library
constexpr int kPool = 1024;      // entries of the output arrays that can grow with the model
constexpr int kSolveSize = 40;   // largest number of rows or columns of a model that is solved
constexpr int kMaxSolves = 3;    // solves and IIS searches of one input, each of at most 1 s

[[noreturn]] void fail(const char* what, const char* call, long a = 0, long b = 0) {
    std::fprintf(stderr, "fuzz_api: %s in %s (%ld, %ld)\n", what, call, a, b);
    std::abort();
}

// A result is 0 or a negative code that the library's table knows.
void checkCode(TvxResult code, const char* call) {
    if (code == 0) return;
    char text[TVX_EXPLAIN_BUFSIZE];
    Tvx_explainResult(nullptr, code, text);
    if (code > 0 || std::strcmp(text, "Unrecognized result code.") == 0) fail("unknown result code", call, code);
}

struct Sizes {
    int cols, rows, indicators;
};
Sizes sizesOf(Tvx_Mdl* model) {
    return {Tvx_getNumCols(model), Tvx_getNumRows(model), Tvx_getNumIndicators(model)};
}

// How far a failing call may move the sizes: the calls that add lines add all or nothing, and
// deleting list calls keep what their earlier entries did.
constexpr int kAny = INT_MAX / 2;
struct Allowed {
    int colsUp = 0, colsDown = 0, rowsUp = 0, rowsDown = 0, indUp = 0, indDown = 0;
};

// Entries before the last one of a list of n.
int fewer(int n) { return n > 0 ? n - 1 : 0; }

bool within(int before, int after, int up, int down) {
    return after >= before - down && after <= before + up;
}

// FUZZ_API_TRACE=1 lists every checked call with its code and the sizes before it.
bool tracing() {
    static const bool on = std::getenv("FUZZ_API_TRACE") != nullptr;
    return on;
}

class Session {
public:
    Session(const uint8_t* data, size_t size) : in_(data, size) {}

    void run() {
        if (Tvx_createMdl(&model_) != 0 || !model_) fail("no model", "Tvx_createMdl");
        Tvx_setLogToConsole(model_, 0);
        const auto count = [](const char* line, void* lines) {
            ++*static_cast<long*>(lines);
            if (tracing()) std::fprintf(stderr, "  | %s", line);
        };
        Tvx_setLogCallback(model_, count, &lines_);
        Tarvo::getMessageChannel(-1).setConsole(0);
        Tarvo::getMessageChannel(-1).setCallback(count, &lines_);
        for (int call = 0; call < kMaxCalls && in_.remaining_bytes() > 0; ++call) step();
        Tvx_freeMdl(&model_);
        Tarvo::getMessageChannel(-1).clearCallback();
        if (model_) fail("handle not cleared", "Tvx_freeMdl");
    }

private:
    // ---------------------------------------------------------------- decoding
    bool flip() { return in_.ConsumeBool(); }
    int small(int lo, int hi) { return in_.ConsumeIntegralInRange<int>(lo, hi); }

    // An index near the valid range [0, n), or far outside it.
    int index(int n) {
        switch (small(0, 9)) {
            case 0: return -1;
            case 1: return n;
            case 2: return small(0, 3) == 0 ? INT_MIN : INT_MAX;
            default: return n > 0 ? small(0, n - 1) : 0;
        }
    }

    // A value; a NaN or an infinity marks the session, as files have no text for them.
    double value() {
        const double v = anyValue();
        if (!std::isfinite(v)) nonFinite_ = true;
        return v;
    }
    double anyValue() {
        switch (small(0, 11)) {
            case 0: return 0.0;
            case 1: return std::numeric_limits<double>::quiet_NaN();
            case 2: return flip() ? INFINITY : -INFINITY;
            case 3: return flip() ? 1e20 : -1e20;
            case 4: return flip() ? 1e30 : -1e30;
            case 5: return flip() ? 1.7976931348623157e308 : -1.7976931348623157e308;
            case 6: return 4.9e-324;
            case 7: return in_.ConsumeFloatingPoint<double>();
            default: return double(small(-5, 5));
        }
    }

    // A list length: small, zero or negative; absurd only when the arrays are to be null.
    int count(bool& arrays) {
        arrays = small(0, 9) != 0;
        switch (small(0, 7)) {
            case 0: return 0;
            case 1: return small(0, 1) ? -1 : INT_MIN;
            case 2:
                if (arrays) return small(1, kCap);
                return small(0, 1) ? INT_MAX : (1 << 28);
            default: return small(1, 4);
        }
    }

    // Short names of arbitrary bytes; some repeat, some are empty, some are null.
    const char* name() {
        switch (small(0, 9)) {
            case 0: return nullptr;
            case 1: return "";
            case 2: return "x";
            case 3: return names_.empty() ? "y" : names_[size_t(small(0, int(names_.size()) - 1))].c_str();
            default: {
                names_.push_back(in_.ConsumeRandomLengthString(8));
                return names_.back().c_str();
            }
        }
    }

    // Arrays of kCap entries (with a spare one for starts), or null.
    const int* indices(int n, bool present) {
        if (!present) return nullptr;
        ints_.emplace_back(kCap + 1);
        for (int& v : ints_.back()) v = index(n);
        return ints_.back().data();
    }
    const double* values(bool present) {
        if (!present) return nullptr;
        reals_.emplace_back(kCap + 1);
        for (double& v : reals_.back()) v = value();
        return reals_.back().data();
    }
    const int* flags(bool present) {
        if (!present) return nullptr;
        ints_.emplace_back(kCap + 1);
        for (int& v : ints_.back()) v = small(-1, 2);
        return ints_.back().data();
    }
    // Starts of count lines within the arrays of kCap entries; sometimes decreasing.
    const int* starts(int count, bool present) {
        if (!present) return nullptr;
        ints_.emplace_back(kCap + 1);
        std::vector<int>& s = ints_.back();
        int at = 0;
        for (int k = 0; k <= kCap; ++k) {
            s[size_t(k)] = at;
            at = small(0, 5) == 0 ? small(0, kCap) : std::min(kCap, at + small(0, 3));
        }
        (void)count;
        return s.data();
    }
    const char* const* nameList(bool present) {
        if (!present) return nullptr;
        nameLists_.emplace_back(kCap + 1);
        for (const char*& v : nameLists_.back()) v = name();
        return nameLists_.back().data();
    }
    double* outReals(bool present) { return present ? outReals_.data() : nullptr; }
    int* outInts(bool present) { return present ? outInts_.data() : nullptr; }

    // ---------------------------------------------------------------- checking

    // Runs one interface call and checks its code and what it did to the sizes.
    // A call that reads or writes the model without editing it keeps its sizes, whatever
    // its code.
    template <typename Fn>
    TvxResult keeping(const char* call, Fn&& fn) {
        const Sizes before = sizesOf(model_);
        const TvxResult code = checked(call, fn);
        const Sizes after = sizesOf(model_);
        if (after.cols != before.cols || after.rows != before.rows || after.indicators != before.indicators)
            fail("call changed the sizes", call, code, long(after.cols - before.cols) * 1000 + (after.rows - before.rows));
        return code;
    }

    template <typename Fn>
    TvxResult checked(const char* call, Fn&& fn, Allowed allowed = {}) {
        const Sizes before = sizesOf(model_);
        const long linesBefore = lines_;
        const TvxResult code = fn();
        if (tracing()) std::fprintf(stderr, "%s -> %d  [%d %d %d]\n", call, code, before.cols, before.rows, before.indicators);
        checkCode(code, call);
        if (code != 0 && lines_ == linesBefore) fail("refused without a log line", call, code);
        if (code != 0) {
            const Sizes after = sizesOf(model_);
            if (!within(before.cols, after.cols, allowed.colsUp, allowed.colsDown) ||
                !within(before.rows, after.rows, allowed.rowsUp, allowed.rowsDown) ||
                !within(before.indicators, after.indicators, allowed.indUp, allowed.indDown))
                fail("failed call changed the sizes", call, code, long(after.cols - before.cols) * 1000 +
                                                                      (after.rows - before.rows));
        }
        return code;
    }

    Sizes sizes() { return sizesOf(model_); }

    // ---------------------------------------------------------------- calls
    void step() {
        const Sizes s = sizes();
        bool arrays = false;
        switch (small(0, 27)) {
            case 0: {  // one column
                const int n = small(0, 1) ? small(0, kCap) : (flip() ? -1 : INT_MAX);
                const bool present = n <= kCap && flip();
                const double lo = value(), up = value(), obj = value();
                const TvxResult code = checked("Tvx_addCol", [&] {
                    return Tvx_addCol(model_, lo, up, obj, n, indices(s.rows + s.indicators, present),
                                      values(present || (n <= kCap && flip())), name(), small(0, 2));
                });
                if (code == 0 && Tvx_getNumCols(model_) != s.cols + 1) fail("column not added", "Tvx_addCol");
                break;
            }
            case 1: {  // columns
                const int n = count(arrays);
                const bool startsGiven = arrays && flip();
                const int safe = n > kCap ? 0 : n;
                const TvxResult code = checked(
                    "Tvx_addCols",
                    [&] {
                        return Tvx_addCols(model_, n > kCap ? 0 : n, values(arrays && flip()), values(arrays && flip()),
                                           values(arrays && flip()), starts(n, startsGiven),
                                           indices(s.rows + s.indicators, startsGiven && flip()),
                                           values(startsGiven && flip()), nameList(arrays && flip()),
                                           flags(arrays && flip()));
                    },
                    Allowed{});
                if (code == 0 && Tvx_getNumCols(model_) != s.cols + std::max(0, safe))
                    fail("columns not added", "Tvx_addCols", safe);
                break;
            }
            case 2: {  // one row
                const int n = small(0, 1) ? small(0, kCap) : (flip() ? -1 : INT_MAX);
                const bool present = n <= kCap && flip();
                const double lo = value(), up = value();
                const TvxResult code = checked("Tvx_addRow", [&] {
                    return Tvx_addRow(model_, lo, up, n, indices(s.cols, present), values(present || (n <= kCap && flip())), name());
                });
                if (code == 0 && Tvx_getNumRows(model_) != s.rows + 1) fail("row not added", "Tvx_addRow");
                break;
            }
            case 3: {  // rows
                const int n = count(arrays);
                const int safe = n > kCap ? 0 : n;
                const bool startsGiven = arrays && flip();
                const TvxResult code = checked(
                    "Tvx_addRows",
                    [&] {
                        return Tvx_addRows(model_, safe, values(arrays && flip()), values(arrays && flip()),
                                           starts(n, startsGiven), indices(s.cols, startsGiven && flip()),
                                           values(startsGiven && flip()), nameList(arrays && flip()));
                    },
                    Allowed{});
                if (code == 0 && Tvx_getNumRows(model_) != s.rows + std::max(0, safe))
                    fail("rows not added", "Tvx_addRows", safe);
                break;
            }
            case 4: columnValues(s); break;
            case 5: rowValues(s); break;
            case 6: elements(s); break;
            case 7: namesCalls(s); break;
            case 8: deleting(s); break;
            case 9: quadratic(s); break;
            case 10: quadraticRows(s); break;
            case 11: sos(s); break;
            case 12: indicatorCalls(s); break;
            case 13: parameters(); break;
            case 14: intAttributes(s); break;
            case 15: realAttributes(s); break;
            case 16: stringAttributes(s); break;
            case 17: copy(s); break;
            case 18: files(s); break;
            case 19: solve(s); break;
            case 20: blocks(s); break;
            case 21: whole(); break;
            case 22: load(); break;
            case 23: symmetric(s); break;
            case 24: task(s); break;
            case 25: results(s); break;
            case 26: loadOdd(); break;
            default: columnValues(s); break;
        }
    }

    void columnValues(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const int* cols = indices(s.cols, arrays);
        switch (small(0, 7)) {
            case 0: checked("Tvx_setObjs", [&] { return Tvx_setObjs(model_, n, cols, values(arrays)); }); break;
            case 1: checked("Tvx_getObjs", [&] { return Tvx_getObjs(model_, n, cols, outReals(arrays)); }); break;
            case 2: checked("Tvx_setLbs", [&] { return Tvx_setLbs(model_, n, cols, values(arrays)); }); break;
            case 3: checked("Tvx_getLbs", [&] { return Tvx_getLbs(model_, n, cols, outReals(arrays)); }); break;
            case 4: checked("Tvx_setUbs", [&] { return Tvx_setUbs(model_, n, cols, values(arrays)); }); break;
            case 5: checked("Tvx_getUbs", [&] { return Tvx_getUbs(model_, n, cols, outReals(arrays)); }); break;
            case 6: checked("Tvx_setIntegers", [&] { return Tvx_setIntegers(model_, n, cols, flags(arrays)); }); break;
            default: checked("Tvx_getIntegers", [&] { return Tvx_getIntegers(model_, n, cols, outInts(arrays)); }); break;
        }
    }

    void rowValues(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const bool indicator = flip();
        const int* rows = indices(indicator ? s.indicators : s.rows, arrays);
        switch (small(0, 3) + (indicator ? 4 : 0)) {
            case 0: checked("Tvx_setLhss", [&] { return Tvx_setLhss(model_, n, rows, values(arrays)); }); break;
            case 1: checked("Tvx_getLhss", [&] { return Tvx_getLhss(model_, n, rows, outReals(arrays)); }); break;
            case 2: checked("Tvx_setRhss", [&] { return Tvx_setRhss(model_, n, rows, values(arrays)); }); break;
            case 3: checked("Tvx_getRhss", [&] { return Tvx_getRhss(model_, n, rows, outReals(arrays)); }); break;
            case 4: checked("Tvx_setLhssIndicators", [&] { return Tvx_setLhssIndicators(model_, n, rows, values(arrays)); }); break;
            case 5: checked("Tvx_getLhssIndicators", [&] { return Tvx_getLhssIndicators(model_, n, rows, outReals(arrays)); }); break;
            case 6: checked("Tvx_setRhssIndicators", [&] { return Tvx_setRhssIndicators(model_, n, rows, values(arrays)); }); break;
            default: checked("Tvx_getRhssIndicators", [&] { return Tvx_getRhssIndicators(model_, n, rows, outReals(arrays)); }); break;
        }
    }

    void elements(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const bool indicator = flip();
        const int* rows = indices(indicator ? s.indicators : s.rows, arrays);
        const int* cols = indices(s.cols, arrays);
        switch (small(0, 2) + (indicator ? 3 : 0)) {
            case 0: checked("Tvx_setElements", [&] { return Tvx_setElements(model_, n, rows, cols, values(arrays)); }); break;
            case 1: checked("Tvx_getElements", [&] { return Tvx_getElements(model_, n, rows, cols, outReals(arrays)); }); break;
            case 2: checked("Tvx_deleteElements", [&] { return Tvx_deleteElements(model_, n, rows, cols); }); break;
            case 3: checked("Tvx_setIndicatorElements", [&] { return Tvx_setIndicatorElements(model_, n, rows, cols, values(arrays)); }); break;
            case 4: checked("Tvx_getIndicatorElements", [&] { return Tvx_getIndicatorElements(model_, n, rows, cols, outReals(arrays)); }); break;
            default: checked("Tvx_deleteIndicatorElements", [&] { return Tvx_deleteIndicatorElements(model_, n, rows, cols); }); break;
        }
    }

    void namesCalls(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        char buffer[16];
        const int size = small(-1, int(sizeof buffer));
        int length = 0;
        switch (small(0, 8)) {
            case 0: checked("Tvx_setColNames", [&] { return Tvx_setColNames(model_, n, indices(s.cols, arrays), nameList(arrays)); }); break;
            case 1: checked("Tvx_setRowNames", [&] { return Tvx_setRowNames(model_, n, indices(s.rows, arrays), nameList(arrays)); }); break;
            case 2: checked("Tvx_setIndicatorNames", [&] { return Tvx_setIndicatorNames(model_, n, indices(s.indicators, arrays), nameList(arrays)); }); break;
            case 3: checked("Tvx_getColName", [&] { return Tvx_getColName(model_, index(s.cols), flip() ? buffer : nullptr, size, flip() ? &length : nullptr); }); break;
            case 4: checked("Tvx_getRowName", [&] { return Tvx_getRowName(model_, index(s.rows), flip() ? buffer : nullptr, size, flip() ? &length : nullptr); }); break;
            case 5: checked("Tvx_getIndicatorName", [&] { return Tvx_getIndicatorName(model_, index(s.indicators), flip() ? buffer : nullptr, size, flip() ? &length : nullptr); }); break;
            case 6: { const int j = Tvx_getColIndex(model_, name()); if (j < -1 || j >= s.cols) fail("bad column index", "Tvx_getColIndex", j); break; }
            case 7: { const int i = Tvx_getRowIndex(model_, name()); if (i < -1 || i >= s.rows) fail("bad row index", "Tvx_getRowIndex", i); break; }
            default: { const int i = Tvx_getIndicatorIndex(model_, name()); if (i < -1 || i >= s.indicators) fail("bad row index", "Tvx_getIndicatorIndex", i); break; }
        }
    }

    void deleting(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const int down = arrays ? fewer(n) : 0;
        switch (small(0, 7)) {
            case 0: {
                const TvxResult code = checked("Tvx_deleteCol", [&] { return Tvx_deleteCol(model_, index(s.cols)); });
                if (code == 0 && Tvx_getNumCols(model_) != s.cols - 1) fail("column not deleted", "Tvx_deleteCol");
                break;
            }
            case 1: checked("Tvx_deleteCols", [&] { return Tvx_deleteCols(model_, n, indices(s.cols, arrays)); }, Allowed{0, down}); break;
            case 2: {
                const TvxResult code = checked("Tvx_deleteRow", [&] { return Tvx_deleteRow(model_, index(s.rows)); });
                if (code == 0 && Tvx_getNumRows(model_) != s.rows - 1) fail("row not deleted", "Tvx_deleteRow");
                break;
            }
            case 3: checked("Tvx_deleteRows", [&] { return Tvx_deleteRows(model_, n, indices(s.rows, arrays)); }, Allowed{0, 0, 0, down}); break;
            case 4: {
                const TvxResult code = checked("Tvx_deleteIndicatorRow", [&] { return Tvx_deleteIndicatorRow(model_, index(s.indicators)); });
                if (code == 0 && Tvx_getNumIndicators(model_) != s.indicators - 1) fail("row not deleted", "Tvx_deleteIndicatorRow");
                break;
            }
            case 5: checked("Tvx_deleteIndicatorRows", [&] { return Tvx_deleteIndicatorRows(model_, n, indices(s.indicators, arrays)); }, Allowed{0, 0, 0, 0, 0, down}); break;
            case 6: checked("Tvx_deleteSOSs", [&] { return Tvx_deleteSOSs(model_, n, indices(Tvx_getNumSOSs(model_), arrays)); }); break;
            default: {
                const int entries = Tvx_getNumElements(model_);
                checked("Tvx_deleteAllElements", [&] { return Tvx_deleteAllElements(model_); });
                (void)entries;
                break;
            }
        }
    }

    void quadratic(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const int* ci = indices(s.cols, arrays);
        const int* cj = indices(s.cols, arrays);
        switch (small(0, 3)) {
            case 0: checked("Tvx_setQuadraticElements", [&] { return Tvx_setQuadraticElements(model_, n, ci, cj, values(arrays)); }); break;
            case 1: checked("Tvx_getQuadraticElements", [&] { return Tvx_getQuadraticElements(model_, n, ci, cj, outReals(arrays)); }); break;
            case 2: checked("Tvx_deleteQuadraticElements", [&] { return Tvx_deleteQuadraticElements(model_, n, ci, cj); }); break;
            default: checked("Tvx_deleteAllQuadraticElements", [&] { return Tvx_deleteAllQuadraticElements(model_); }); break;
        }
    }

    void quadraticRows(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const int* ci = indices(s.cols, arrays);
        const int* cj = indices(s.cols, arrays);
        const int row = index(s.rows);
        switch (small(0, 11)) {
            case 0: checked("Tvx_setQuadraticConstraintKElements", [&] { return Tvx_setQuadraticConstraintKElements(model_, n, row, ci, cj, values(arrays)); }); break;
            case 1: checked("Tvx_getQuadraticConstraintKElements", [&] { return Tvx_getQuadraticConstraintKElements(model_, n, row, ci, cj, outReals(arrays)); }); break;
            case 2: checked("Tvx_setQuadraticConstraintKElementsbyName", [&] { return Tvx_setQuadraticConstraintKElementsbyName(model_, n, name(), ci, cj, values(arrays)); }); break;
            case 3: checked("Tvx_getQuadraticConstraintKElementsbyName", [&] { return Tvx_getQuadraticConstraintKElementsbyName(model_, n, name(), ci, cj, outReals(arrays)); }); break;
            case 4: checked("Tvx_setQuadraticConstraintsElements", [&] { return Tvx_setQuadraticConstraintsElements(model_, n, indices(s.rows, arrays), ci, cj, values(arrays)); }); break;
            case 5: checked("Tvx_getQuadraticConstraintsElements", [&] { return Tvx_getQuadraticConstraintsElements(model_, n, indices(s.rows, arrays), ci, cj, outReals(arrays)); }); break;
            case 6: checked("Tvx_deleteQuadraticConstraintKElements", [&] { return Tvx_deleteQuadraticConstraintKElements(model_, n, row, ci, cj); }); break;
            case 7: checked("Tvx_deleteQuadraticConstraintKElementsbyName", [&] { return Tvx_deleteQuadraticConstraintKElementsbyName(model_, n, name(), ci, cj); }); break;
            case 8: checked("Tvx_deleteQuadraticConstraintsElements", [&] { return Tvx_deleteQuadraticConstraintsElements(model_, n, indices(s.rows, arrays), ci, cj); }); break;
            case 9: checked("Tvx_deleteAllQuadraticConstraintKElements", [&] { return Tvx_deleteAllQuadraticConstraintKElements(model_, row); }); break;
            case 10: checked("Tvx_deleteAllQuadraticConstraintKElementsbyName", [&] { return Tvx_deleteAllQuadraticConstraintKElementsbyName(model_, name()); }); break;
            default: checked("Tvx_deleteAllQuadraticConstraintsElements", [&] { return Tvx_deleteAllQuadraticConstraintsElements(model_); }); break;
        }
    }

    void sos(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const int sets = Tvx_getNumSOSs(model_);
        switch (small(0, 2)) {
            case 0:
                checked("Tvx_addSOS", [&] { return Tvx_addSOS(model_, n, small(0, 3), indices(s.cols, arrays), values(arrays && flip())); });
                break;
            case 1: {
                const int numSets = arrays ? small(-1, 4) : n;
                const int members = small(-1, kCap);
                std::vector<int> types(kCap + 1);
                for (int& t : types) t = small(0, 3);
                checked("Tvx_addSOSs", [&] {
                    return Tvx_addSOSs(model_, numSets, members, arrays && flip() ? types.data() : nullptr,
                                       starts(numSets, arrays && flip()), indices(s.cols, arrays && flip()),
                                       values(arrays && flip()));
                });
                break;
            }
            default: {
                int total = 0;
                const int first = index(sets);
                const int numSets = arrays ? small(-1, 4) : n;
                checked("Tvx_getSOSs", [&] {
                    return Tvx_getSOSs(model_, first, numSets, flip() ? &total : nullptr, outInts(arrays && flip()),
                                       arrays ? outInts2_.data() : nullptr, arrays ? outInts3_.data() : nullptr,
                                       outReals(arrays && flip()));
                });
                break;
            }
        }
    }

    void indicatorCalls(const Sizes& s) {
        bool arrays = false;
        const int n = small(0, 1) ? small(0, kCap) : (flip() ? -1 : INT_MAX);
        const bool present = n <= kCap && flip();
        const double lo = value(), up = value();
        switch (small(0, 2)) {
            case 0: {
                const int col = index(s.cols);
                checked("Tvx_addIndicator", [&] {
                    return Tvx_addIndicator(model_, col, small(-1, 2), lo, up, n, indices(s.cols, present),
                                            values(present || (n <= kCap && flip())), name());
                });
                break;
            }
            case 1:
                checked("Tvx_addIndicatorName", [&] {
                    return Tvx_addIndicatorName(model_, name(), small(-1, 2), lo, up, n, indices(s.cols, present),
                                                values(present || (n <= kCap && flip())), name());
                });
                break;
            default: {
                const int m = count(arrays);
                const int safe = m > kCap ? 0 : m;
                const bool startsGiven = arrays && flip();
                std::vector<char> vals(kCap + 1);
                for (char& v : vals) v = char(small(0, 2));
                checked("Tvx_addIndicators", [&] {
                    return Tvx_addIndicators(model_, safe, indices(s.cols, arrays && flip()), arrays && flip() ? vals.data() : nullptr,
                                             values(arrays && flip()), values(arrays && flip()), starts(safe, startsGiven),
                                             indices(s.cols, startsGiven && flip()), values(startsGiven && flip()),
                                             nameList(arrays && flip()));
                });
                break;
            }
        }
    }

    void parameters() {
        static const char* const kInts[] = {"Method", "Presolve", "NumThreads", "EnableNetworkFlow",
                                            "SPX/MaxIterations", "IPM/MaxIterations", "SPX/CrashStart",
                                            "Dualization", "method", "NoSuchName", "MaxTime", ""};
        static const char* const kReals[] = {"MaxTime", "MIP/GapRel", "MIP/GapAbs", "Method", "maxtime", ""};
        static const char* const kStrings[] = {"Remote/Desc", "Remote/Server", "Remote/File/Path", "Remote/Token",
                                               "NoSuch", "Method"};
        const int which = small(0, 5);
        const char* intName = flip() ? kInts[small(0, 11)] : name();
        const char* realName = flip() ? kReals[small(0, 5)] : name();
        const char* strName = flip() ? kStrings[small(0, 5)] : name();
        int ivalue = 0;
        double rvalue = 0;
        char buffer[16];
        switch (which) {
            case 0: {
                const int v = small(0, 3) == 0 ? in_.ConsumeIntegral<int>() : small(-3, 3);
                // The thread count stays within what a fuzzing machine can take.
                if (intName && std::strcmp(intName, "NumThreads") == 0 && (v < 0 || v > 4)) break;
                checked("Tvx_setIntParam", [&] { return Tvx_setIntParam(model_, intName, v); });
                break;
            }
            case 1: checked("Tvx_getIntParam", [&] { return Tvx_getIntParam(model_, intName, flip() ? &ivalue : nullptr); }); break;
            case 2: { const double v = value(); checked("Tvx_setRealParam", [&] { return Tvx_setRealParam(model_, realName, v); }); break; }
            case 3: checked("Tvx_getRealParam", [&] { return Tvx_getRealParam(model_, realName, flip() ? &rvalue : nullptr); }); break;
            case 4: checked("Tvx_setStrParam", [&] { return Tvx_setStrParam(model_, strName, name()); }); break;
            default: checked("Tvx_getStrParam", [&] { return Tvx_getStrParam(model_, strName, small(-1, 16), flip() ? buffer : nullptr); }); break;
        }
    }

    const char* attributeName(const char* const* known, int count) {
        return flip() ? known[small(0, count - 1)] : name();
    }

    void intAttributes(const Sizes& s) {
        static const char* const kScalars[] = {"MinSense", "HasSolution", "HasPrimalRay", "HasDualRay", "NumVars",
                                               "NumConss", "NumEnts", "SPX/NumIters", "IPM/NumIters", "minsense"};
        static const char* const kIndexed[] = {"IsInteger", "ColBasis", "RowBasis", "ColIIS", "RowIIS", "isinteger"};
        int value = 0;
        bool arrays = false;
        const int n = count(arrays);
        const int bound = std::max(s.cols, s.rows + s.indicators);
        switch (small(0, 5)) {
            case 0: checked("Tvx_setIntAttr", [&] { return Tvx_setIntAttr(model_, attributeName(kScalars, 10), small(-1, 2)); }); break;
            case 1: checked("Tvx_getIntAttr", [&] { return Tvx_getIntAttr(model_, attributeName(kScalars, 10), flip() ? &value : nullptr); }); break;
            case 2: checked("Tvx_setIntAttrIndex", [&] { return Tvx_setIntAttrIndex(model_, attributeName(kIndexed, 6), index(bound), small(-1, 6)); }); break;
            case 3: checked("Tvx_getIntAttrIndex", [&] { return Tvx_getIntAttrIndex(model_, attributeName(kIndexed, 6), index(bound), flip() ? &value : nullptr); }); break;
            case 4: checked("Tvx_setIntAttrArray", [&] { return Tvx_setIntAttrArray(model_, attributeName(kIndexed, 6), index(bound), n, flags(arrays)); }); break;
            default: checked("Tvx_getIntAttrArray", [&] { return Tvx_getIntAttrArray(model_, attributeName(kIndexed, 6), index(bound), n, outInts(arrays)); }); break;
        }
    }

    void realAttributes(const Sizes& s) {
        static const char* const kScalars[] = {"ObjConst", "PrimalObjVal", "DualObjVal", "PresolverTime", "SolverTime",
                                               "SolutionTime", "MIP/GapAbs", "MIP/GapRel", "objconst"};
        static const char* const kIndexed[] = {"LB", "UB", "Obj", "LHS", "RHS", "PrimalSoln", "DualSoln", "Activity",
                                               "ReducedCost", "lb"};
        double out = 0;
        bool arrays = false;
        const int n = count(arrays);
        const int bound = std::max(s.cols, s.rows + s.indicators);
        switch (small(0, 6)) {
            case 0: { const double v = value(); checked("Tvx_setRealAttr", [&] { return Tvx_setRealAttr(model_, attributeName(kScalars, 9), v); }); break; }
            case 1: checked("Tvx_getRealAttr", [&] { return Tvx_getRealAttr(model_, attributeName(kScalars, 9), flip() ? &out : nullptr); }); break;
            case 2: { const double v = value(); checked("Tvx_setRealAttrIndex", [&] { return Tvx_setRealAttrIndex(model_, attributeName(kIndexed, 10), index(bound), v); }); break; }
            case 3: checked("Tvx_getRealAttrIndex", [&] { return Tvx_getRealAttrIndex(model_, attributeName(kIndexed, 10), index(bound), flip() ? &out : nullptr); }); break;
            case 4: checked("Tvx_setRealAttrArray", [&] { return Tvx_setRealAttrArray(model_, attributeName(kIndexed, 10), index(bound), n, values(arrays)); }); break;
            case 5: checked("Tvx_getRealAttrArray", [&] { return Tvx_getRealAttrArray(model_, attributeName(kIndexed, 10), index(bound), n, outReals(arrays)); }); break;
            default: {
                static const char* const kSym[] = {"SymMatPrimalSoln", "symmatprimalsoln"};
                checked("Tvx_getRealAttrSymMat", [&] {
                    return Tvx_getRealAttrSymMat(model_, attributeName(kSym, 2), small(-1, 3), n, indices(4, arrays),
                                                 indices(4, arrays), outReals(arrays));
                });
                break;
            }
        }
    }

    void stringAttributes(const Sizes& s) {
        static const char* const kScalars[] = {"ProbName", "probname"};
        static const char* const kIndexed[] = {"RowName", "ColName", "rowname"};
        char buffer[16];
        const int size = small(-1, int(sizeof buffer));
        const int bound = std::max(s.cols, s.rows);
        switch (small(0, 3)) {
            case 0: checked("Tvx_setStrAttr", [&] { return Tvx_setStrAttr(model_, attributeName(kScalars, 2), name()); }); break;
            case 1: checked("Tvx_getStrAttr", [&] { return Tvx_getStrAttr(model_, attributeName(kScalars, 2), size, flip() ? buffer : nullptr); }); break;
            case 2: checked("Tvx_setStrAttrIndex", [&] { return Tvx_setStrAttrIndex(model_, attributeName(kIndexed, 3), index(bound), name()); }); break;
            default: checked("Tvx_getStrAttrIndex", [&] { return Tvx_getStrAttrIndex(model_, attributeName(kIndexed, 3), index(bound), size, flip() ? buffer : nullptr); }); break;
        }
    }

    void copy(const Sizes& s) {
        // A model that makes no problem data (a kind no solver takes) has no copy.
        Tvx_Mdl* twin = Tvx_copyMdl(model_);
        const Sizes after = sizes();
        if (after.cols != s.cols || after.rows != s.rows || after.indicators != s.indicators)
            fail("source changed", "Tvx_copyMdl", long(after.cols - s.cols) * 1000 + (after.rows - s.rows),
                 after.indicators - s.indicators);
        if (!twin) return;
        const Sizes t = sizesOf(twin);
        if (t.cols != s.cols || t.rows != s.rows || t.indicators != s.indicators)
            fail("copy has other sizes", "Tvx_copyMdl", t.cols - s.cols, t.rows - s.rows);
        Tvx_freeMdl(&twin);
    }

    // Names an MPS file is written with: present and distinct. Any bytes: names that the
    // file's form cannot carry (blanks, control characters) are written as default names.
    bool writableNames(const Sizes& s) {
        std::set<std::string> cols, rows;
        char buffer[64];
        for (int j = 0; j < s.cols; ++j) {
            int length = 0;
            if (Tvx_getColName(model_, j, buffer, sizeof buffer, &length) != 0 || length <= 0 || length >= 60) return false;
            if (!cols.insert(buffer).second) return false;
        }
        for (int i = 0; i < s.rows + s.indicators; ++i) {
            int length = 0;
            const TvxResult code = i < s.rows ? Tvx_getRowName(model_, i, buffer, sizeof buffer, &length)
                                              : Tvx_getIndicatorName(model_, i - s.rows, buffer, sizeof buffer, &length);
            if (code != 0 || length <= 0 || length >= 60) return false;
            if (!rows.insert(buffer).second) return false;
        }
        return true;
    }
    // A lower bound or side at +infinity or an upper one at -infinity, which readers refuse.
    bool infiniteOnTheWrongSide(const Sizes& s) {
        for (int j = 0; j < s.cols; ++j) {
            double lower = 0, upper = 0;
            if (Tvx_getLbs(model_, 1, &j, &lower) == 0 && lower >= 1e20) return true;
            if (Tvx_getUbs(model_, 1, &j, &upper) == 0 && upper <= -1e20) return true;
        }
        for (int i = 0; i < s.rows + s.indicators; ++i) {
            const int k = i < s.rows ? i : i - s.rows;
            double lhs = 0, rhs = 0;
            if ((i < s.rows ? Tvx_getLhss(model_, 1, &k, &lhs) : Tvx_getLhssIndicators(model_, 1, &k, &lhs)) == 0 &&
                lhs >= 1e20)
                return true;
            if ((i < s.rows ? Tvx_getRhss(model_, 1, &k, &rhs) : Tvx_getRhssIndicators(model_, 1, &k, &rhs)) == 0 &&
                rhs <= -1e20)
                return true;
        }
        return false;
    }

    // Files of this process under /dev/shm (or the temporary directory).
    static const std::string& fileBase() {
        static const std::string base = [] {
            return std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                   "/tarvex_fuzz_api_" + std::to_string(::getpid());
        }();
        return base;
    }

    // A task file with the model read into a fresh model gives it the same sizes.
    void task(const Sizes& s) {
        const std::string file = fileBase() + ".tvx";
        std::remove(file.c_str());
        const int withModel = small(0, 1), withParameters = small(0, 1), withSolution = small(0, 1);
        const TvxResult written = keeping("Tvx_writeTask", [&] {
            return Tvx_writeTask(model_, file.c_str(), withModel, withParameters, withSolution);
        });
        Tvx_Mdl* other = nullptr;
        Tvx_createMdl(&other);
        if (!other) fail("no model", "Tvx_createMdl");
        Tvx_setLogToConsole(other, 0);
        const TvxResult read = Tvx_readTask(other, file.c_str(), 1, 1, 1);
        checkCode(read, "Tvx_readTask");
        // Rows without columns make no problem data, so a task file has no model for them.
        if (written == 0 && withModel && s.cols > 0) {
            if (read != 0) fail("written task file does not read", "Tvx_readTask", read);
            // A task file holds matrix variables as the columns of their entries.
            if (symMats_) {
                Tvx_freeMdl(&other);
                return;
            }
            const Sizes t = sizesOf(other);
            if (t.cols != s.cols || t.rows != s.rows || t.indicators != s.indicators)
                fail("task file read back with other sizes", "Tvx_readTask", t.cols - s.cols, t.rows - s.rows);
        }
        Tvx_freeMdl(&other);
        std::remove(file.c_str());
    }

    // Solution, basis and IIS files and the IIS search, on small models only.
    void results(const Sizes& s) {
        const char* const kSuffixes[] = {".sol", ".bas", ".ilp", ".txt"};
        switch (small(0, 1)) {
            case 0: {
                const std::string file = fileBase() + kSuffixes[small(0, 3)];
                if (file.size() > 4 && file.compare(file.size() - 4, 4, ".ilp") == 0)
                    keeping("Tvx_writeProb", [&] { return Tvx_writeProb(model_, file.c_str()); });
                else
                    keeping("Tvx_writeSoln", [&] { return Tvx_writeSoln(model_, file.c_str()); });
                std::remove(file.c_str());
                break;
            }
            default:
                if (s.cols > kSolveSize || s.rows + s.indicators > kSolveSize || ++solves_ > kMaxSolves) return;
                Tvx_setIntParam(model_, "Method", small(0, 1));
                Tvx_setIntParam(model_, "NumThreads", 1);
                Tvx_setRealParam(model_, "MaxTime", 1.0);
                keeping("Tvx_computeIIS", [&] { return Tvx_computeIIS(model_); });
                break;
        }
    }

    // Arrays of a model with odd sizes: negative counts, missing arrays.
    void loadOdd() {
        const int cols = small(-2, 2), rows = small(-2, 2);
        const int starts[] = {0, 0, 0, 0};
        const int rowIndices[] = {0};
        const double entries[] = {1};
        checked("Tvx_loadModel", [&] {
            return Tvx_loadModel(model_, cols, rows, flip() ? starts : nullptr, flip() ? rowIndices : nullptr,
                                 flip() ? entries : nullptr, values(flip()), values(flip()), values(flip()),
                                 flags(flip()), value(), small(0, 1), values(flip()), values(flip()),
                                 flip() ? nameList(true) : nullptr, flip() ? nameList(true) : nullptr);
        }, Allowed{kAny, kAny, kAny, kAny, kAny, kAny});
    }

    void files(const Sizes& s) {
        const std::string& base = fileBase();
        const bool mps = flip();
        const std::string file = base + (mps ? ".mps" : ".lp");
        std::remove(file.c_str());
        const TvxResult written = keeping("Tvx_writeProb", [&] { return Tvx_writeProb(model_, file.c_str()); });
        Tvx_Mdl* other = nullptr;
        Tvx_createMdl(&other);
        if (!other) fail("no model", "Tvx_createMdl");
        Tvx_setLogToConsole(other, 0);
        const TvxResult read = Tvx_readProb(other, file.c_str());
        checkCode(read, "Tvx_readProb");
        if (tracing() && written == 0) {
            std::ifstream text(file);
            std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(text), {}).c_str());
        }
        if (mps && written == 0 && !nonFinite_ && !infiniteOnTheWrongSide(s) && writableNames(s)) {
            if (read != 0) fail("written MPS file does not read", "Tvx_readProb", read);
            // Every row reads back, free rows too.
            const Sizes t = sizesOf(other);
            const int rows = s.rows + s.indicators;
            if (t.cols != s.cols || t.rows + t.indicators != rows)
                fail("MPS file read back with other sizes", "Tvx_readProb", t.cols - s.cols,
                     (t.rows + t.indicators) - rows);
        }
        Tvx_freeMdl(&other);
        std::remove(file.c_str());
    }

    void solve(const Sizes& s) {
        if (s.cols > kSolveSize || s.rows + s.indicators > kSolveSize || ++solves_ > kMaxSolves) return;
        Tvx_setIntParam(model_, "Method", small(0, 1));
        Tvx_setIntParam(model_, "NumThreads", 1);
        Tvx_setRealParam(model_, "MaxTime", 1.0);
        keeping("Tvx_solveProb", [&] { return Tvx_solveProb(model_); });
        const int status = Tvx_getStatus(model_);
        if (status < -1 || status > 5) fail("unknown status", "Tvx_getStatus", status);
    }

    void blocks(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        const int capacity = small(-1, 1) == 0 ? small(-1, kPool) : small(0, 8);
        int total = 0;
        int* starts = arrays && flip() ? outInts2_.data() : nullptr;
        int* idx = flip() ? outInts3_.data() : nullptr;
        double* vals = flip() ? outReals_.data() : nullptr;
        switch (small(0, 2)) {
            case 0: checked("Tvx_getCols", [&] { return Tvx_getCols(model_, n, indices(s.cols, arrays), starts, idx, vals, capacity, flip() ? &total : nullptr); }); break;
            case 1: checked("Tvx_getRows", [&] { return Tvx_getRows(model_, n, indices(s.rows, arrays), starts, idx, vals, capacity, flip() ? &total : nullptr); }); break;
            default: checked("Tvx_getIndicators", [&] { return Tvx_getIndicators(model_, n, indices(s.indicators, arrays), starts, idx, vals, capacity, flip() ? &total : nullptr); }); break;
        }
    }

    void whole() {
        switch (small(0, 6)) {
            case 0: Tvx_setMinObjSense(model_); break;
            case 1: Tvx_setMaxObjSense(model_); break;
            case 2: Tvx_setObjOffset(model_, value()); break;
            case 3: checked("Tvx_relaxIntegrality", [&] { return Tvx_relaxIntegrality(model_); }); break;
            case 4: checked("Tvx_displayResults", [&] { return Tvx_displayResults(model_); }); break;
            case 5: {
                char text[TVX_EXPLAIN_BUFSIZE];
                Tvx_explainStatus(model_, small(-3, 7), text);
                if (!std::memchr(text, 0, sizeof text)) fail("status text not ended", "Tvx_explainStatus");
                break;
            }
            default:
                if (Tvx_isMinObjSense(model_) + Tvx_isMaxObjSense(model_) != 1) fail("sense neither or both", "Tvx_isMinObjSense");
                break;
        }
    }

    // A whole model from arrays: up to 4 columns and rows, the matrix dense or empty.
    void load() {
        const int cols = small(0, 4), rows = small(0, 4);
        std::vector<int> colStarts(size_t(cols) + 1), rowIndices;
        std::vector<double> entries;
        for (int j = 0; j < cols; ++j) {
            for (int i = 0; i < rows; ++i)
                if (flip()) {
                    rowIndices.push_back(i);
                    entries.push_back(value());
                }
            colStarts[size_t(j) + 1] = int(rowIndices.size());
        }
        rowIndices.push_back(0);
        entries.push_back(0);
        const TvxResult code = checked("Tvx_loadModel", [&] {
            return Tvx_loadModel(model_, cols, rows, colStarts.data(), rowIndices.data(), entries.data(), values(true),
                                 values(true), values(true), flags(flip()), value(), small(0, 1), values(true),
                                 values(true), flip() ? nameList(true) : nullptr, flip() ? nameList(true) : nullptr);
        }, Allowed{kAny, kAny, kAny, kAny, kAny, kAny});
        if (code == 0) {
            const Sizes t = sizes();
            if (t.cols != cols || t.rows != rows) fail("loaded model has other sizes", "Tvx_loadModel", t.cols, t.rows);
        }
    }

    void symmetric(const Sizes& s) {
        bool arrays = false;
        const int n = count(arrays);
        switch (small(0, 3)) {
            case 0: symMats_ = true; checked("Tvx_addSymMat", [&] { return Tvx_addSymMat(model_, small(-1, 3), name()); }); break;
            case 1: {
                std::vector<int> dims(kCap + 1);
                for (int& d : dims) d = small(-1, 3);
                symMats_ = true;  // the entries before a failing one stay
                checked("Tvx_addSymMats", [&] { return Tvx_addSymMats(model_, n, arrays ? dims.data() : nullptr, nameList(arrays && flip())); });
                break;
            }
            case 2: checked("Tvx_replaceSymMatObjs", [&] { return Tvx_replaceSymMatObjs(model_, small(-1, 2), n, indices(3, arrays), indices(3, arrays), values(arrays)); }); break;
            default: checked("Tvx_replaceSymMatElements", [&] { return Tvx_replaceSymMatElements(model_, index(s.rows), small(-1, 2), n, indices(3, arrays), indices(3, arrays), values(arrays)); }); break;
        }
    }

    FuzzedDataProvider in_;
    Tvx_Mdl* model_ = nullptr;
    long lines_ = 0;  // log lines of the model's and the default channel
    bool nonFinite_ = false;
    int solves_ = 0;
    bool symMats_ = false;  // a matrix variable may have been added
    std::deque<std::string> names_;
    std::deque<std::vector<int>> ints_;
    std::deque<std::vector<double>> reals_;
    std::deque<std::vector<const char*>> nameLists_;
    std::vector<double> outReals_ = std::vector<double>(kPool);
    std::vector<int> outInts_ = std::vector<int>(kPool);
    std::vector<int> outInts2_ = std::vector<int>(kPool);
    std::vector<int> outInts3_ = std::vector<int>(kPool);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvexfuzz::fuzzModel();  // installation, silenced output
    Session(data, size).run();
    return 0;
}

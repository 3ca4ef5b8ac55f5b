#pragma once
// Decoding of fuzz input bytes into one small linear program, its encoding back into bytes
// (for seeds), and an independent check of a reported optimum against the model's own data.
// Nothing here calls into the library: the check must not share the solver's mistakes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvexfuzz {

constexpr double kInf = 1e20;  // infinity of the C interface
constexpr int kMaxRows = 6;
constexpr int kMaxCols = 8;

// Values of costs, bounds and sides. The friendly ones fill most slots; the few less
// friendly magnitudes (1e-7, 1e6) get one slot each so they appear sparingly.
inline double paletteValue(uint8_t b) {
    static const double kPalette[32] = {0,   1,   -1,   2,   -2,   0.5, -0.5, 3,    -3,   10,  -10,
                                        1e3, -1e3, 0,   1,   -1,   2,   -2,   1,    -1,   3,   -3,
                                        0.5, -0.5, 10,  -10, 1,    -1,   1e-7, -1e6, 1e6, 0};
    return kPalette[b % 32];
}

// Values of matrix entries: the palette without its unfriendly slots, which become 1 and -1.
// A 1e6 or 1e-7 entry beside a 1e6 side makes solutions of 1e12 and more, at which a violation
// of 1 in one row is below the rounding of another row's activity: no one right answer.
inline double entryValue(uint8_t b) {
    const uint8_t slot = b % 32;
    if (slot >= 28 && slot <= 30) return slot == 29 ? -1.0 : 1.0;
    return paletteValue(slot);
}

// The one small LP of an input: min or max c^T x - offset (the library's objective constant
// is subtracted, as an MPS right-hand side on the objective row is), rowLower <= A x <= rowUpper,
// colLower <= x <= colUpper, A dense by row (zeros are absent entries).
struct SmallLp {
    int m = 0, n = 0;
    bool maximise = false;
    double offset = 0;
    std::vector<double> cost, colLower, colUpper, rowLower, rowUpper, a;
    double at(int i, int j) const { return a[size_t(i) * size_t(n) + size_t(j)]; }
};

// Reads bytes in order; zero once the input is used up.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Input layout: rows byte (% 7), columns byte (1 + % 8), flags byte (bit 0 maximise, bit 1
// offset from the next byte); per column a cost byte, a bound-kind byte and two value bytes;
// per row a side-kind byte and two value bytes; then one byte per matrix position by row, an
// entry only when its top bit is set (drawn from the entry palette).
inline SmallLp decodeLp(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    SmallLp lp;
    lp.m = in.next() % (kMaxRows + 1);
    lp.n = 1 + in.next() % kMaxCols;
    const uint8_t flags = in.next();
    lp.maximise = flags & 1;
    lp.offset = (flags & 2) ? paletteValue(in.next()) : 0.0;
    for (int j = 0; j < lp.n; ++j) {
        lp.cost.push_back(paletteValue(in.next()));
        const uint8_t kind = in.next();
        const double v = paletteValue(in.next()), w = paletteValue(in.next());
        double lo = 0, up = kInf;
        switch (kind % 8) {
            case 0: break;                                    // [0, inf)
            case 1: lo = v; up = v + std::fabs(w); break;     // finite box, fixed when w is 0
            case 2: lo = -kInf; break;                        // free
            case 3: lo = -kInf; up = v; break;                // (-inf, v]
            case 4: lo = v; break;                            // [v, inf)
            case 5: lo = up = v; break;                       // fixed
            case 6: up = std::fabs(v); break;                 // [0, |v|]
            case 7: lo = v; up = v - 0.5 * (1 + (kind >> 3) % 2); break;  // crossing a little
        }
        lp.colLower.push_back(lo);
        lp.colUpper.push_back(up);
    }
    for (int i = 0; i < lp.m; ++i) {
        const uint8_t kind = in.next();
        const double v = paletteValue(in.next()), w = paletteValue(in.next());
        double lo = -kInf, up = kInf;
        switch (kind % 8) {
            case 0: case 5: up = v; break;                  // <=
            case 1: case 6: lo = v; break;                  // >=
            case 2: lo = up = v; break;                     // =
            case 3: lo = v; up = v + std::fabs(w); break;   // range
            case 4: break;                                  // free row
            case 7: lo = v; up = v - 0.5; break;            // crossing a little
        }
        lp.rowLower.push_back(lo);
        lp.rowUpper.push_back(up);
    }
    lp.a.assign(size_t(lp.m) * size_t(lp.n), 0.0);
    for (double& e : lp.a) {
        const uint8_t b = in.next();
        e = (b & 0x80) ? entryValue(b) : 0.0;
    }
    return lp;
}

// Palette index of a value (the first slot holding it); values outside the palette are a
// bug of the seed table.
inline uint8_t paletteIndex(double v) {
    for (uint8_t k = 0; k < 32; ++k)
        if (paletteValue(k) == v) return k;
    return 0;
}

// Bytes of a seed: bound kinds and side kinds given directly, with their value pair.
struct SeedColumn {
    double cost;
    uint8_t kind;
    double v, w;
};
struct SeedRow {
    uint8_t kind;
    double v, w;
};
inline std::string encodeLp(bool maximise, const std::vector<SeedColumn>& cols, const std::vector<SeedRow>& rows,
                            const std::vector<std::vector<double>>& a) {
    std::string out;
    out.push_back(char(rows.size()));
    out.push_back(char(cols.size() - 1));
    out.push_back(char(maximise ? 1 : 0));
    for (const SeedColumn& c : cols) {
        out.push_back(char(paletteIndex(c.cost)));
        out.push_back(char(c.kind));
        out.push_back(char(paletteIndex(c.v)));
        out.push_back(char(paletteIndex(c.w)));
    }
    for (const SeedRow& r : rows) {
        out.push_back(char(r.kind));
        out.push_back(char(paletteIndex(r.v)));
        out.push_back(char(paletteIndex(r.w)));
    }
    for (const auto& row : a)
        for (double e : row) out.push_back(char(e == 0 ? 0 : 0x80 | paletteIndex(e)));
    return out;
}

// A reported solution: primal values, row duals, reduced costs and objective.
struct ReportedSolution {
    std::vector<double> x, y, d;
    double objective = 0;
};

// Relative tolerance of the checks, applied to 1 + the size of the quantities involved.
constexpr double kRelTol = 1e-6;

// The first violated optimality condition, or the empty text when the solution is primal
// feasible, dual feasible with complementary signs, d = c - A^T y, and the objective is
// c^T x - offset. Dual signs follow minimisation (y_i >= 0 at a row's lower side, d_j >= 0 at
// a column's lower bound); for maximisation the objective is negated first.
inline std::string checkOptimal(const SmallLp& lp, const ReportedSolution& s) {
    const double sense = lp.maximise ? -1.0 : 1.0;
    auto message = [](const char* what, int k, double value, double tol) {
        return std::string(what) + " " + std::to_string(k) + ": " + std::to_string(value) + " (tolerance " +
               std::to_string(tol) + ")";
    };
    // Largest magnitude of the data, which bounds how exact any answer can be.
    double dataSize = std::fabs(lp.offset);
    for (double v : lp.cost) dataSize = std::max(dataSize, std::fabs(v));
    for (double v : lp.a) dataSize = std::max(dataSize, std::fabs(v));
    for (const auto* side : {&lp.colLower, &lp.colUpper, &lp.rowLower, &lp.rowUpper})
        for (double v : *side)
            if (std::fabs(v) < kInf) dataSize = std::max(dataSize, std::fabs(v));

    for (int j = 0; j < lp.n; ++j) {
        if (!std::isfinite(s.x[size_t(j)]) || !std::isfinite(s.d[size_t(j)])) return message("non-finite column", j, 0, 0);
        const double tol = kRelTol * (1 + std::max(dataSize, std::fabs(s.x[size_t(j)])));
        const double below = lp.colLower[size_t(j)] - s.x[size_t(j)], above = s.x[size_t(j)] - lp.colUpper[size_t(j)];
        if (below > tol) return message("column below its lower bound", j, below, tol);
        if (above > tol) return message("column above its upper bound", j, above, tol);
    }
    double maxY = 0;
    for (int i = 0; i < lp.m; ++i) {
        if (!std::isfinite(s.y[size_t(i)])) return message("non-finite row dual", i, 0, 0);
        maxY = std::max(maxY, std::fabs(s.y[size_t(i)]));
        double activity = 0, size = dataSize;
        for (int j = 0; j < lp.n; ++j) {
            activity += lp.at(i, j) * s.x[size_t(j)];
            size = std::max(size, std::fabs(lp.at(i, j) * s.x[size_t(j)]));
        }
        const double tol = kRelTol * (1 + size);
        if (lp.rowLower[size_t(i)] - activity > tol) return message("row below its lower side", i, lp.rowLower[size_t(i)] - activity, tol);
        if (activity - lp.rowUpper[size_t(i)] > tol) return message("row above its upper side", i, activity - lp.rowUpper[size_t(i)], tol);
        // Row dual sign: a row can hold a positive (minimisation) dual only at its lower side.
        const double y = sense * s.y[size_t(i)];
        const double dtol = kRelTol * (1 + std::max(dataSize, std::fabs(y)));
        const bool atLower = lp.rowLower[size_t(i)] > -kInf && activity - lp.rowLower[size_t(i)] <= tol;
        const bool atUpper = lp.rowUpper[size_t(i)] < kInf && lp.rowUpper[size_t(i)] - activity <= tol;
        if (y > dtol && !atLower) return message("row dual positive away from the lower side", i, y, dtol);
        if (y < -dtol && !atUpper) return message("row dual negative away from the upper side", i, y, dtol);
    }
    double objective = -lp.offset, objectiveSize = 1 + std::fabs(lp.offset);
    for (int j = 0; j < lp.n; ++j) {
        const double xj = s.x[size_t(j)];
        objective += lp.cost[size_t(j)] * xj;
        objectiveSize += std::fabs(lp.cost[size_t(j)] * xj);
        // d = c - A^T y.
        double d = lp.cost[size_t(j)], size = std::max(dataSize, 1.0);
        for (int i = 0; i < lp.m; ++i) {
            d -= lp.at(i, j) * s.y[size_t(i)];
            size = std::max(size, std::fabs(lp.at(i, j) * s.y[size_t(i)]));
        }
        const double dtol = kRelTol * (1 + size);
        if (std::fabs(d - s.d[size_t(j)]) > dtol) return message("reduced cost differs from c - A^T y", j, d - s.d[size_t(j)], dtol);
        const double ptol = kRelTol * (1 + std::max(dataSize, std::fabs(xj)));
        const bool atLower = lp.colLower[size_t(j)] > -kInf && xj - lp.colLower[size_t(j)] <= ptol;
        const bool atUpper = lp.colUpper[size_t(j)] < kInf && lp.colUpper[size_t(j)] - xj <= ptol;
        if (sense * d > dtol && !atLower) return message("reduced cost positive away from the lower bound", j, d, dtol);
        if (sense * d < -dtol && !atUpper) return message("reduced cost negative away from the upper bound", j, d, dtol);
    }
    const double otol = kRelTol * objectiveSize;
    if (std::fabs(objective - s.objective) > otol)
        return message("objective differs from c^T x - offset by", 0, objective - s.objective, otol);
    return {};
}

}  // namespace tarvexfuzz

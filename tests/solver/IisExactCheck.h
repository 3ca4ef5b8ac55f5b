#pragma once
// An exact check that a marked set of row sides and column bounds is an irreducible infeasible
// subsystem, in integer arithmetic of unlimited size, apart from the library's own solves.
//
// Each member reads as an inequality gᵀx >= h (a lower side aᵀx >= l, an upper side
// -aᵀx >= -u, a column bound ±x_j >= ±b), every other row and column free. By Farkas' lemma the
// set is infeasible exactly when some y >= 0 has Σ y_i g_i = 0 and Σ y_i h_i = 1; it is an IIS
// exactly when that system has one solution and it is positive in every member: then a
// certificate of any proper subset would be a second solution, so dropping any one member
// leaves a feasible set. With the members' columns (g_i; h_i) linearly independent the
// solution is unique, and elimination without fractions gives its signs.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CertificateChecker.h"

namespace iisexact {

// A signed integer of any size: magnitude in 32-bit limbs, least significant first, no
// leading zero limbs (zero has none).
class BigInt {
public:
    BigInt() = default;
    explicit BigInt(uint64_t magnitude, bool negative = false) {
        for (; magnitude != 0; magnitude >>= 32) limbs_.push_back(uint32_t(magnitude));
        negative_ = negative && !limbs_.empty();
    }
    // m · 2^shift, shift >= 0.
    static BigInt shifted(int64_t m, int shift) {
        BigInt r(uint64_t(m < 0 ? -m : m), m < 0);
        r.limbs_ = shiftLeft(r.limbs_, shift);
        return r;
    }
    bool zero() const { return limbs_.empty(); }
    int sign() const { return zero() ? 0 : negative_ ? -1 : 1; }

    friend BigInt operator*(const BigInt& a, const BigInt& b) {
        BigInt r;
        if (a.zero() || b.zero()) return r;
        r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
        for (size_t i = 0; i < a.limbs_.size(); ++i) {
            uint64_t carry = 0;
            for (size_t j = 0; j < b.limbs_.size(); ++j) {
                const uint64_t t = uint64_t(a.limbs_[i]) * b.limbs_[j] + r.limbs_[i + j] + carry;
                r.limbs_[i + j] = uint32_t(t);
                carry = t >> 32;
            }
            r.limbs_[i + b.limbs_.size()] = uint32_t(carry);
        }
        trim(r.limbs_);
        r.negative_ = a.negative_ != b.negative_;
        return r;
    }
    friend BigInt operator-(const BigInt& a, const BigInt& b) {
        BigInt negated = b;
        negated.negative_ = !b.negative_ && !b.zero();
        return add(a, negated);
    }
    // The exact quotient a / b; `exact` becomes false when b does not divide a (or b is 0).
    static BigInt divide(const BigInt& a, const BigInt& b, bool& exact) {
        BigInt q;
        if (b.zero()) {
            exact = false;
            return q;
        }
        std::vector<uint32_t> remainder;
        const size_t bits = a.limbs_.size() * 32;
        q.limbs_.assign(a.limbs_.size(), 0);
        for (size_t k = bits; k-- > 0;) {
            remainder = shiftLeft(remainder, 1);
            if ((a.limbs_[k / 32] >> (k % 32)) & 1u) {
                if (remainder.empty()) remainder.push_back(0);
                remainder[0] |= 1u;
            }
            if (compare(remainder, b.limbs_) >= 0) {
                remainder = subtract(remainder, b.limbs_);
                q.limbs_[k / 32] |= 1u << (k % 32);
            }
        }
        trim(q.limbs_);
        if (!remainder.empty()) exact = false;
        q.negative_ = a.negative_ != b.negative_ && !q.zero();
        return q;
    }

private:
    static void trim(std::vector<uint32_t>& v) {
        while (!v.empty() && v.back() == 0) v.pop_back();
    }
    static std::vector<uint32_t> shiftLeft(const std::vector<uint32_t>& v, int shift) {
        if (v.empty()) return v;
        std::vector<uint32_t> r(size_t(shift / 32), 0);
        const int bits = shift % 32;
        uint32_t carry = 0;
        for (uint32_t limb : v) {
            r.push_back(bits == 0 ? limb : (limb << bits) | carry);
            carry = bits == 0 ? 0 : limb >> (32 - bits);
        }
        if (carry != 0) r.push_back(carry);
        return r;
    }
    static int compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        for (size_t k = a.size(); k-- > 0;)
            if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
        return 0;
    }
    // a - b for magnitudes a >= b.
    static std::vector<uint32_t> subtract(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        std::vector<uint32_t> r(a);
        int64_t borrow = 0;
        for (size_t k = 0; k < r.size(); ++k) {
            int64_t t = int64_t(r[k]) - borrow - (k < b.size() ? int64_t(b[k]) : 0);
            borrow = t < 0;
            r[k] = uint32_t(t + (borrow << 32));
        }
        trim(r);
        return r;
    }
    static std::vector<uint32_t> addMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        std::vector<uint32_t> r(std::max(a.size(), b.size()) + 1, 0);
        uint64_t carry = 0;
        for (size_t k = 0; k + 1 < r.size(); ++k) {
            const uint64_t t = (k < a.size() ? a[k] : 0) + uint64_t(k < b.size() ? b[k] : 0) + carry;
            r[k] = uint32_t(t);
            carry = t >> 32;
        }
        r.back() = uint32_t(carry);
        trim(r);
        return r;
    }
    static BigInt add(const BigInt& a, const BigInt& b) {
        BigInt r;
        if (a.negative_ == b.negative_) {
            r.limbs_ = addMagnitudes(a.limbs_, b.limbs_);
            r.negative_ = a.negative_;
        } else if (compare(a.limbs_, b.limbs_) >= 0) {
            r.limbs_ = subtract(a.limbs_, b.limbs_);
            r.negative_ = a.negative_;
        } else {
            r.limbs_ = subtract(b.limbs_, a.limbs_);
            r.negative_ = b.negative_;
        }
        if (r.zero()) r.negative_ = false;
        return r;
    }

    std::vector<uint32_t> limbs_;
    bool negative_ = false;
};

// One member of a set: a row side or a column bound.
struct Member {
    bool row;
    int index;
    bool lower;
};

inline std::string describe(const Member& m) {
    return std::string(m.row ? "row " : "column ") + std::to_string(m.index) + (m.lower ? " lower" : " upper");
}

// The members that marks name: 3 the lower side or bound, 2 the upper one, 5 both, 6 none.
inline std::vector<Member> membersOfMarks(const std::vector<int>& rowMarks, const std::vector<int>& columnMarks) {
    std::vector<Member> members;
    auto add = [&](bool row, const std::vector<int>& marks) {
        for (size_t k = 0; k < marks.size(); ++k) {
            if (marks[k] == 3 || marks[k] == 5) members.push_back({row, int(k), true});
            if (marks[k] == 2 || marks[k] == 5) members.push_back({row, int(k), false});
        }
    };
    add(true, rowMarks);
    add(false, columnMarks);
    return members;
}

struct Verdict {
    bool holds = false;
    std::string why;
};

// Whether the members form an irreducible infeasible subsystem of the model, decided exactly.
inline Verdict isIrreducibleInfeasible(const certcheck::Model& g, const std::vector<Member>& members) {
    if (members.empty()) return {false, "no member"};
    // The inequality of each member as (column, coefficient) terms and its right-hand side.
    struct Line {
        std::vector<std::pair<int, double>> terms;
        double side;
    };
    std::vector<Line> lines;
    std::vector<int> slot(size_t(g.n), -1);  // the matrix row of each column the members touch
    int touched = 0;
    auto touch = [&](int j) {
        if (slot[size_t(j)] < 0) slot[size_t(j)] = touched++;
        return slot[size_t(j)];
    };
    for (const Member& m : members) {
        const double sign = m.lower ? 1.0 : -1.0;
        const double side = m.row ? (m.lower ? g.rowLower[size_t(m.index)] : g.rowUpper[size_t(m.index)])
                                  : (m.lower ? g.colLower[size_t(m.index)] : g.colUpper[size_t(m.index)]);
        if (!certcheck::finite(side)) return {false, describe(m) + " is infinite"};
        Line line{{}, sign * side};
        if (m.row) {
            for (int j = 0; j < g.n; ++j)
                for (int k = g.starts[size_t(j)]; k < g.starts[size_t(j) + 1]; ++k)
                    if (g.rows[size_t(k)] == m.index && g.values[size_t(k)] != 0.0)
                        line.terms.push_back({touch(j), sign * g.values[size_t(k)]});
        } else {
            line.terms.push_back({touch(m.index), sign});
        }
        lines.push_back(std::move(line));
    }
    // The matrix [G; hᵀ | e_last], columns scaled by powers of two to integers (a positive
    // scale of a member keeps the signs of the solution).
    const size_t rows = size_t(touched) + 1, k = lines.size(), width = k + 1;
    std::vector<BigInt> a(rows * width);
    for (size_t c = 0; c < k; ++c) {
        std::vector<std::pair<size_t, double>> entries;
        for (const auto& [r, v] : lines[c].terms) entries.push_back({size_t(r), v});
        if (lines[c].side != 0.0) entries.push_back({rows - 1, lines[c].side});
        int low = 0;
        bool first = true;
        for (const auto& entry : entries) {
            int e = 0;
            std::frexp(entry.second, &e);
            if (first || e - 53 < low) low = e - 53;
            first = false;
        }
        for (const auto& [r, v] : entries) {
            int e = 0;
            const double f = std::frexp(v, &e);
            const int64_t mantissa = int64_t(std::ldexp(f, 53));
            a[r * width + c] = BigInt::shifted(mantissa, e - 53 - low);
        }
    }
    a[(rows - 1) * width + k] = BigInt(1);
    // Gauss-Jordan elimination without fractions (every division is exact).
    BigInt previous(1);
    for (size_t c = 0; c < k; ++c) {
        size_t p = c;
        while (p < rows && a[p * width + c].zero()) ++p;
        if (p == rows) return {false, "the members are linearly dependent: the set is reducible or feasible"};
        if (p != c)
            for (size_t q = 0; q < width; ++q) std::swap(a[p * width + q], a[c * width + q]);
        const BigInt pivot = a[c * width + c];
        for (size_t r = 0; r < rows; ++r) {
            if (r == c) continue;
            const BigInt factor = a[r * width + c];
            for (size_t q = 0; q < width; ++q) {
                bool exact = true;
                a[r * width + q] =
                    BigInt::divide(pivot * a[r * width + q] - factor * a[c * width + q], previous, exact);
                if (!exact) return {false, "internal: an inexact division in the elimination"};
            }
        }
        previous = pivot;
    }
    for (size_t r = k; r < rows; ++r)
        if (!a[r * width + k].zero()) return {false, "no certificate on the members: the set is feasible"};
    for (size_t c = 0; c < k; ++c)
        if (a[c * width + k].sign() * previous.sign() <= 0)
            return {false, describe(members[c]) + " has no positive weight: the set is reducible or feasible"};
    return {true, ""};
}

}  // namespace iisexact

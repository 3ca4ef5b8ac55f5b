#pragma once
// Interior-point normal equations of an LP for the Kolm benchmarks: M = A D A^T with a
// slack column per inequality row and a diagonal shift of 1e-8 times the largest diagonal
// entry (rank-deficient ones become positive definite, as an interior-point method
// regularises them), as a 1-based lower triangle; with its product and residual.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "supernodal/Kolm.h"
#include "supernodal/KolmMatrix.h"

namespace kolmbench {

// The problem of an MPS file, or null after a line "<name>: not read" on standard error.
inline std::unique_ptr<Tarvo::ProblemData> readProblem(const std::string& name, const std::string& path) {
    try {
        return Tarvo::readMpsProblemData(path);
    } catch (...) {
        std::fprintf(stderr, "%s: not read\n", name.c_str());
        return nullptr;
    }
}

// Of two analyses of one matrix, keeps the one with fewer operations: `h` (with its info
// and order) replaces the kept one when it succeeded and needs fewer, and the analysis not
// kept is freed. True when `h` was kept.
inline bool keepCheaperAnalysis(void*& kept, KOLM_SPD_INFO& keptInfo, std::vector<int32_t>& keptPerm, void* h,
                                const KOLM_SPD_INFO& info, const std::vector<int32_t>& perm,
                                const KOLM_SPD_OPTIONS& opt) {
    if (info.flag < 0 || (kept && info.op_count >= keptInfo.op_count)) {
        KOLM_SPD_FREE(&h, &opt);
        return false;
    }
    KOLM_SPD_FREE(&kept, &opt);
    kept = h;
    keptInfo = info;
    keptPerm = perm;
    return true;
}

// The lower triangle of M, 1-based compressed columns, diagonal first in every column.
struct Lower {
    int n = 0;
    std::vector<int32_t> colptr, rowind;
    std::vector<double> values;
};

// M = A D A^T + (slacks), D over the structural columns then the slack columns.
inline Lower normalMatrix(const Tarvo::ProblemData& p, bool spread) {
    const int m = p.numRows(), nc = p.numColumns();
    const int32_t* cs = p.columnStarts();
    const int32_t* ri = p.rowIndices();
    const double* av = p.values();
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    std::vector<double> d(size_t(nc) + size_t(m), 1.0);
    if (spread)
        for (double& v : d) v = std::pow(10.0, exponent(rng));
    // Rows of A: for row k the columns j with a_kj != 0.
    std::vector<int> rowStart(size_t(m) + 1, 0), rowCols, rowPos;
    for (int j = 0; j < nc; ++j)
        for (int q = cs[j]; q < cs[j + 1]; ++q) ++rowStart[size_t(ri[q]) + 1];
    for (int i = 0; i < m; ++i) rowStart[size_t(i) + 1] += rowStart[size_t(i)];
    rowCols.resize(size_t(rowStart[size_t(m)]));
    rowPos.resize(rowCols.size());
    std::vector<int> fill(rowStart.begin(), rowStart.end() - 1);
    for (int j = 0; j < nc; ++j)
        for (int q = cs[j]; q < cs[j + 1]; ++q) {
            const int r = ri[q];
            rowCols[size_t(fill[size_t(r)])] = j;
            rowPos[size_t(fill[size_t(r)]++)] = q;
        }
    Lower M;
    M.n = m;
    M.colptr.push_back(1);
    std::vector<double> acc(size_t(m), 0.0);
    std::vector<int> mark(size_t(m), -1), touched;
    for (int k = 0; k < m; ++k) {
        touched.clear();
        auto add = [&](int i, double v) {
            if (mark[size_t(i)] != k) {
                mark[size_t(i)] = k;
                acc[size_t(i)] = 0.0;
                touched.push_back(i);
            }
            acc[size_t(i)] += v;
        };
        add(k, 0.0);  // the diagonal is always stored
        for (int t = rowStart[size_t(k)]; t < rowStart[size_t(k) + 1]; ++t) {
            const int j = rowCols[size_t(t)];
            const double akj = av[rowPos[size_t(t)]] * d[size_t(j)];
            for (int q = cs[j]; q < cs[j + 1]; ++q)
                if (ri[q] >= k) add(ri[q], akj * av[q]);
        }
        const double lo = p.lower()[nc + k], hi = p.upper()[nc + k];
        if (lo != hi) add(k, d[size_t(nc) + size_t(k)]);  // slack column of an inequality row
        std::sort(touched.begin(), touched.end());
        for (int i : touched) {
            M.rowind.push_back(i + 1);
            M.values.push_back(acc[size_t(i)]);
        }
        M.colptr.push_back(int32_t(M.rowind.size()) + 1);
    }
    // The diagonal shift; the diagonal entry is the first of its column.
    double largest = 0.0;
    for (int k = 0; k < m; ++k) largest = std::max(largest, M.values[size_t(M.colptr[size_t(k)]) - 1]);
    for (int k = 0; k < m; ++k) M.values[size_t(M.colptr[size_t(k)]) - 1] += 1e-8 * largest;
    return M;
}

inline std::vector<double> multiply(const Lower& a, const std::vector<double>& x) {
    std::vector<double> y(size_t(a.n), 0.0);
    Tarvo::Kolm::symmetricTriangleProduct(a.n, a.colptr.data(), a.rowind.data(), a.values.data(),
                                          x.data(), y.data());
    return y;
}

inline double residual(const Lower& a, const std::vector<double>& x, const std::vector<double>& b) {
    const std::vector<double> r = multiply(a, x);
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        num += (r[i] - b[i]) * (r[i] - b[i]);
        den += b[i] * b[i];
    }
    return std::sqrt(num) / std::max(std::sqrt(den), 1e-300);
}

}  // namespace kolmbench

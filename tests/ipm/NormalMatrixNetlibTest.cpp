// The normal-matrix product on every Netlib matrix: the three pattern variants agree, and the
// numeric product (serial; 1, 2 and 4 threads) matches a reference formed independently, column
// by column of A as a sum of outer products, with seeded positive weights.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "BenchData.h"
#include "NormalMatrixSupport.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

std::vector<std::string> netlibFiles() {
    return testdata::setFiles("netlib", {".mps.gz"});
}

Owned matrixOf(const ProblemData& p) {
    TvxMatCmp* a = nullptr;
    EXPECT_EQ(createMatCmp(&a, p.numRows(), p.numColumns(), p.numNonzeros(), nullptr, 1), 0);
    std::copy_n(p.columnStarts(), p.numColumns() + 1, a->starts);
    std::copy_n(p.rowIndices(), p.numNonzeros(), a->indices);
    std::copy_n(p.values(), p.numNonzeros(), a->values);
    return Owned(a);
}

bool samePattern(const TvxMatCmp& x, const TvxMatCmp& y) {
    return x.nnz == y.nnz && std::equal(x.starts, x.starts + x.rows + 1, y.starts) &&
           std::equal(x.indices, x.indices + x.nnz, y.indices);
}

class NormalMatrixNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(NormalMatrixNetlib, PatternsAgreeAndValuesMatchTheOuterProducts) {
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", GetParam()));
    const auto problem = readMpsProblemData(tarvexBenchFile("netlib", GetParam()));
    Owned a = matrixOf(*problem), at = transposeOf(*a);
    const int32_t m = a->rows, n = a->cols;
    std::vector<double> work(size_t(m) + 1), marks(size_t(m) + 1, 1.0);
    Owned hashed = emptyMatrix(), marked = emptyMatrix(), scanned = emptyMatrix();
    a->multiplyADAt(at.get(), *hashed, work.data(), marks.data(), nullptr, 0, nullptr, nullptr);
    a->multiplyADAt(at.get(), *marked, work.data(), marks.data(), nullptr, 1, nullptr, nullptr);
    a->multiplyADAt(nullptr, *scanned, work.data(), marks.data(), nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(samePattern(*hashed, *marked));
    ASSERT_TRUE(samePattern(*hashed, *scanned));

    // Reference: C(r1, r2) = sum over columns k holding both rows of A(r1,k) D(k) A(r2,k),
    // with the sum of magnitudes as the scale of the tolerance.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> weight(0.01, 100.0);
    std::vector<double> d(static_cast<size_t>(n));
    for (double& x : d) x = weight(rng);
    const TvxMatCmp& c = *hashed;
    std::vector<double> reference(size_t(c.nnz), 0.0), scale(size_t(c.nnz), 0.0);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t p = a->starts[k]; p < a->starts[k + 1]; ++p)
            for (int32_t q = p; q < a->starts[k + 1]; ++q) {
                const int32_t r1 = std::min(a->indices[p], a->indices[q]), r2 = std::max(a->indices[p], a->indices[q]);
                const int32_t* row = c.indices + c.starts[r1];
                const int32_t* end = c.indices + c.starts[r1 + 1];
                const int32_t* at2 = std::lower_bound(row, end, r2);
                ASSERT_TRUE(at2 != end && *at2 == r2) << r1 << "," << r2 << " missing from the pattern";
                const double term = a->values[p] * d[size_t(k)] * a->values[q];
                reference[size_t(at2 - c.indices)] += term;
                scale[size_t(at2 - c.indices)] += std::fabs(term);
            }
    const int outer = omp_get_max_threads();
    for (int threads : {0, 1, 2, 4}) {
        Workspace w(std::max(threads, 1), m, n);
        std::fill_n(c.values, c.nnz, 9.0);
        a->multiplyADAtNumeric(at.get(), *hashed, d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                               w.compactPtr.data(), threads, nullptr, nullptr);
        for (int32_t t = 0; t < c.nnz; ++t)
            ASSERT_LE(std::fabs(c.values[t] - reference[size_t(t)]), 1e-12 * scale[size_t(t)])
                << "entry " << t << ", threads " << threads;
    }
    omp_set_num_threads(outer);
}

INSTANTIATE_TEST_SUITE_P(AllMatrices, NormalMatrixNetlib, ::testing::ValuesIn(netlibFiles()),
                         [](const auto& info) {
                             std::string name = info.param.substr(0, info.param.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

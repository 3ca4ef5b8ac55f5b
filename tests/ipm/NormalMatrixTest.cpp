// The normal-matrix product A diag(D) Aᵀ: the three pattern variants, the serial, parallel and
// scanning numeric products against a dense reference, skip flags and counts, the pattern
// union and the position map.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "IpmTestSupport.h"
#include "ipm/algebra/IpsObjects.h"
#include "NormalMatrixSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// A by columns from a dense row-major array.
Owned fromDense(int32_t m, int32_t n, const std::vector<double>& dense) {
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i)
            if (dense[size_t(i) * n + j] != 0.0) {
                rows.push_back(i);
                values.push_back(dense[size_t(i) * n + j]);
            }
        starts.push_back(int32_t(rows.size()));
    }
    TvxMatCmp* a = nullptr;
    EXPECT_EQ(createMatCmp(&a, m, n, int32_t(rows.size()), nullptr, 1), 0);
    std::copy(starts.begin(), starts.end(), a->starts);
    std::copy(rows.begin(), rows.end(), a->indices);
    std::copy(values.begin(), values.end(), a->values);
    return Owned(a);
}

// Seeded random A (m x n) with row 5 empty and column 3 full; density about 0.1.
std::vector<double> randomDense(std::mt19937& rng, int32_t m, int32_t n) {
    std::uniform_real_distribution<double> value(-2, 2), pick(0, 1);
    std::vector<double> dense(size_t(m) * n, 0.0);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (i != 5 && (j == 3 || pick(rng) < 0.1)) dense[size_t(i) * n + j] = value(rng);
    return dense;
}

// The pattern of C as (major, minor) pairs.
std::set<std::pair<int32_t, int32_t>> patternOf(const TvxMatCmp& c) {
    std::set<std::pair<int32_t, int32_t>> p;
    for (int32_t i = 0; i < c.majorCount(); ++i)
        for (int32_t q = c.starts[i]; q < c.starts[i + 1]; ++q) p.insert({i, c.indices[q]});
    return p;
}

double denseProduct(const std::vector<double>& a, int32_t n, const std::vector<double>& d, int32_t i, int32_t j,
                    const int32_t* skip = nullptr) {
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k)
        if (!skip || skip[k] != 1) s += a[size_t(i) * n + k] * d[size_t(k)] * a[size_t(j) * n + k];
    return s;
}

void expectMatchesDense(const TvxMatCmp& c, const std::vector<double>& a, int32_t n, const std::vector<double>& d,
                        const int32_t* skip = nullptr) {
    for (int32_t i = 0; i < c.majorCount(); ++i)
        for (int32_t q = c.starts[i]; q < c.starts[i + 1]; ++q) {
            const double expected = denseProduct(a, n, d, i, c.indices[q], skip);
            EXPECT_NEAR(c.values[q], expected, 1e-12 * (1 + std::fabs(expected))) << i << "," << c.indices[q];
        }
}

struct Fixture {
    std::mt19937 rng{2718};
    int32_t m = 40, n = 60;
    std::vector<double> dense = randomDense(rng, m, n);
    Owned a = fromDense(m, n, dense);
    Owned at = transposeOf(*a);
    std::vector<double> d, marks, work;
    Fixture() : marks(size_t(m), 1.0), work(size_t(m), 0.0) {
        std::uniform_real_distribution<double> w(0.1, 3.0);
        for (int32_t k = 0; k < n; ++k) d.push_back(w(rng));
    }
    Owned pattern(const TvxMatCmp* transpose, int32_t marked, const int32_t* flags = nullptr,
                  const int32_t* skip = nullptr, TvxMatCmp* counts = nullptr) {
        Owned c = emptyMatrix();
        a->multiplyADAt(transpose, *c, work.data(), marks.data(), flags, marked, skip, counts);
        return c;
    }
};

TEST(IpsNormalMatrix, PatternVariantsAgree) {
    Fixture f;
    const TvxMatCmpProxy rowView(*f.a);
    std::vector<int32_t> flags(size_t(f.m), 0);
    flags[5] = 1;  // the empty row keeps only its forced diagonal
    flags[7] = 1;
    Owned marked = f.pattern(f.at.get(), 1, flags.data());
    Owned hashed = f.pattern(f.at.get(), 0, flags.data());
    Owned scannedView = f.pattern(&rowView, 1, flags.data());
    Owned scanned = f.pattern(nullptr, 0, flags.data());
    const auto expected = patternOf(*marked);
    EXPECT_EQ(patternOf(*hashed), expected);
    EXPECT_EQ(patternOf(*scannedView), expected);
    EXPECT_EQ(patternOf(*scanned), expected);
    // Against the dense product's structure: (i, j), j >= i, wherever a column holds both rows.
    std::set<std::pair<int32_t, int32_t>> reference;
    for (int32_t i = 0; i < f.m; ++i) {
        if (flags[size_t(i)]) reference.insert({i, i});
        for (int32_t j = i; j < f.m; ++j)
            for (int32_t k = 0; k < f.n; ++k)
                if (f.dense[size_t(i) * f.n + k] != 0 && f.dense[size_t(j) * f.n + k] != 0) reference.insert({i, j});
    }
    EXPECT_EQ(expected, reference);
    EXPECT_EQ(marked->starts[6] - marked->starts[5], 1);
    for (int32_t i = 0; i < f.m; ++i)
        for (int32_t q = marked->starts[i]; q < marked->starts[i + 1]; ++q) {
            EXPECT_GE(marked->indices[q], i);
            if (q > marked->starts[i]) {
                EXPECT_GT(marked->indices[q], marked->indices[q - 1]);
            }
        }
    for (int32_t q = 0; q < marked->nnz; ++q) EXPECT_EQ(marked->values[q], 0.0);
}

TEST(IpsNormalMatrix, NumericProductsMatchTheDenseProduct) {
    Fixture f;
    Owned c = f.pattern(f.at.get(), 1);
    const int outer = omp_get_max_threads();
    for (int threads : {0, 1, 2, 3, 8}) {
        Workspace w(std::max(threads, 1), f.m, f.n);
        std::fill_n(c->values, c->nnz, -5.0);
        f.a->multiplyADAtNumeric(f.at.get(), *c, f.d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                                 w.compactPtr.data(), threads, nullptr, nullptr);
        expectMatchesDense(*c, f.dense, f.n, f.d);
        EXPECT_EQ(omp_get_max_threads(), outer);  // the caller's count comes back
        for (double v : w.work[0]) EXPECT_TRUE(v == 0.0 || v == 7.0);  // cleared where used
    }
    omp_set_num_threads(outer);
    // The scanning product: without a transpose and with a row-wise view.
    const TvxMatCmpProxy rowView(*f.a);
    for (const TvxMatCmp* transpose : {static_cast<const TvxMatCmp*>(nullptr), static_cast<const TvxMatCmp*>(&rowView)}) {
        Workspace w(1, f.m, f.n);
        std::fill_n(c->values, c->nnz, -5.0);
        f.a->multiplyADAtNumeric(transpose, *c, f.d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                                 w.compactPtr.data(), 4, nullptr, nullptr);
        expectMatchesDense(*c, f.dense, f.n, f.d);
    }
    // The empty row's values are 0.
    for (int32_t q = c->starts[5]; q < c->starts[6]; ++q) EXPECT_EQ(c->values[q], 0.0);
}

TEST(IpsNormalMatrix, SkipFlagsAndSkipCounts) {
    Fixture f;
    std::vector<int32_t> skip(size_t(f.n), 0);
    skip[3] = 1;  // the full column
    skip[10] = skip[11] = 1;
    Owned counts = transposeOf(*f.a);  // the transpose's pattern; its indices become counters
    Owned c = f.pattern(f.at.get(), 1, nullptr, skip.data(), counts.get());
    Owned plain = f.pattern(f.at.get(), 0, nullptr, skip.data());
    EXPECT_EQ(patternOf(*c), patternOf(*plain));
    // Counter of a transpose entry: rows of its column below the transpose column's index.
    for (int32_t i = 0; i < f.m; ++i)
        for (int32_t p = f.at->starts[i]; p < f.at->starts[i + 1]; ++p) {
            const int32_t k = f.at->indices[p];
            if (skip[size_t(k)]) continue;
            int32_t below = 0;
            for (int32_t q = f.a->starts[k]; q < f.a->starts[k + 1]; ++q) below += f.a->indices[q] < i ? 1 : 0;
            EXPECT_EQ(counts->indices[p], below);
        }
    for (const TvxMatCmp* store : {static_cast<const TvxMatCmp*>(counts.get()), static_cast<const TvxMatCmp*>(nullptr)})
        for (int threads : {0, 2}) {
            Workspace w(std::max(threads, 1), f.m, f.n);
            f.a->multiplyADAtNumeric(f.at.get(), *c, f.d.data(), w.zeros.data(), w.workPtr.data(),
                                     w.scatteredPtr.data(), w.compactPtr.data(), threads, skip.data(), store);
            expectMatchesDense(*c, f.dense, f.n, f.d, skip.data());
        }
    omp_set_num_threads(1);
}

// The rows' work against a count of its own: per row i, its entries of A, twice its
// entries of C, and the entries of each column of A it meets (not skipped) from row i on,
// or whole with lowerOnly 0; the same with and without the skip-count store.
TEST(IpsNormalMatrix, RowWorkCountsWhatEachRowOfTheProductDoes) {
    Fixture f;
    std::vector<int32_t> skip(size_t(f.n), 0);
    skip[3] = skip[10] = 1;
    Owned counts = transposeOf(*f.a);
    Owned c = f.pattern(f.at.get(), 1, nullptr, skip.data(), counts.get());
    for (int32_t lowerOnly : {1, 0})
        for (const int32_t* flags : {static_cast<const int32_t*>(nullptr), static_cast<const int32_t*>(skip.data())}) {
            std::vector<double> expected(size_t(f.m) + 1, 0.0);
            for (int32_t i = 0; i < f.m; ++i) {
                double w = double(f.at->starts[i + 1] - f.at->starts[i]) + 2.0 * (c->starts[i + 1] - c->starts[i]);
                for (int32_t p = f.at->starts[i]; p < f.at->starts[i + 1]; ++p) {
                    const int32_t k = f.at->indices[p];
                    if (flags && flags[k] == 1) continue;
                    for (int32_t q = f.a->starts[k]; q < f.a->starts[k + 1]; ++q)
                        w += !lowerOnly || f.a->indices[q] >= i ? 1.0 : 0.0;
                }
                expected[size_t(i) + 1] = expected[size_t(i)] + w;
            }
            for (const TvxMatCmp* store : {static_cast<const TvxMatCmp*>(counts.get()), static_cast<const TvxMatCmp*>(nullptr)}) {
                if (store && flags != skip.data()) continue;  // the counts hold the skipped columns' rows unset
                std::vector<double> rowWork(size_t(f.m) + 1, -1.0);
                f.a->rowWorkADAt(*f.at, *c, flags, store, lowerOnly, rowWork.data());
                EXPECT_EQ(rowWork, expected) << lowerOnly << (flags ? " skip" : "") << (store ? " store" : "");
            }
        }
}

TEST(IpsNormalMatrix, DenseAndSparseAxpyOfAFullColumnAgree) {
    // The same column once full (4 x 1, a dense axpy) and once in a 5-row matrix whose last
    // row is empty (a sparse axpy): the first four rows of the products agree.
    Owned full = fromDense(4, 1, {1, 2, 3, 4});
    Owned sparse = fromDense(5, 1, {1, 2, 3, 4, 0});
    const std::vector<double> d = {0.5};
    std::vector<double> marks(5, 1.0), work(5, 0.0);
    auto product = [&](TvxMatCmp& a) {
        Owned at = transposeOf(a), c = emptyMatrix();
        a.multiplyADAt(at.get(), *c, work.data(), marks.data(), nullptr, 1, nullptr, nullptr);
        Workspace w(1, a.rows, 1);
        a.multiplyADAtNumeric(at.get(), *c, d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                              w.compactPtr.data(), 0, nullptr, nullptr);
        return c;
    };
    Owned c1 = product(*full), c2 = product(*sparse);
    ASSERT_EQ(c1->nnz, 10);
    for (int32_t q = 0; q < c1->nnz; ++q) EXPECT_EQ(c1->values[q], c2->values[q]);
    EXPECT_EQ(c1->values[c1->starts[1] + 1], 0.5 * 2 * 3);
}

TEST(IpsNormalMatrix, LowerPartOnlyAndAFullPattern) {
    Fixture f;
    Owned lower = f.pattern(f.at.get(), 1);
    Owned upper = transposeOf(*lower);
    Owned both = emptyMatrix();
    lower->unionPattern(*upper, *both, nullptr);
    for (int32_t lowerOnly : {1, 0}) {
        Workspace w(2, f.m, f.n);
        f.a->multiplyADAtNumeric(f.at.get(), *both, f.d.data(), w.zeros.data(), w.workPtr.data(),
                                 w.scatteredPtr.data(), w.compactPtr.data(), 2, nullptr, nullptr, lowerOnly);
        for (int32_t i = 0; i < f.m; ++i)
            for (int32_t q = both->starts[i]; q < both->starts[i + 1]; ++q) {
                const int32_t j = both->indices[q];
                const double expected = lowerOnly && j < i ? 0.0 : denseProduct(f.dense, f.n, f.d, i, j);
                EXPECT_NEAR(both->values[q], expected, 1e-12 * (1 + std::fabs(expected)));
            }
    }
    omp_set_num_threads(1);
}

TEST(IpsNormalMatrix, UnionAndPositionMap) {
    const std::vector<double> bDense = {1, 0, 2, 0, 0, 3, 4, 0, 5};  // no entry at (1, 1)
    Owned b = fromDense(3, 3, bDense);
    Owned none = emptyMatrix();
    Owned c = emptyMatrix();
    none->unionPattern(*b, *c, nullptr);  // empty A, no flags: B's pattern, zero values
    EXPECT_EQ(patternOf(*c), patternOf(*b));
    for (int32_t q = 0; q < c->nnz; ++q) EXPECT_EQ(c->values[q], 0.0);
    const std::vector<int32_t> flags = {0, 1, 0};
    none->unionPattern(*b, *c, flags.data());  // a wanted diagonal adds (1, 1)
    EXPECT_EQ(c->nnz, b->nnz + 1);

    Owned a = fromDense(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 0});
    a->unionPattern(*b, *c, nullptr);
    EXPECT_EQ(c->nnz, 7);
    std::vector<int32_t> positions(size_t(b->nnz), -1);
    b->mapPatternInto(*c, positions.data());
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t p = b->starts[j]; p < b->starts[j + 1]; ++p) {
            const int32_t* first = c->indices + c->starts[j];
            const int32_t* last = c->indices + c->starts[j + 1];
            EXPECT_EQ(positions[size_t(p)], int32_t(std::lower_bound(first, last, b->indices[p]) - c->indices));
        }
}

TEST(IpsNormalMatrix, PreconditionsAndLargeRows) {
    Fixture f;
    Owned c = f.pattern(f.at.get(), 1);
    f.a->orientation = 0;
    expectFatal([&] { f.pattern(f.at.get(), 1); }, "src/Ips/Util/Algebra/TvxAlgebra", 0, -1);
    Workspace w(1, f.m, f.n);
    std::fill_n(c->values, c->nnz, -5.0);
    f.a->multiplyADAtNumeric(f.at.get(), *c, f.d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                             w.compactPtr.data(), 0, nullptr, nullptr);
    EXPECT_EQ(c->values[0], -5.0);  // A not by columns: nothing done
    f.a->orientation = 1;
    f.at->orientation = 2;
    expectFatal([&] { f.pattern(f.at.get(), 1); }, "src/Ips/Util/Algebra/TvxAlgebra", 0, -1);
    f.a->multiplyADAtNumeric(f.at.get(), *c, f.d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                             w.compactPtr.data(), 0, nullptr, nullptr);
    EXPECT_EQ(c->values[0], -5.0);
    f.at->orientation = 1;
}

TEST(IpsNormalMatrix, RowsAroundTheVectorPathLengthMatchTheSerialProduct) {
    // m = 300, n = 500: even rows hold exactly 100 entries (scalar weighting), odd rows 101
    // (vector routines) in the parallel product; the serial product always uses the routines.
    std::mt19937 rng(31);
    const int32_t m = 300, n = 500;
    std::vector<double> dense(size_t(m) * n, 0.0);
    std::vector<int32_t> columns(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) columns[size_t(k)] = k;
    std::uniform_real_distribution<double> value(-1, 1);
    for (int32_t i = 0; i < m; ++i) {
        std::shuffle(columns.begin(), columns.end(), rng);
        for (int32_t t = 0; t < 100 + i % 2; ++t) dense[size_t(i) * n + columns[size_t(t)]] = value(rng);
    }
    Owned a = fromDense(m, n, dense), at = transposeOf(*a);
    std::vector<double> d(static_cast<size_t>(n)), marks(static_cast<size_t>(m), 1.0), work(static_cast<size_t>(m));
    for (double& x : d) x = 0.5 + value(rng) * value(rng);
    Owned c = emptyMatrix();
    a->multiplyADAt(at.get(), *c, work.data(), marks.data(), nullptr, 0, nullptr, nullptr);
    Workspace serial(1, m, n);
    a->multiplyADAtNumeric(at.get(), *c, d.data(), serial.zeros.data(), serial.workPtr.data(),
                           serial.scatteredPtr.data(), serial.compactPtr.data(), 0, nullptr, nullptr);
    const std::vector<double> reference(c->values, c->values + c->nnz);
    const int outer = omp_get_max_threads();
    for (int threads : {1, 2, 4}) {
        Workspace w(threads, m, n);
        std::fill_n(c->values, c->nnz, 0.0);
        a->multiplyADAtNumeric(at.get(), *c, d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                               w.compactPtr.data(), threads, nullptr, nullptr);
        EXPECT_EQ(std::vector<double>(c->values, c->values + c->nnz), reference) << threads;
        EXPECT_EQ(omp_get_max_threads(), outer);
    }
    omp_set_num_threads(outer);
}

// Pieces of equal work: a product whose first rows hold nearly all the work (few rows, many
// columns, each column from row 0 down, like a fitting problem's) gives every row to one
// thread whatever the team, so its values are bit for bit the serial product's for every
// team size, with the rows' work given or not, and pieces may be empty.
TEST(IpsNormalMatrix, PiecesOfEqualWorkKeepTheValuesOfEveryTeamSize) {
    std::mt19937 rng(5);
    const int32_t m = 25, n = 3000;
    std::uniform_real_distribution<double> value(-1, 1);
    std::uniform_int_distribution<int32_t> depth(1, m);
    std::vector<double> dense(size_t(m) * n, 0.0);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t i = 0, rows = depth(rng); i < rows; ++i) dense[size_t(i) * n + k] = value(rng);
    Owned a = fromDense(m, n, dense), at = transposeOf(*a), counts = transposeOf(*a);
    std::vector<double> d(static_cast<size_t>(n)), marks(static_cast<size_t>(m), 1.0), work(static_cast<size_t>(m));
    for (double& x : d) x = 0.5 + value(rng) * value(rng);
    Owned c = emptyMatrix();
    a->multiplyADAt(at.get(), *c, work.data(), marks.data(), nullptr, 1, nullptr, counts.get());
    std::vector<double> rowWork(size_t(m) + 1);
    a->rowWorkADAt(*at, *c, nullptr, counts.get(), 1, rowWork.data());
    EXPECT_GT(rowWork[1], rowWork[m] / m);  // the first row weighs more than an equal share
    Workspace serial(1, m, n);
    a->multiplyADAtNumeric(at.get(), *c, d.data(), serial.zeros.data(), serial.workPtr.data(),
                           serial.scatteredPtr.data(), serial.compactPtr.data(), 0, nullptr, counts.get());
    const std::vector<double> reference(c->values, c->values + c->nnz);
    expectMatchesDense(*c, dense, n, d);
    const int outer = omp_get_max_threads();
    for (const double* weights : {static_cast<const double*>(rowWork.data()), static_cast<const double*>(nullptr)})
        for (int threads : {1, 2, 3, 8, 40}) {
            Workspace w(threads, m, n);
            std::fill_n(c->values, c->nnz, -3.0);
            a->multiplyADAtNumeric(at.get(), *c, d.data(), w.zeros.data(), w.workPtr.data(), w.scatteredPtr.data(),
                                   w.compactPtr.data(), threads, nullptr, counts.get(), 1, weights);
            EXPECT_EQ(std::vector<double>(c->values, c->values + c->nnz), reference)
                << threads << (weights ? " weighed" : "");
            EXPECT_EQ(omp_get_max_threads(), outer);
        }
    omp_set_num_threads(outer);
}

}  // namespace

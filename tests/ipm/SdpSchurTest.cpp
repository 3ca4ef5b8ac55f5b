// The Schur complement of the SDP interior-point method: its pattern and its assembly in every
// storage and thread arrangement against a dense reference, the storage choice with its texts,
// and the pieces of the Schur system around the factorisation (the escalation table, the
// centring rules, iterative refinement, conjugate gradients and the bordered solve).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IpmTestSupport.h"
#include "SdpBlockTestSupport.h"
#include "SdpTestSupport.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpIpsMath.h"

using namespace Tarvo;
using ipmtest::expectFatal;
using sdptest::fillRandom;
using sdptest::Mat;
using sdptest::SdpProblem;
using sdptest::SdpRun;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A random SDP with a diagonal block of order 30 and a dense block of order 80: constraint
// i holds 30 entries of the dense block (i % 3 == 0, kept densely by the set-up), two entries
// there and one on the diagonal block (i % 3 == 1) or two on the diagonal block only.
SdpProblem mixedProblem(int32_t m, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::uniform_int_distribution<int32_t> dense(1, 80), diagonal(1, 30);
    SdpProblem p;
    p.blocks = {{false, 30}, {true, 80}};
    p.cost = {{0, 1, 1, 1.0}, {1, 1, 2, 0.5}, {1, 3, 3, 2.0}};
    for (int32_t i = 0; i < m; ++i) {
        std::vector<SdpProblem::Entry> entries;
        std::set<std::pair<int32_t, int32_t>> used;
        auto addDense = [&](int32_t count) {
            while (count > 0) {
                int32_t r = dense(rng), c = dense(rng);
                if (r > c) std::swap(r, c);
                if (!used.insert({r, c}).second) continue;
                entries.push_back({1, r, c, value(rng)});
                --count;
            }
        };
        auto addDiagonal = [&](int32_t count) {
            std::set<int32_t> rows;
            while (int32_t(rows.size()) < count) rows.insert(diagonal(rng));
            for (int32_t r : rows) entries.push_back({0, r, r, value(rng)});
        };
        if (i % 3 == 0) {
            addDense(30);
        } else if (i % 3 == 1) {
            addDiagonal(1);
            addDense(2);
        } else {
            addDiagonal(2);
        }
        p.constraints.push_back(entries);
        p.rhs.push_back(1.0);
    }
    return p;
}

// trace(A_i P A_j Q) from the constraint matrices expanded in full.
std::vector<double> denseReference(const TvxSdpBase& s, const SdpBlockStructure& P, const SdpBlockStructure& Q) {
    const int32_t m = s.constraintCount;
    std::vector<std::vector<std::vector<double>>> full(size_t(m) + 1);
    for (int32_t i = 1; i <= m; ++i) {
        full[size_t(i)].resize(size_t(P.blockCount) + 1);
        for (int32_t k = 1; k <= P.blockCount; ++k) {
            const int32_t n = P.blocks[k].order;
            full[size_t(i)][size_t(k)].assign(size_t(n) * n, 0.0);
        }
        for (const SdpConstraintBlock* r = s.constraintLists[i]; r; r = r->next) {
            auto& a = full[size_t(i)][size_t(r->blockIndex)];
            const int32_t n = r->blockOrder;
            for (int32_t e = 1; e <= r->entryCount; ++e) {
                a[size_t(r->cols[e] - 1) * n + (r->rows[e] - 1)] = r->values[e];
                a[size_t(r->rows[e] - 1) * n + (r->cols[e] - 1)] = r->values[e];
            }
        }
    }
    auto entryOf = [](const SdpDataBlock& b, int32_t r, int32_t c) {
        if (b.kind == SdpBlockKind::Diagonal) return r == c ? b.data[r] : 0.0;
        return b.data[int64_t(c - 1) * b.order + (r - 1)];
    };
    std::vector<double> M(size_t(m) * m, 0.0);
    for (int32_t k = 1; k <= P.blockCount; ++k) {
        const int32_t n = P.blocks[k].order;
        for (int32_t i = 1; i <= m; ++i) {
            // W = Q A_i P; M(i, j) += sum_{r, c} A_j(r, c) W(c, r).
            const auto& a = full[size_t(i)][size_t(k)];
            std::vector<double> t(size_t(n) * n, 0.0), w(size_t(n) * n, 0.0);
            for (int32_t c = 1; c <= n; ++c)
                for (int32_t l = 1; l <= n; ++l) {
                    const double alc = a[size_t(c - 1) * n + (l - 1)];
                    if (alc == 0.0) continue;
                    for (int32_t r = 1; r <= n; ++r) t[size_t(c - 1) * n + (r - 1)] += entryOf(Q.blocks[k], r, l) * alc;
                }
            for (int32_t c = 1; c <= n; ++c)
                for (int32_t l = 1; l <= n; ++l) {
                    const double plc = entryOf(P.blocks[k], l, c);
                    if (plc == 0.0) continue;
                    for (int32_t r = 1; r <= n; ++r) w[size_t(c - 1) * n + (r - 1)] += t[size_t(l - 1) * n + (r - 1)] * plc;
                }
            for (int32_t j = 1; j <= m; ++j) {
                const auto& b = full[size_t(j)][size_t(k)];
                double sum = 0.0;
                for (int32_t c = 1; c <= n; ++c)
                    for (int32_t r = 1; r <= n; ++r) sum += b[size_t(c - 1) * n + (r - 1)] * w[size_t(r - 1) * n + (c - 1)];
                M[size_t(j - 1) * m + (i - 1)] += sum;
            }
        }
    }
    return M;
}

double scaleOf(const std::vector<double>& M) {
    double s = 1.0;
    for (double v : M) s = std::max(s, std::fabs(v));
    return s;
}

// ---- Pattern and assembly ----------------------------------------------------------------

TEST(SdpSchurAssembly, TwoByTwoBlockWithAnOffDiagonalConstraint) {
    // A_1 = E_11, A_2 the symmetric matrix of one stored (1, 2) entry 1; P = Q = I.
    SdpProblem p;
    p.blocks = {{true, 2}};
    p.cost = {{0, 1, 1, 1.0}};
    p.constraints = {{{0, 1, 1, 1.0}}, {{0, 1, 2, 1.0}}};
    p.rhs = {1.0, 0.0};
    SdpRun run(p.build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    Mat I({2});
    sdpMatIdentity(I.m);
    TvxMatCmp pattern(nullptr);
    int64_t full = 0;
    double checksum = 0.0;
    ASSERT_EQ(sdpScPatternIpm(2, 2, s.constraintLists, s.objectiveMatrix, pattern, full, checksum, 1, 0), 0);
    ASSERT_EQ(pattern.nnz, 3);
    EXPECT_EQ(full, 4);
    // (1,1): 2 + 1; (1,2): (2 * 2 + 1) + (1 * 2 + 2); (2,2): 2 * 2 + 2.
    EXPECT_DOUBLE_EQ(checksum, 3.0 + 9.0 + 6.0);
    ASSERT_EQ(sdpScAssemble(2, 2, s.constraintLists, s.firstBlockRecord, I.m, I.m, 1, nullptr, &pattern,
                            *s.scratch[0], *s.scratch[1], 1, 0),
              0);
    // The pattern keeps the coupled position (1, 2) with its value 0.0.
    EXPECT_EQ(pattern.starts[1] - pattern.starts[0], 2);
    EXPECT_DOUBLE_EQ(pattern.values[0], 1.0);
    EXPECT_EQ(pattern.values[1], 0.0);
    EXPECT_DOUBLE_EQ(pattern.values[2], 2.0);
    double dense[4] = {9, 9, 9, 9};
    ASSERT_EQ(sdpScAssemble(2, 2, s.constraintLists, s.firstBlockRecord, I.m, I.m, 0, dense, nullptr, *s.scratch[0],
                            *s.scratch[1], 1, 0),
              0);
    EXPECT_DOUBLE_EQ(dense[0], 1.0);
    EXPECT_EQ(dense[2], 0.0);
    EXPECT_DOUBLE_EQ(dense[3], 2.0);
}

TEST(SdpSchurAssembly, EveryStorageAndThreadingEqualsTheDenseReference) {
    const int32_t m = 150;
    SdpRun run(mixedProblem(m, 11).build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    int32_t denseRecords = 0, sparseRecords = 0;
    for (int32_t i = 1; i <= m; ++i)
        for (const SdpConstraintBlock* r = s.constraintLists[i]; r; r = r->next) (r->isSparse ? sparseRecords : denseRecords)++;
    ASSERT_GT(denseRecords, 0);
    ASSERT_GT(sparseRecords, 0);
    Mat P({-30, 80}), Q({-30, 80});
    fillRandom(P, 5);
    fillRandom(Q, 6);
    const std::vector<double> ref = denseReference(s, P.m, Q.m);
    const double tol = 1e-10 * scaleOf(ref);
    TvxMatCmp pattern(nullptr);
    int64_t full = 0;
    double checksum = 0.0;
    ASSERT_EQ(sdpScPatternIpm(m, m, s.constraintLists, s.objectiveMatrix, pattern, full, checksum, 2, 0), 0);
    EXPECT_EQ(full, 2 * int64_t(pattern.nnz) - m);
    for (int32_t threads : {1, 4})
        for (int32_t serial : {0, 1}) {
            // Dense: the upper triangle.
            std::vector<double> dense(size_t(m) * m, 7.0);
            ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, dense.data(), nullptr,
                                    *s.scratch[0], *s.scratch[1], threads, serial),
                      0);
            double worst = 0.0;
            for (int32_t j = 0; j < m; ++j)
                for (int32_t i = 0; i <= j; ++i)
                    worst = std::max(worst, std::fabs(dense[size_t(j) * m + i] - ref[size_t(j) * m + i]));
            EXPECT_LE(worst, tol) << "dense T=" << threads << " serial=" << serial;
            // Sparse: every stored position; the pattern holds every non-zero of the reference.
            ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 1, nullptr, &pattern,
                                    *s.scratch[0], *s.scratch[1], threads, serial),
                      0);
            worst = 0.0;
            double covered = 0.0;
            for (int32_t c = 0; c < m; ++c)
                for (int32_t k = pattern.starts[c]; k < pattern.starts[c + 1]; ++k) {
                    const int32_t r = pattern.indices[k];
                    worst = std::max(worst, std::fabs(pattern.values[k] - ref[size_t(r) * m + c]));
                    covered += ref[size_t(r) * m + c] != 0.0 ? 1.0 : 0.0;
                }
            double nonzeros = 0.0;
            for (int32_t j = 0; j < m; ++j)
                for (int32_t i = 0; i <= j; ++i) nonzeros += ref[size_t(j) * m + i] != 0.0 ? 1.0 : 0.0;
            EXPECT_LE(worst, tol) << "sparse T=" << threads << " serial=" << serial;
            EXPECT_EQ(covered, nonzeros);
            // The rows of P in a borrowed work matrix (its old contents irrelevant): the same
            // matrix to the bit in both storages, the borrowed dense block no longer uniform.
            {
                Mat room({-30, 80});
                fillRandom(room, 9);
                room[2].uniformValue = 0.0;
                std::vector<double> borrowed(size_t(m) * m, 7.0);
                ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, borrowed.data(),
                                        nullptr, *s.scratch[0], *s.scratch[1], threads, serial, nullptr, &room.m),
                          0);
                EXPECT_EQ(borrowed, dense) << "T=" << threads << " serial=" << serial;
                EXPECT_EQ(room[2].uniformValue, kSdpUniformGeneral);
                const std::vector<double> own(pattern.values, pattern.values + pattern.nnz);
                ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 1, nullptr, &pattern,
                                        *s.scratch[0], *s.scratch[1], threads, serial, nullptr, &room.m),
                          0);
                EXPECT_EQ(std::vector<double>(pattern.values, pattern.values + pattern.nnz), own);
            }
            // Self-dual form, dense and by lists, with nothing added to the last entry.
            int64_t count = 0;
            double sum = 0.0;
            std::vector<double> homogeneous(size_t(m) * m, 3.0);
            ASSERT_EQ(sdpScAssembleSelfDual(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 1.0, 0.0, 1, 0.0,
                                            homogeneous.data(), nullptr, *s.scratch[0], *s.scratch[1], count, sum,
                                            threads, serial),
                      0);
            worst = 0.0;
            for (int32_t j = 0; j < m; ++j)
                for (int32_t i = 0; i <= j; ++i)
                    worst = std::max(worst, std::fabs(homogeneous[size_t(j) * m + i] - ref[size_t(j) * m + i]));
            EXPECT_LE(worst, tol);
            TvxMatCmp lists(nullptr);
            int64_t stored = 0;
            double listSum = 0.0;
            ASSERT_EQ(sdpScAssembleSelfDual(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 1.0, 0.0, 2, 0.0,
                                            nullptr, &lists, *s.scratch[0], *s.scratch[1], stored, listSum, threads,
                                            serial),
                      0);
            EXPECT_EQ(stored, lists.nnz);
            worst = 0.0;
            for (int32_t c = 0; c < m; ++c)
                for (int32_t k = lists.starts[c]; k < lists.starts[c + 1]; ++k)
                    worst = std::max(worst, std::fabs(lists.values[k] - ref[size_t(lists.indices[k]) * m + c]));
            EXPECT_LE(worst, tol);
        }
    // The diagonal-only path gives the general diagonal, in both storages.
    std::vector<double> diagonal(size_t(m) * m, 0.0);
    ASSERT_EQ(sdpScAssembleDiagonal(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, diagonal.data(), nullptr,
                                    *s.scratch[0], *s.scratch[1], 2, 0),
              0);
    for (int32_t i = 0; i < m; ++i) EXPECT_NEAR(diagonal[size_t(i) * m + i], ref[size_t(i) * m + i], tol) << i;
}

// A dense block of order 100 beside a diagonal block of order 10. Constraint i: a rank-two
// matrix u u' - v v' on 40 rows and columns (i % 4 == 0), a rank-one matrix w w' over the
// whole block (1), a full-rank random matrix of 600 entries (2), both kept densely; or two
// entries of the dense block and one of the diagonal block (3).
SdpProblem lowRankProblem(int32_t m, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::uniform_int_distribution<int32_t> position(1, 100);
    SdpProblem p;
    p.blocks = {{false, 10}, {true, 100}};
    p.cost = {{0, 1, 1, 1.0}, {1, 1, 1, 1.0}};
    for (int32_t i = 0; i < m; ++i) {
        std::vector<SdpProblem::Entry> entries;
        auto addOuter = [&](const std::vector<std::vector<double>>& vectors, const std::vector<double>& signs) {
            for (int32_t c = 1; c <= 100; ++c)
                for (int32_t r = 1; r <= c; ++r) {
                    double a = 0.0;
                    for (size_t k = 0; k < vectors.size(); ++k) a += signs[k] * vectors[k][size_t(r - 1)] * vectors[k][size_t(c - 1)];
                    if (a != 0.0) entries.push_back({1, r, c, a});
                }
        };
        auto randomVector = [&](int32_t support) {
            std::vector<double> u(100, 0.0);
            for (int32_t k = 0; k < support; ++k) u[size_t(k)] = value(rng);
            std::shuffle(u.begin(), u.end(), rng);
            return u;
        };
        if (i % 4 == 0) {
            addOuter({randomVector(40), randomVector(40)}, {1.0, -1.0});
        } else if (i % 4 == 1) {
            addOuter({randomVector(100)}, {2.0});
        } else if (i % 4 == 2) {
            std::set<std::pair<int32_t, int32_t>> used;
            for (int32_t r = 1; r <= 100; ++r) used.insert({r, r});
            while (used.size() < 600) {
                int32_t r = position(rng), c = position(rng);
                used.insert({std::min(r, c), std::max(r, c)});
            }
            for (const auto& [r, c] : used) entries.push_back({1, r, c, r == c ? 5.0 + value(rng) : value(rng)});
        } else {
            entries = {{0, 1 + i % 10, 1 + i % 10, 1.0}, {1, 3, 7, value(rng)}, {1, 5, 5, value(rng)}};
        }
        p.constraints.push_back(entries);
        p.rhs.push_back(1.0);
    }
    return p;
}

TEST(SdpSchurAssembly, LowRankRecordsGiveTheValuesOfTheDenseFormulas) {
    // The set-up never switches the low-rank analysis on; here it runs with its switch on, so
    // that the records of rank at most 5 (order 100 times the ratio 0.05) are flagged and the
    // assembly serves them by their factors.
    const int32_t m = 48;
    SdpRun run(lowRankProblem(m, 3).build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    for (int32_t i = 1; i <= m; ++i)
        for (SdpConstraintBlock* r = s.constraintLists[i]; r; r = r->next) {
            EXPECT_EQ(r->lowRankFlag, 0);  // the set-up's analysis decomposes nothing
            if (r->blockOrder == 100) {
                EXPECT_EQ(r->isSparse, (i - 1) % 4 == 3 ? 1 : 0) << i;
            }
        }
    int32_t mode = 1;
    SdpLowRankCounts counts;
    ASSERT_EQ(sdpAnalyseLowRank(m, s.constraintLists, 1e-8, 0.05, mode, counts, 4), 0);
    ASSERT_EQ(s.linkSameBlockRecords(), 0);
    ASSERT_EQ(s.findFirstBlockRecords(), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(counts.lowRank, 24);
    EXPECT_EQ(counts.other, 12);
    EXPECT_EQ(counts.sparse, 12 + 12);  // the diagonal-block records count as sparse
    for (int32_t i = 1; i <= m; ++i)
        for (const SdpConstraintBlock* r = s.constraintLists[i]; r; r = r->next) {
            if (r->blockOrder != 100) continue;
            const int32_t kind = (i - 1) % 4;
            EXPECT_EQ(r->lowRankFlag, kind <= 1 ? 1 : 0) << i;
            if (kind <= 1) {
                EXPECT_EQ(r->lowRankRank, kind == 0 ? 2 : 1) << i;
            }
        }

    Mat P({-10, 100}), Q({-10, 100});
    fillRandom(P, 7);
    fillRandom(Q, 8);
    const std::vector<double> ref = denseReference(s, P.m, Q.m);
    const double tol = 1e-10 * scaleOf(ref);
    auto worstUpper = [&](const std::vector<double>& M) {
        double worst = 0.0;
        for (int32_t j = 0; j < m; ++j)
            for (int32_t i = 0; i <= j; ++i) worst = std::max(worst, std::fabs(M[size_t(j) * m + i] - ref[size_t(j) * m + i]));
        return worst;
    };
    TvxMatCmp pattern(nullptr);
    int64_t full = 0;
    double checksum = 0.0;
    ASSERT_EQ(sdpScPatternIpm(m, m, s.constraintLists, s.objectiveMatrix, pattern, full, checksum, 1, 0), 0);
    for (int32_t threads : {1, 4}) {
        std::vector<double> dense(size_t(m) * m, 7.0);
        ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, dense.data(), nullptr,
                                *s.scratch[0], *s.scratch[1], threads, 0),
                  0);
        EXPECT_LE(worstUpper(dense), tol) << "dense T=" << threads;
        ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 1, nullptr, &pattern,
                                *s.scratch[0], *s.scratch[1], threads, 0),
                  0);
        double worst = 0.0;
        for (int32_t c = 0; c < m; ++c)
            for (int32_t k = pattern.starts[c]; k < pattern.starts[c + 1]; ++k)
                worst = std::max(worst, std::fabs(pattern.values[k] - ref[size_t(pattern.indices[k]) * m + c]));
        EXPECT_LE(worst, tol) << "sparse T=" << threads;
        int64_t count = 0;
        double sum = 0.0;
        std::vector<double> homogeneous(size_t(m) * m, 3.0);
        ASSERT_EQ(sdpScAssembleSelfDual(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 1.0, 0.0, 1, 0.0,
                                        homogeneous.data(), nullptr, *s.scratch[0], *s.scratch[1], count, sum, threads, 0),
                  0);
        EXPECT_LE(worstUpper(homogeneous), tol) << "self-dual T=" << threads;
    }
    std::vector<double> diagonal(size_t(m) * m, 0.0);
    ASSERT_EQ(sdpScAssembleDiagonal(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, diagonal.data(), nullptr,
                                    *s.scratch[0], *s.scratch[1], 2, 0),
              0);
    for (int32_t i = 0; i < m; ++i) EXPECT_NEAR(diagonal[size_t(i) * m + i], ref[size_t(i) * m + i], tol) << i;
    // With the switch off the same analysis leaves every record without a low-rank form.
    mode = 0;
    ASSERT_EQ(sdpAnalyseLowRank(m, s.constraintLists, 1e-8, 0.05, mode, counts, 1), 0);
    EXPECT_EQ(counts.lowRank, 0);
    EXPECT_EQ(counts.other, 36);
    for (int32_t i = 1; i <= m; ++i)
        for (const SdpConstraintBlock* r = s.constraintLists[i]; r; r = r->next) EXPECT_EQ(r->lowRankVectors, nullptr);
    ASSERT_EQ(s.linkSameBlockRecords(), 0);
}

TEST(SdpSchurAssembly, DenseMethodRecordsOfEveryDensityAndSupport) {
    // Records of an order-40 block, all kept densely: the full triangle of a support of 8
    // rows and columns (its product taken over those columns alone), 100 random entries
    // (over all columns), and every entry of the block (the product by DGEMM); against the
    // dense reference, with a sparse-method record beside them.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1, 1);
    std::uniform_int_distribution<int32_t> position(1, 40);
    SdpProblem p;
    p.blocks = {{true, 40}};
    p.cost = {{0, 1, 1, 1.0}};
    const int32_t m = 24;
    for (int32_t i = 0; i < m; ++i) {
        std::vector<SdpProblem::Entry> entries;
        if (i % 4 == 0) {
            std::vector<int32_t> support(40);
            for (int32_t j = 0; j < 40; ++j) support[size_t(j)] = j + 1;
            std::shuffle(support.begin(), support.end(), rng);
            support.resize(8);
            std::sort(support.begin(), support.end());
            for (size_t a = 0; a < 8; ++a)
                for (size_t b = a; b < 8; ++b) entries.push_back({0, support[a], support[b], value(rng)});
        } else if (i % 4 == 1) {
            std::set<std::pair<int32_t, int32_t>> used;
            while (used.size() < 100) {
                const int32_t r = position(rng), c = position(rng);
                used.insert({std::min(r, c), std::max(r, c)});
            }
            for (const auto& [r, c] : used) entries.push_back({0, r, c, value(rng)});
        } else if (i % 4 == 2) {
            for (int32_t c = 1; c <= 40; ++c)
                for (int32_t r = 1; r <= c; ++r) entries.push_back({0, r, c, value(rng)});
        } else {
            entries = {{0, 2, 9, value(rng)}, {0, 4, 4, value(rng)}};
        }
        p.constraints.push_back(entries);
        p.rhs.push_back(1.0);
    }
    SdpRun run(p.build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    for (int32_t i = 1; i <= m; ++i) s.constraintLists[i]->isSparse = (i - 1) % 4 == 3 ? 1 : 0;
    Mat P({40}), Q({40});
    fillRandom(P, 9);
    fillRandom(Q, 10);
    const std::vector<double> ref = denseReference(s, P.m, Q.m);
    const double tol = 1e-11 * scaleOf(ref);
    const std::unique_ptr<SdpSchurTables> tables = sdpScBuildTables(s.objectiveMatrix, s.firstBlockRecord);
    for (const SdpSchurTables* given : std::vector<const SdpSchurTables*>{nullptr, tables.get()})
        for (int32_t threads : {1, 3}) {
            std::vector<double> dense(size_t(m) * m, 7.0);
            ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, dense.data(), nullptr,
                                    *s.scratch[0], *s.scratch[1], threads, 0, given),
                      0);
            for (int32_t j = 0; j < m; ++j)
                for (int32_t i = 0; i <= j; ++i)
                    EXPECT_NEAR(dense[size_t(j) * m + i], ref[size_t(j) * m + i], tol) << i << " " << j;
        }
}

TEST(SdpSchurAssembly, SignedSquareRecordsAreFoundAndGiveTheReferenceValues) {
    // Sparse-method records on a dense block of order 60: sign v v' on three or four rows
    // (signs alternate), the same with one off-diagonal entry moved off the product or left
    // out, an off-diagonal pair alone, and a single diagonal entry.
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> value(0.5, 2.0);
    std::uniform_int_distribution<int32_t> row(1, 60);
    const int32_t m = 120;
    SdpProblem p;
    p.blocks = {{true, 60}};
    p.cost = {{0, 1, 1, 1.0}};
    std::vector<int> expectSquare;
    for (int32_t i = 0; i < m; ++i) {
        std::set<int32_t> support;
        while (int32_t(support.size()) < 3 + i % 2) support.insert(row(rng));
        std::vector<int32_t> rows(support.begin(), support.end());
        std::vector<double> v;
        for (size_t k = 0; k < rows.size(); ++k) v.push_back(value(rng));
        const double sign = i % 3 == 0 ? -1.0 : 1.0;
        std::vector<SdpProblem::Entry> entries;
        for (size_t c = 0; c < rows.size(); ++c)
            for (size_t r = 0; r <= c; ++r) entries.push_back({0, rows[r], rows[c], sign * v[r] * v[c]});
        const int kind = i % 5;
        if (kind == 1) entries[1].value *= 1.0 + 1e-9;       // not a square any more
        if (kind == 2) entries.erase(entries.begin() + 1);    // a missing position
        if (kind == 3) entries = {{0, rows[0], rows[1], 1.5}};
        if (kind == 4 && i % 2 == 0) entries = {{0, rows[0], rows[0], -2.0}};
        expectSquare.push_back(kind == 0 || kind == 4 ? 1 : 0);
        p.constraints.push_back(entries);
        p.rhs.push_back(1.0);
    }
    SdpRun run(p.build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    for (int32_t i = 1; i <= m; ++i) ASSERT_EQ(s.constraintLists[i]->isSparse, 1) << i;
    const auto tables = sdpScBuildTables(s.objectiveMatrix, s.firstBlockRecord);
    const SdpSchurTables::Block& block = tables->blocks[1];
    ASSERT_EQ(block.records.size(), size_t(m));
    for (size_t q = 0; q < block.records.size(); ++q) {
        const int32_t i = block.records[q]->constraintIndex - 1;
        EXPECT_EQ(block.factorSign[q] != 0.0, expectSquare[size_t(i)] == 1) << "constraint " << i + 1;
        if (expectSquare[size_t(i)] && i % 5 == 0) {
            EXPECT_EQ(block.factorSign[q], i % 3 == 0 ? -1.0 : 1.0);
        }
    }
    Mat P({60}), Q({60});
    fillRandom(P, 7);
    fillRandom(Q, 8);
    const std::vector<double> ref = denseReference(s, P.m, Q.m);
    std::vector<double> dense(size_t(m) * m, 0.0);
    ASSERT_EQ(sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, dense.data(), nullptr,
                            *s.scratch[0], *s.scratch[1], 1, 0, tables.get()),
              0);
    for (int32_t j = 0; j < m; ++j)
        for (int32_t i = 0; i <= j; ++i)
            ASSERT_NEAR(dense[size_t(j) * m + i], ref[size_t(j) * m + i], 1e-11 * scaleOf(ref)) << i << "," << j;
    // The diagonal-only path gives the general diagonal bit for bit.
    std::vector<double> diagonal(size_t(m) * m, 0.0);
    ASSERT_EQ(sdpScAssembleDiagonal(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, diagonal.data(),
                                    nullptr, *s.scratch[0], *s.scratch[1], 1, 0, tables.get()),
              0);
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(diagonal[size_t(i) * m + i], dense[size_t(i) * m + i]) << i;
}

TEST(SdpSchurAssembly, ConcurrentAssembliesDoNotShareScratch) {
    // Two solvers assemble at the same time on two threads: each gets its own matrix.
    const int32_t m = 60;
    SdpRun a(mixedProblem(m, 21).build()), b(mixedProblem(m, 22).build());
    ASSERT_EQ(a.load(0), 0);
    ASSERT_EQ(b.load(0), 0);
    TvxSdpIps& sa = dynamic_cast<TvxSdpIps&>(a.solver());
    TvxSdpIps& sb = dynamic_cast<TvxSdpIps&>(b.solver());
    Mat P({-30, 80}), Q({-30, 80});
    fillRandom(P, 1);
    fillRandom(Q, 2);
    const std::vector<double> refA = denseReference(sa, P.m, Q.m), refB = denseReference(sb, P.m, Q.m);
    std::vector<double> outA(size_t(m) * m), outB(size_t(m) * m);
    auto assemble = [&](TvxSdpIps& s, std::vector<double>& out) {
        for (int rep = 0; rep < 5; ++rep)
            sdpScAssemble(m, m, s.constraintLists, s.firstBlockRecord, P.m, Q.m, 0, out.data(), nullptr, *s.scratch[0],
                          *s.scratch[1], 2, 0);
    };
    std::thread ta(assemble, std::ref(sa), std::ref(outA)), tb(assemble, std::ref(sb), std::ref(outB));
    ta.join();
    tb.join();
    for (int32_t j = 0; j < m; ++j)
        for (int32_t i = 0; i <= j; ++i) {
            ASSERT_NEAR(outA[size_t(j) * m + i], refA[size_t(j) * m + i], 1e-10 * scaleOf(refA));
            ASSERT_NEAR(outB[size_t(j) * m + i], refB[size_t(j) * m + i], 1e-10 * scaleOf(refB));
        }
}

TEST(SdpSchurAssembly, PatternsCouplingRulesAndAMissingPosition) {
    // Two constraints on different positions of one dense block: coupled for the
    // interior-point pattern, not for the augmented-Lagrangian one; a third constraint on
    // another position of the diagonal block than the second is coupled to neither.
    SdpProblem p;
    p.blocks = {{false, 2}, {true, 3}};
    p.cost = {{1, 1, 1, 1.0}};
    p.constraints = {{{1, 1, 1, 1.0}}, {{1, 2, 3, 1.0}, {0, 1, 1, 1.0}}, {{0, 2, 2, -1.0}}};
    p.rhs = {1.0, 1.0, 1.0};
    SdpRun run(p.build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    TvxMatCmp ipm(nullptr), alm(nullptr);
    int64_t full = 0;
    double checksum = 0.0;
    ASSERT_EQ(sdpScPatternIpm(3, 3, s.constraintLists, s.objectiveMatrix, ipm, full, checksum, 1, 0), 0);
    ASSERT_EQ(sdpScPatternAlm(3, 3, s.constraintLists, *s.scratch[0], alm, full, checksum, 1, 0), 0);
    auto column = [](const TvxMatCmp& S, int32_t c) {
        return std::vector<int32_t>(S.indices + S.starts[c], S.indices + S.starts[c + 1]);
    };
    EXPECT_EQ(column(ipm, 0), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(column(alm, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(column(ipm, 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(column(ipm, 2), (std::vector<int32_t>{2}));

    // A value for an earlier row (from a densely kept record) outside the pattern is a fault.
    const int32_t m = 150;
    SdpRun dense(mixedProblem(m, 3).build());
    ASSERT_EQ(dense.load(0), 0);
    TvxSdpIps& d = dynamic_cast<TvxSdpIps&>(dense.solver());
    Mat P({-30, 80});
    fillRandom(P, 4);
    // Every row's diagonal and one off-diagonal entry of the first (so that the pattern is
    // not diagonal and the general path runs).
    TvxMatCmp lacking(nullptr);
    lacking.orientation = 1;
    ASSERT_EQ(lacking.resize(m, m, m + 1), 0);
    int32_t at = 0;
    for (int32_t c = 0; c < m; ++c) {
        lacking.starts[c] = at;
        lacking.indices[at++] = c;
        if (c == 0) lacking.indices[at++] = m - 1;
    }
    lacking.starts[m] = at;
    expectFatal(
        [&] {
            sdpScAssemble(m, m, d.constraintLists, d.firstBlockRecord, P.m, P.m, 1, nullptr, &lacking, *d.scratch[0],
                          *d.scratch[1], 1, 0);
        },
        kTvxSdpIpsMathUnit, 0, -1);
}

// ---- Storage choice ---------------------------------------------------------------------------

// A solver whose data the storage choice reads are set by hand: m constraints of one record
// each (entries `entries(j)`) in a dense block, with stored entries S.
struct StorageCase {
    SdpRun run;
    TvxSdpIps& s;
    std::vector<SdpConstraintBlock*> lists;
    std::vector<SdpConstraintBlock*> records;
    SdpConstraintBlock** savedLists;
    int32_t savedM, savedL;

    StorageCase() : run(sdptest::s1().build(), 6), s(dynamic_cast<TvxSdpIps&>((run.load(0), run.solver()))) {
        savedLists = s.constraintLists;
        savedM = s.constraintCount;
        savedL = s.constraintListCount;
    }
    ~StorageCase() {
        s.constraintLists = savedLists;
        s.constraintCount = savedM;
        s.constraintListCount = savedL;
        for (SdpConstraintBlock* r : records) freeSdpConstraintBlock(r);
    }
    // m constraints, S stored entries; the first record of list j holds entries(j) entries.
    template <class Entries>
    void shape(int32_t m, int64_t stored, Entries entries) {
        lists.assign(size_t(m) + 1, nullptr);
        for (int32_t j = 1; j <= m; ++j) {
            const int32_t e = entries(j);
            SdpConstraintBlock* r = newSdpConstraintBlock(e, false);
            r->blockIndex = 1;
            r->blockOrder = 2;
            r->constraintIndex = j;
            for (int32_t k = 1; k <= e; ++k) {
                r->rows[k] = 1;
                r->cols[k] = 1;
                r->values[k] = 1.0;
            }
            records.push_back(r);
            lists[size_t(j)] = r;
        }
        s.constraintLists = lists.data();
        s.constraintCount = s.constraintListCount = m;
        s.storedEntryCount = stored;
        s.sdpParams.sparsityLevel = -1;
        s.schurOrder = 2;  // the dense matrix sized small: only the choice matters here
    }
    std::string choose() {
        run.text.str("");
        TvxIpsLinSol* solver = nullptr;
        TvxIpsLinSys* system = nullptr;
        EXPECT_EQ(s.prepareSchurMatrix(solver, system), 0);
        return run.output();
    }
};

TEST(SdpSchurStorage, RulesChooseDenseWithTheirTexts) {
    {
        StorageCase c;
        c.shape(800, 1000, [](int32_t) { return 1; });
        const std::string text = c.choose();
        EXPECT_TRUE(contains(text, "SP1: Accepted dense => m_ = 800 < threshold = 1000\n")) << text;
        EXPECT_FALSE(contains(text, "SP2"));
        EXPECT_TRUE(contains(text, "Completed checking sparsity. Final level : 0\n"));
        EXPECT_EQ(c.s.sdpParams.sparsityLevel, 0);
    }
    {
        StorageCase c;
        c.shape(1500, int64_t(0.02 * 1500 * 1500), [](int32_t) { return 1; });
        const std::string text = c.choose();
        EXPECT_TRUE(contains(text, "SP1: Rejected dense => m_ = 1500 < threshold = 1000\n")) << text;
        EXPECT_TRUE(contains(text, "SP1.1: Accepted dense. density = 0.020000 > 0.01\n")) << text;
    }
    {
        StorageCase c;
        c.shape(1500, int64_t(0.005 * 1500 * 1500), [](int32_t) { return 1; });
        EXPECT_TRUE(contains(c.choose(), "SP1.2: Accepted dense. density = 0.005000\n"));
    }
    {
        // m = 2000 (density 0.005, so SP1.2 does not apply): the threshold sqrt(0.7) 2000;
        // twelve rejected lists print ten line pairs and one skip line, the list of 1674
        // entries makes O dense.
        StorageCase c;
        c.shape(2000, int64_t(0.005 * 2000 * 2000), [](int32_t j) { return j == 13 ? 1674 : 1; });
        const std::string text = c.choose();
        EXPECT_TRUE(contains(text, "SP2: Sparsity of constraint blocks: 13,1,1, size=1674 eps=1673.32.\n")) << text;
        EXPECT_TRUE(contains(text, "  Accepted dense => p->numentries = 1674 > threshold.\n")) << text;
        size_t pairs = 0;
        for (size_t at = text.find("Rejected dense => p->numentries"); at != std::string::npos;
             at = text.find("Rejected dense => p->numentries", at + 1))
            ++pairs;
        EXPECT_EQ(pairs, 10u);
        EXPECT_TRUE(contains(text, "SP2: Skip output ...\n"));
        EXPECT_EQ(c.s.sdpParams.sparsityLevel, 0);
    }
    {
        // Level 0 on entry: nothing logged, the dense matrix sized.
        StorageCase c;
        c.shape(5, 5, [](int32_t) { return 1; });
        c.s.sdpParams.sparsityLevel = 0;
        EXPECT_EQ(c.choose(), "");
        EXPECT_EQ(c.s.schurDense.rows, 2);
        EXPECT_EQ(c.s.schurData, c.s.schurDense.values);
    }
}

TEST(SdpSchurStorage, AFullPatternIsKeptDenseAfterItWasBuilt) {
    // 3240 constraints, one per position of a dense block of order 80 (data density 3e-4):
    // SP2 finds short lists, SP3 builds a full pattern and chooses dense.
    SdpProblem p;
    p.blocks = {{true, 80}};
    p.cost = {{0, 1, 1, 1.0}};
    for (int32_t c = 1; c <= 80; ++c)
        for (int32_t r = 1; r <= c; ++r) {
            p.constraints.push_back({{0, r, c, 1.0}});
            p.rhs.push_back(r == c ? 1.0 : 0.0);
        }
    SdpRun run(p.build(), 6);
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    s.sdpParams.sparsityLevel = -1;
    run.text.str("");
    TvxIpsLinSol* solver = nullptr;
    TvxIpsLinSys* system = nullptr;
    ASSERT_EQ(s.prepareSchurMatrix(solver, system), 0);
    const std::string text = run.output();
    EXPECT_TRUE(contains(text, "SP3: Started forming the structure of the SC matrix.\n")) << text;
    EXPECT_TRUE(contains(text, "  Accepted dense => Density of sparse O = 1 > 0.7\n")) << text;
    EXPECT_EQ(s.sdpParams.sparsityLevel, 0);
    EXPECT_EQ(s.schurSparse.nnz, 0);  // the pattern was released
}

// ---- The Schur system around the factorisation --------------------------------------------

TEST(SdpSchurSystem, EscalationTableOfTheDefaults) {
    SdpRun run(sdptest::s1().build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    s.sdpParams.resetToDefaults();
    SdpSchurSystem S;
    ASSERT_EQ(s.setUpSchurSystem(S, 2), 0);
    S.method = s.sdpParams.denseFactorMethod;
    S.dense[0] = 4.0, S.dense[2] = 1.0, S.dense[3] = 3.0;
    S.dense[1] = 1.0;  // the lower triangle as mirrored
    S.diagonal[1] = 4.0, S.diagonal[2] = 3.0;
    // Retry counts 0..5: methods 1, 1, 1, 3, 3, 4; the base leaves as 10, x100, x100, 0, 10, x100.
    const int32_t methods[] = {1, 1, 1, 3, 3, 4};
    const double bases[] = {10.0, 1000.0, 100000.0, 0.0, 10.0, 1000.0};
    for (int32_t k = 0; k < 6; ++k) {
        // A method above 2 restores from the packed copy it saved.
        if (S.method > 2) {
            S.packed.reset(ipsAllocArray<double>(3));
            S.packed[0] = 4.0, S.packed[1] = 1.0, S.packed[2] = 3.0;
        }
        S.dense[2] = -99.0;  // what a factorisation leaves
        ASSERT_EQ(s.prepareFactorRetry(S), 0);
        EXPECT_EQ(S.method, methods[k]) << k;
        EXPECT_DOUBLE_EQ(S.base, bases[k]) << k;
        EXPECT_EQ(S.retries, k + 1);
        EXPECT_EQ(S.dense[2], 1.0) << k;  // O back
        EXPECT_EQ(S.dense[0], 4.0);
    }
    EXPECT_EQ(s.sdpParams.maxRefinementSteps, 10);
}

TEST(SdpSchurSystem, RegularisationIsLiftedUntilTheSmallestDiagonalEntryIsOvercome) {
    // Diagonal matrices of order 2 factorised from base 0: a zero matrix (diagonal norm 0)
    // gets the floor 1e-15 on the first pass; diag(4, -1e-13) gets 4e-15 / sqrt 2 on the first
    // pass, then ten times more per pass until it overcomes -1e-13. Every pass is a retry.
    struct Case {
        double d1, d2;
        double reg;
        int32_t retries;
        double base;
    };
    for (const Case& c : {Case{0.0, 0.0, 1e-15, 1, 0.1}, Case{4.0, -1e-13, 400.0 * 1e-15 / std::sqrt(2.0), 3, 1000.0}}) {
        SdpRun run(sdptest::s1().build(), 6);
        ASSERT_EQ(run.load(0), 0);
        TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
        s.sdpParams.resetToDefaults();
        SdpSchurSystem S;
        ASSERT_EQ(s.setUpSchurSystem(S, 2), 0);
        S.dense[0] = c.d1, S.dense[3] = c.d2;
        S.dense[1] = S.dense[2] = 0.0;
        run.text.str("");
        EXPECT_TRUE(s.factorSchurComplement(S)) << c.d1;
        EXPECT_DOUBLE_EQ(S.reg, c.reg) << c.d1;
        EXPECT_EQ(S.retries, c.retries) << c.d1;
        EXPECT_DOUBLE_EQ(S.base, c.base) << c.d1;
        char line[128];
        std::snprintf(line, sizeof line, "diagnrm is %.14e. Now adding regularization: %.14e.\n", std::hypot(c.d1, c.d2),
                      c.reg);
        EXPECT_NE(run.output().find(line), std::string::npos) << run.output();
    }
}

TEST(SdpSchurSystem, PivotThresholdIsLoweredAfterAReplacedPivotOfAScaledMatrix) {
    SdpRun run(sdptest::s1().build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    SdpSchurSystem S;
    ASSERT_EQ(s.setUpSchurSystem(S, 2), 0);
    // A singular unit-diagonal matrix: the second pivot 1 - 1 = 0 is replaced.
    auto fill = [&] {
        S.dense[0] = S.dense[3] = 1.0;
        S.dense[1] = S.dense[2] = 1.0;
        S.diagonal[1] = S.diagonal[2] = 1.0;
    };
    fill();
    S.method = kSchurCholeskyReplace;
    int32_t info = 0;
    ASSERT_EQ(s.factorDenseSchur(S, S.method, info), 0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(S.replacedPivot, 1);
    // Not scaled to a unit diagonal: the threshold says nothing about the pivots; kept.
    S.scalingKind = kMatGenNoScaling;
    EXPECT_FALSE(s.lowerPivotThreshold(S));
    S.scalingKind = kMatGenDiagonal;
    // 1e-12 -> 1e-14 -> 1e-16 -> 1e-18, then the floor; O restored every time.
    for (double tolerance : {1e16, 1e14, 1e12}) {
        S.dense[2] = -99.0;
        ASSERT_TRUE(s.lowerPivotThreshold(S));
        EXPECT_DOUBLE_EQ(S.pivotTolerance, tolerance);
        EXPECT_EQ(S.dense[2], 1.0);
        EXPECT_EQ(S.dense[3], 1.0);
    }
    EXPECT_FALSE(s.lowerPivotThreshold(S));
    // Taken back once: lowering is off for the run.
    s.raisePivotThreshold(S);
    EXPECT_DOUBLE_EQ(S.pivotTolerance, 1e14);
    EXPECT_FALSE(s.lowerPivotThreshold(S));
    // A factorisation that replaced nothing leaves no trace.
    S.dense[0] = 4.0, S.dense[2] = 0.0, S.dense[3] = 1.0;
    ASSERT_EQ(s.factorDenseSchur(S, S.method, info), 0);
    EXPECT_EQ(S.replacedPivot, 0);
}

TEST(SdpSchurSystem, CentringRules) {
    SdpRun run(sdptest::s1().build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpIps& s = dynamic_cast<TvxSdpIps&>(run.solver());
    TvxSdpIpsParams& p = s.sdpParams;
    double target = 1.0, gamma = 0.0;
    // Rule 0, primal-dual: both steps 0.6 and a large target: f^1.2.
    p.gammaRule = 0;
    EXPECT_EQ(s.estimateGamma(0.6, 0.6, 1.0, 0.5, 1.0, 1.0, target, gamma), 1);
    EXPECT_DOUBLE_EQ(target, std::pow(0.5, 1.2));
    // Short steps: min(mu+, 0.9 mu).
    target = 1.0;
    EXPECT_EQ(s.estimateGamma(0.1, 0.1, 1.0, 0.5, 1.0, 1.0, target, gamma), 2);
    EXPECT_DOUBLE_EQ(target, 0.5);
    EXPECT_EQ(s.estimateGamma(0.1, 0.1, 1.0, 0.95, 1.0, 1.0, target, gamma), 3);
    EXPECT_DOUBLE_EQ(target, 0.9);
    // Rule 1.
    p.gammaRule = 1;
    s.estimateGamma(0.5, 0.5, 1.0, 0.005, 1.0, 1.0, target, gamma);
    EXPECT_DOUBLE_EQ(target, 2.5e-5);
    s.estimateGamma(0.5, 0.5, 1.0, 0.5, 1.0, 1.0, target, gamma);
    EXPECT_DOUBLE_EQ(target, 0.1);
    // Rule 2: gamma = f^2 raised to UB2, or clamped to [UB1, 1] at result class 10.
    p.gammaRule = 2;
    gamma = 0.0;
    s.estimateGamma(0.5, 0.5, 1.0, 0.3, 1.0, 1.0, target, gamma);
    EXPECT_DOUBLE_EQ(gamma, 0.2);
    s.resultClass = 10;
    s.estimateGamma(0.5, 0.5, 1.0, 0.3, 1.0, 1.0, target, gamma);
    EXPECT_DOUBLE_EQ(gamma, 0.1);
    // Both infeasibilities below 0.9 of their tolerances: the target is at most mu / 2.
    p.gammaRule = 0;
    s.estimateGamma(0.1, 0.1, 1.0, 0.99, 0.0, 0.0, target, gamma);
    EXPECT_DOUBLE_EQ(target, 0.5);
    p.gammaRule = 7;
    expectFatal([&] { s.estimateGamma(0.1, 0.1, 1.0, 0.5, 1.0, 1.0, target, gamma); }, kTvxSdpIpsUnit, 0, -1);
}

// O = A(Zinv A'(.) X) of a small SDP, formed and factorised: refinement and conjugate
// gradients on it, and the bordered system against a dense bordered solve.
struct FactoredSystem {
    SdpRun run;
    TvxSdpIps& s;
    SdpSchurSystem S;
    int32_t m;
    std::vector<double> O;  // the formed matrix, full

    explicit FactoredSystem(SdpProblem p, int32_t solverType = 2)
        : run((p.build())), s(dynamic_cast<TvxSdpIps&>((run.setInt("Ips/Solver/Type", solverType), run.load(0), run.solver()))),
          m(s.constraintCount) {
        EXPECT_EQ(s.computeStart(), 0);
        // Z^-1 and X of a point inside the cone.
        sdpMatIdentity(s.X);
        sdpMatScale(s.X, 2.0);
        sdpMatIdentity(*s.Zinv);
        sdpMatScale(*s.Zinv, 0.5);
        s.sdpParams.sparsityLevel = 0;
    }
    void form(int32_t order) {
        EXPECT_EQ(s.setUpSchurSystem(S, order), 0);
        s.formSchur(S, order, *s.Zinv, s.X);
        O.assign(size_t(order) * order, 0.0);
        for (int32_t j = 0; j < order; ++j)
            for (int32_t i = 0; i <= j; ++i) O[size_t(j) * order + i] = O[size_t(i) * order + j] = S.dense[size_t(j) * S.ld + i];
    }
};

TEST(SdpSchurSystem, RefinementKeepsItsBestAndPcgOfAZeroRightHandSide) {
    FactoredSystem f(sdptest::s2());
    f.form(f.m);
    ASSERT_TRUE(f.s.factorSchurComplement(f.S));
    const int32_t m = f.m;
    std::vector<double> h(size_t(m) + 1, 0.0), dy(size_t(m) + 1, 0.0), res(size_t(m) + 1), work(size_t(m) + 1),
        best(size_t(m) + 1), w2(size_t(m) + 1), w3(size_t(m) + 1), saved(size_t(m) + 1);
    for (int32_t i = 1; i <= m; ++i) h[size_t(i)] = double(i);
    ASSERT_EQ(f.s.solveSchurSystem(f.S, h.data(), dy.data()), 0);
    // A perturbed solution is pulled back to the solution.
    for (int32_t i = 1; i <= m; ++i) dy[size_t(i)] *= 1.0 + 1e-6 * i;
    f.run.text.str("");
    ASSERT_EQ(f.s.refineSchurSolve(f.S, *f.s.Zinv, f.s.X, *f.s.scratch[0], *f.s.scratch[1], *f.s.scratch[2], h.data(),
                                   dy.data(), res.data(), work.data(), best.data()),
              0);
    std::string text = f.run.output();
    EXPECT_TRUE(contains(text, "REFINEMENT: BGN.\n"));
    EXPECT_TRUE(contains(text, "REFINEMENT: END\n"));
    for (int32_t i = 1; i <= m; ++i) {
        double r = h[size_t(i)];
        for (int32_t j = 1; j <= m; ++j) r -= f.O[size_t(j - 1) * m + (i - 1)] * dy[size_t(j)];
        EXPECT_NEAR(r, 0.0, 1e-12 * m);
    }
    // Against an operator 50 times the factor's every correction makes things worse: three
    // steps without gain, then the start is handed back.
    sdpMatScale(f.s.X, 50.0);
    const std::vector<double> start(dy);
    f.run.text.str("");
    ASSERT_EQ(f.s.refineSchurSolve(f.S, *f.s.Zinv, f.s.X, *f.s.scratch[0], *f.s.scratch[1], *f.s.scratch[2], h.data(),
                                   dy.data(), res.data(), work.data(), best.data()),
              0);
    text = f.run.output();
    int32_t steps = 0;
    for (size_t at = text.find(": ITER="); at != std::string::npos; at = text.find(": ITER=", at + 1)) ++steps;
    EXPECT_EQ(steps, 3) << text;
    EXPECT_TRUE(contains(text, "BestIter=0.\n")) << text;
    EXPECT_EQ(dy, start);
    sdpMatScale(f.s.X, 1.0 / 50.0);
    // PCG with a zero right-hand side: status 10002 at once and relative error 0.
    std::fill(h.begin(), h.end(), 0.0);
    std::fill(dy.begin(), dy.end(), 0.0);
    std::fill(res.begin(), res.end(), 0.0);
    double relerr = 1.0;
    int32_t status = 0;
    ASSERT_EQ(f.s.pcgIterate(f.S, 10, *f.s.Zinv, f.s.X, *f.s.scratch[0], *f.s.scratch[1], *f.s.scratch[2], res.data(),
                             work.data(), w2.data(), w3.data(), 1e-14, 1.0, relerr, dy.data(), status),
              0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(relerr, 0.0);
}

TEST(SdpSchurSystem, ASlowRefinementStopsOnceItsErrorNoLongerMatters) {
    FactoredSystem f(sdptest::s2());
    f.form(f.m);
    ASSERT_TRUE(f.s.factorSchurComplement(f.S));
    const int32_t m = f.m;
    std::vector<double> h(size_t(m) + 1, 0.0), solution(size_t(m) + 1, 0.0), dy(size_t(m) + 1), res(size_t(m) + 1),
        work(size_t(m) + 1), best(size_t(m) + 1);
    for (int32_t i = 1; i <= m; ++i) h[size_t(i)] = double(i);
    ASSERT_EQ(f.s.solveSchurSystem(f.S, h.data(), solution.data()), 0);
    // Against an operator a fifth of the factor's matrix every step takes the error down by
    // 0.8 only, towards five times the factor's solution.
    sdpMatScale(f.s.X, 0.2);
    const double tolerance = f.s.sdpParams.primalFeasTol;
    for (const double start : {1e-4 * tolerance, 1e-3}) {
        for (int32_t i = 1; i <= m; ++i) dy[size_t(i)] = 5.0 * solution[size_t(i)] * (1.0 + start * i);
        f.run.text.str("");
        ASSERT_EQ(f.s.refineSchurSolve(f.S, *f.s.Zinv, f.s.X, *f.s.scratch[0], *f.s.scratch[1], *f.s.scratch[2],
                                       h.data(), dy.data(), res.data(), work.data(), best.data()),
                  0);
        const std::string text = f.run.output();
        int32_t steps = 0;
        for (size_t at = text.find(": ITER="); at != std::string::npos; at = text.find(": ITER=", at + 1)) ++steps;
        // Far below the tolerance: three steps that do not halve the error, and done; above
        // it the refinement goes on until it is that far below.
        if (start < tolerance) {
            EXPECT_EQ(steps, 3) << text;
            EXPECT_TRUE(contains(text, "BestIter=3.\n")) << text;
            continue;
        }
        EXPECT_GT(steps, 20) << text;
        double error = 0.0;
        for (int32_t i = 1; i <= m; ++i)
            error = std::max(error, std::fabs(dy[size_t(i)] / (5.0 * solution[size_t(i)]) - 1.0));
        EXPECT_LT(error, 0.01 * tolerance);
    }
}

TEST(SdpSchurSystem, BorderedSolveEqualsADenseBorderedSolve) {
    // The self-dual system of S2 (list m + 1 holds C): the factor of the symmetric part with 1
    // added to its last entry, corrected by rank two, against the bordered matrix solved
    // densely.
    FactoredSystem f(sdptest::s2(), 3);
    const int32_t m = f.m, L = m + 1;
    ASSERT_EQ(f.s.constraintListCount, L);
    f.s.tau = 2.0;
    f.s.kappa = 0.5;
    f.form(L);
    std::vector<double> K = f.O;
    K[size_t(L - 1) * L + (L - 1)] -= 1.0;  // the 1 the assembly adds for the factorisation
    for (int32_t i = 1; i <= m; ++i) {
        K[size_t(L - 1) * L + (i - 1)] += f.s.rhs[i];  // row i, column L: + b_i
        K[size_t(i - 1) * L + (L - 1)] -= f.s.rhs[i];  // row L, column i: - b_i
    }
    std::vector<double> r(size_t(L) + 1), w(size_t(L) + 1), u(size_t(L) + 1), V(2 * size_t(L) + 2), Wc(2 * size_t(L) + 2),
        work(size_t(L) + 1);
    for (int32_t i = 1; i <= L; ++i) r[size_t(i)] = std::sin(double(i));
    // Factorise without scaling, as the self-dual body does with its defaults.
    int32_t info = 0;
    std::fill_n(f.S.scaling.get(), L + 1, 1.0);
    ASSERT_EQ(f.s.factorDenseSchur(f.S, kSchurCholeskyReplace, info), 0);
    ASSERT_EQ(info, 0);
    SdpBorderedCorrection border;
    border.V = V.data();
    border.Wc = Wc.data();
    f.s.prepareBorderedSolve(f.S, 1.0, u.data(), border);
    f.s.solveBordered(f.S, r.data(), border, w.data(), work.data());
    for (int32_t i = 1; i <= L; ++i) {
        double sum = 0.0;
        for (int32_t j = 1; j <= L; ++j) sum += K[size_t(j - 1) * L + (i - 1)] * w[size_t(j)];
        EXPECT_NEAR(sum, r[size_t(i)], 1e-10) << i;
    }
    // The matrix-free operator is the same bordered matrix.
    std::vector<double> out(size_t(L) + 1);
    f.s.applyBorderedOperator(w.data(), out.data(), *f.s.scratch[0], *f.s.scratch[1], *f.s.scratch[2]);
    for (int32_t i = 1; i <= L; ++i) EXPECT_NEAR(out[size_t(i)], r[size_t(i)], 1e-10) << i;
}

}  // namespace

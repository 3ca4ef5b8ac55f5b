#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "supernodal/KolmTestSupport.h"
#include "supernodal/analysis/SymbolicAnalysis.h"
#include "supernodal/interface/KolmRecords.h"

using namespace Tarvo::Kolm;

TEST(KolmRecords, DefaultRoutinesFillTheModuleDefaults) {
    KOLM_SPD_OPTIONS spd;
    std::memset(&spd, 0x5a, sizeof spd);
    KOLM_SPD_DEFAULT_OPTIONS(&spd);
    const int32_t ints[] = {spd.one_based, spd.print_level, spd.msg_unit1, spd.msg_unit2,
                            spd.msg_unit3, spd.amalg_method};
    const int32_t wantInts[] = {0, 0, 6, 6, 6, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ints[i], wantInts[i]) << i;
    EXPECT_EQ(spd.amalg_zero_scale, 1.0);
    EXPECT_EQ(spd.amalg_small_cols, 32);
    EXPECT_EQ(spd.block_size, 256);
    EXPECT_EQ(spd.job_pool_size, 25000);
    EXPECT_EQ(spd.pivot_fail_tol, 0.0);
    EXPECT_EQ(spd.pivot_drop_tol, 0.0);
    const int32_t tail[] = {spd.factor_kind, spd.bucket_capacity, spd.bucket_mode,
                            spd.threads_per_bucket, spd.small_update_width, spd.parallel};
    const int32_t wantTail[] = {1, 100, 1, 2, 8, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tail[i], wantTail[i]) << i;

    KOLM_ORDER_OPTIONS order;
    std::memset(&order, 0x5a, sizeof order);
    KOLM_ORDER_DEFAULT_OPTIONS(&order);
    const int32_t wantOrder[] = {0, 0, 0, 6, 6, 6, 1, 0, 100, 10};
    int32_t gotOrder[10];
    std::memcpy(gotOrder, &order, sizeof gotOrder);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gotOrder[i], wantOrder[i]) << i;

    KOLM_SID_OPTIONS sid;
    KOLM_SID_DEFAULT_OPTIONS(&sid);
    EXPECT_EQ(sid.accept_singular, 1);
    EXPECT_EQ(sid.small_pivot, 9.999999682655225e-21);
    EXPECT_EQ(sid.pivot_tol, 0.009999999776482582);
    EXPECT_EQ(sid.inner_block_size, 16);
    EXPECT_EQ(sid.pivot_tol_max, 1.0);

    KOLM_LSMR_OPTIONS lsmr;
    KOLM_LSMR_DEFAULT_OPTIONS(&lsmr);
    EXPECT_EQ(lsmr.tol_a, std::ldexp(1.0, -26));
    EXPECT_EQ(lsmr.cond_limit, 6710886.4);
    EXPECT_EQ(lsmr.lsmr_opt_9, 20);

    const KOLM_SPD_INFO info = defaultSpdInfo();
    EXPECT_EQ(info.job_pool_used, 25000);
    EXPECT_EQ(info.log_det, 0.0);
    EXPECT_EQ(info.flag | info.reserved_12 | info.num_supernodes | info.stat | info.num_dropped,
              0);
    EXPECT_EQ(info.nnz_factor + info.op_count, 0);
    EXPECT_EQ(defaultOrderInfo().num_singular, -1);
    EXPECT_EQ(defaultLsmrInfo().normy, -1.0);
}

TEST(KolmRecords, ConversionTurnsYesNoFieldsIntoLogicals) {
    KOLM_SID_OPTIONS sid;
    KOLM_SID_DEFAULT_OPTIONS(&sid);
    sid.accept_singular = 7;
    sid.one_based = 2;
    SID_OPTIONS_STRUCT in;
    logical32 oneBased = 0;
    KOLM_SID_OPTIONS_TO_INTERNAL(sid, in, oneBased);
    EXPECT_EQ(in.accept_singular, -1);
    EXPECT_EQ(oneBased, -1);
    sid.accept_singular = 0;
    KOLM_SID_OPTIONS_TO_INTERNAL(sid, in, oneBased);
    EXPECT_EQ(in.accept_singular, 0);
}

namespace {

struct Expanded {
    std::vector<int32_t> colptr, rowind;
    std::vector<double> values;
};

Expanded expand(const kolmtest::Lower& a, const int32_t* negate = nullptr) {
    Expanded e{a.colptr, a.rowind, a.values};
    e.rowind.resize(2 * a.rowind.size() + 1);
    e.values.resize(2 * a.values.size() + 1);
    std::vector<int32_t> work(size_t(a.n) + 1);
    KOLM_EXPAND_SYMMETRIC_PATTERN(a.n, e.rowind.data(), e.colptr.data(), work.data(),
                                  e.values.data(), negate);
    e.rowind.resize(size_t(e.colptr[size_t(a.n)] - 1));
    e.values.resize(e.rowind.size());
    return e;
}

}  // namespace

TEST(KolmExpansion, TridiagonalLowerTriangleBecomesBothTriangles) {
    const Expanded e = expand(kolmtest::tridiagonal(3));
    EXPECT_EQ(e.colptr, (std::vector<int32_t>{1, 3, 6, 8}));
    EXPECT_EQ(e.rowind, (std::vector<int32_t>{1, 2, 1, 2, 3, 2, 3}));
    EXPECT_EQ(e.values, (std::vector<double>{2, -1, -1, 2, -1, -1, 2}));
}

TEST(KolmExpansion, EdgeShapes) {
    // n = 0: only the first pointer moves, 1 stays 1.
    int32_t colptr0[1] = {1};
    KOLM_EXPAND_SYMMETRIC_PATTERN(0, Arr1<int32_t>(), colptr0, Arr1<int32_t>());
    EXPECT_EQ(colptr0[0], 1);

    // A diagonal matrix stays as it is.
    kolmtest::Lower diag = kolmtest::fromEntries(3, {{{1, 1}, 1.0}, {{2, 2}, 2.0}, {{3, 3}, 3.0}});
    const Expanded d = expand(diag);
    EXPECT_EQ(d.colptr, diag.colptr);
    EXPECT_EQ(d.rowind, diag.rowind);

    // A column without its diagonal, and one referenced by nobody and empty: 2*nnz - d.
    kolmtest::Lower gaps = kolmtest::fromEntries(4, {{{1, 1}, 1.0}, {{3, 2}, 5.0}, {{3, 3}, 1.0}});
    const Expanded g = expand(gaps);
    EXPECT_EQ(g.colptr, (std::vector<int32_t>{1, 2, 3, 5, 5}));
    EXPECT_EQ(g.rowind, (std::vector<int32_t>{1, 3, 2, 3}));
}

TEST(KolmExpansion, NegateFlipsTheSignBitOfMirroredValues) {
    kolmtest::Lower a = kolmtest::fromEntries(2, {{{1, 1}, 1.0}, {{2, 1}, 0.0}, {{2, 2}, 1.0}});
    const int32_t one = 1;
    const Expanded e = expand(a, &one);
    // Column 2 holds the mirrored 0.0 first: -0.0.
    ASSERT_EQ(e.rowind, (std::vector<int32_t>{1, 2, 1, 2}));
    EXPECT_EQ(e.values[2], 0.0);
    EXPECT_TRUE(std::signbit(e.values[2]));
    EXPECT_FALSE(std::signbit(e.values[1]));
}

// Every SDPLIB problem of the shared set, read by the SDPA reader and handed to the driver:
// the model load, the block form and every check of the set-up pass; the structural class is
// pinned on known problems; A(X) and A'(y) of the block form agree with direct sums over the
// file's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchData.h"
#include "DataFiles.h"
#include "SdpTestSupport.h"
#include "SdplibSupport.h"

using namespace Tarvo;
using sdptest::entryOf;
using sdptest::FileBlockMap;
using sdptest::readSdpaProblem;

namespace {

// What one load left in the solver.
struct LoadFacts {
    TvxSolverKind kind;
    int code = 0;
    int32_t m = 0, problemClass = -1, sparse = 0, dense = 0;
    int64_t stored = 0;
    std::string blocks;
};

std::vector<LoadFacts>& loads() {
    static std::vector<LoadFacts> list;
    return list;
}

// An SDP class that notes what each load built.
template <class Solver, TvxSolverKind Kind>
class Noted : public Solver {
public:
    explicit Noted(TvxIpsContext* ctx) : Solver(ctx) {}
    int loadModel(int32_t kind, const TvxIpsModelDataLinear* data) override {
        LoadFacts f;
        f.kind = Kind;
        f.code = Solver::loadModel(kind, data);
        f.m = this->constraintCount;
        f.problemClass = this->problemClass;
        f.stored = this->storedEntryCount;
        for (int32_t k = 1; k <= this->objectiveMatrix.blockCount; ++k) {
            const SdpDataBlock& b = this->objectiveMatrix.blocks[k];
            if (k > 1) f.blocks += ' ';
            f.blocks += b.kind == SdpBlockKind::Dense ? 'S' : 'D';
            f.blocks += std::to_string(b.order);
        }
        for (int32_t i = 1; i <= this->constraintListCount; ++i)
            for (const SdpConstraintBlock* r = this->constraintLists[i]; r; r = r->next) (r->isSparse ? f.sparse : f.dense)++;
        loads().push_back(f);
        return f.code;
    }
};

template <class Solver, TvxSolverKind Kind>
int createNoted(TvxIpsBase** out, TvxIpsContext* ctx) {
    Noted<Solver, Kind>* solver = nullptr;
    const int code = createObject(&solver, ctx);
    *out = solver;
    if (code == 0) solver->status = 0;
    return code;
}

TvxSolverFactory notingFactory() {
    TvxSolverFactory f = builtInSolverFactory();
    f.set(TvxSolverKind::SdpIps, createNoted<TvxSdpIps, TvxSolverKind::SdpIps>);
    f.set(TvxSolverKind::SdpSsn, createNoted<TvxSdpSsn, TvxSolverKind::SdpSsn>);
    f.set(TvxSolverKind::SdpAls, createNoted<TvxSdpAls, TvxSolverKind::SdpAls>);
    f.set(TvxSolverKind::SdpLrs, createNoted<TvxSdpLrs, TvxSolverKind::SdpLrs>);
    return f;
}

// A(X) and A'(y) of the solver's records against sums over the file's entries, for a random
// symmetric X and a random y.
void checkOperators(TvxSdpBase& s, const std::string& path) {
    SdpaData data;
    readSdpa(path, data);
    const FileBlockMap map(data);
    const int32_t m = data.constraintCount;
    ASSERT_EQ(m, s.constraintCount);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    SdpBlockStructure X, S, reference;
    ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, X), 0);
    ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, S), 0);
    ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, reference), 0);
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const int64_t n = b.order;
        if (b.kind == SdpBlockKind::Diagonal) {
            for (int64_t i = 1; i <= n; ++i) b.data[i] = unit(random);
            continue;
        }
        for (int64_t c = 0; c < n; ++c)
            for (int64_t r = 0; r <= c; ++r) b.data[c * n + r] = b.data[r * n + c] = unit(random);
    }
    std::vector<double> y(size_t(m) + 1), ax(size_t(m) + 1);
    for (double& v : y) v = unit(random);
    sdpConstraintApply(m, s.constraintLists, X, ax.data());
    sdpConstraintAdjoint(m, y.data(), s.constraintLists, S);
    sdpMatZero(reference);
    double worstApply = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
        double sum = 0.0, scale = 1.0;
        for (const SdpaSparseBlock& rec : data.constraints[size_t(i) - 1])
            for (int32_t e = 1; e <= rec.count; ++e) {
                const int32_t r = rec.rows[size_t(e)], c = rec.columns[size_t(e)];
                const double v = rec.values[size_t(e)];
                const bool diagonal = data.objective.block(rec.block).kind == SdpBlockKind::Diagonal;
                const double term = diagonal || r == c ? v * entryOf(X, map, rec.block, r, c)
                                                       : v * (entryOf(X, map, rec.block, r, c) + entryOf(X, map, rec.block, c, r));
                sum += term;
                scale += std::fabs(term);
                entryOf(reference, map, rec.block, r, c) += v * y[size_t(i)];
                if (!diagonal && r != c) entryOf(reference, map, rec.block, c, r) += v * y[size_t(i)];
            }
        worstApply = std::max(worstApply, std::fabs(ax[size_t(i)] - sum) / scale);
    }
    EXPECT_LE(worstApply, 1e-12) << path;
    sdpMatAxpy(-1.0, reference, S);
    EXPECT_LE(sdpMatMaxAbs(S), 1e-12 * (1.0 + sdpMatMaxAbs(reference))) << path;
    for (SdpBlockStructure* M : {&X, &S, &reference}) SdpBlockStructure::free(*M);
}

class SdplibLoad : public ::testing::TestWithParam<std::string> {};

TEST_P(SdplibLoad, BlockFormPassesTheChecks) {
    const std::string path = sdptest::sdplibFile(GetParam());
    TARVEX_SKIP_WITHOUT(path);
    loads().clear();
    ipmtest::DriverRun run(readSdpaProblem(path));
    run.build(notingFactory());
    ASSERT_EQ(run.driver->setParamsV3(), 0);
    ASSERT_EQ(run.driver->loadModel(), 0);
    ASSERT_FALSE(loads().empty());
    for (const LoadFacts& f : loads()) EXPECT_EQ(f.code, 0) << solverKindName(f.kind);
    // The structure switch classifies with the low-rank solver's load.
    const LoadFacts& first = loads().front();
    EXPECT_EQ(first.kind, TvxSolverKind::SdpLrs);
    std::printf("%-14s m %5d  blocks %-20s stored %8lld  sparse %6d  dense %6d  class %d  -> %s\n", GetParam().c_str(),
                first.m, first.blocks.c_str(), static_cast<long long>(first.stored), first.sparse, first.dense,
                first.problemClass, solverKindName(loads().back().kind));
    // Every load of the same problem finds the same class.
    for (const LoadFacts& f : loads()) EXPECT_EQ(f.problemClass, first.problemClass);
    if (GetParam() == "mcp100.dat-s") {
        EXPECT_EQ(first.problemClass, kSdpClassMaxCut);
    }
    if (GetParam() == "gpp100.dat-s") {
        EXPECT_EQ(first.problemClass, kSdpClassBisection);
    }
    if (GetParam() == "theta1.dat-s") {
        EXPECT_EQ(first.problemClass, kSdpClassUnitTraceDenseC);
    }
    checkOperators(dynamic_cast<TvxSdpBase&>(*run.driver->solver()), path);
}

std::vector<std::string> sdplibFiles() {
    std::vector<std::string> names;
    // maxG60 (one block of order 7000) makes a conic model of 49 million columns: about 5.6 GB
    // and 40 to 70 s in Release on a busy machine, too heavy for the suite. It has its own suite,
    // disabled by default:
    //   test_ipm --gtest_also_run_disabled_tests --gtest_filter='DISABLED_SdplibLarge*'
    // Under the address sanitizer the four problems of more than 600000 model columns (each
    // several seconds in Release) are left to the Release suite.
#if defined(TARVEX_SANITIZED)
    const std::vector<std::string> heavy{"maxG60.dat-s", "qpG11.dat-s", "maxG51.dat-s", "maxG11.dat-s", "thetaG11.dat-s"};
#else
    const std::vector<std::string> heavy{"maxG60.dat-s"};
#endif
    for (const std::string& file : testdata::setFiles("sdplib", {".dat-s"}))
        if (std::find(heavy.begin(), heavy.end(), file) == heavy.end()) names.push_back(file);
    return names;
}

std::string problemName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.find('.'));
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sdplib, SdplibLoad, ::testing::ValuesIn(sdplibFiles()), problemName);
// maxG60 alone (see above).
INSTANTIATE_TEST_SUITE_P(DISABLED_SdplibLarge, SdplibLoad, ::testing::Values(std::string("maxG60.dat-s")), problemName);

}  // namespace

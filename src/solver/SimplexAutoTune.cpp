// The automatic tuning of one simplex solve: tolerances, box width, pricing from the block
// structure and the rule program over the model's statistics.
#include "solver/SimplexAutoTune.h"

#include <algorithm>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"

namespace Tarvo {
namespace {

// Rows the rules write that no engine reads yet.
enum : int { UnreadWideningExponent = 54, UnreadWideningExponent2 = 57 };

// The quantities the rules look at.
struct Measures {
    double n, m, nz, w;
    double free, boxed, towardInf, eq, nc;
    double cMin, cMax, aMin, aMax, bMin, bMax;
    double logSq, ratioBound, ratioCost;
    const int32_t* col;
    const int32_t* row;
    const int32_t* cmag;
    const int32_t* amag;

    Measures(const ProblemData& p, const SimplexAutoTune& s)
        : n(p.numColumns()), m(p.numRows()), nz(p.numNonzeros()), w(nz / (m + 1)),
          free(s.statistics.numFreeColumns), boxed(s.statistics.numBoxedColumns),
          towardInf(s.statistics.numUnboundedCostColumns), eq(s.statistics.numEqualityRows),
          nc(s.statistics.numNonTinyCosts), cMin(s.statistics.minAbsCost), cMax(s.statistics.maxAbsCost),
          aMin(s.statistics.minAbsMatrix), aMax(s.statistics.maxAbsMatrix), bMin(s.statistics.minAbsBound),
          bMax(s.statistics.maxAbsBound), logSq(s.features.sumSquaredLogMatrix),
          ratioBound(s.features.maxBoundRatio), ratioCost(s.features.maxCostRatio),
          col(s.features.columnLengthBuckets), row(s.features.rowLengthBuckets),
          cmag(s.features.costMagnitudeBuckets), amag(s.features.matrixMagnitudeBuckets) {}

    bool in(double v, double lo, double hi) const { return v >= lo && v <= hi; }
    bool A1() const { return col[1] > 0.05 * (n + 1); }
    bool A2() const { return col[2] > 0.001 * (n + 1); }
    bool W() const { return col[3] == 0; }
    bool X() const { return col[4] == 0; }
    bool B1() const { return row[1] > 0.05 * (m + 1); }
    bool B2() const { return row[2] > 0.001 * (m + 1); }
    bool UA() const { return aMin > 0.99999 && aMax < 1.00001; }
    bool UB() const { return bMin > 0.99999 && bMax < 1.00001; }
    bool longRowsNone() const { return row[3] == 0 && row[4] == 0; }
    double ratio() const { return n / (m + 1); }
};

// Writes through the range checks of the snapshot.
struct Writer {
    ParameterTable& p;
    void i(int key, int value) const { p.setSpxInt(key, value); }
    void r(int key, double value) const { p.setSpxReal(key, value); }
};

using namespace SpxReal;

// The dual degeneracy coefficients (47-52) and the row-cost bias coefficients (63-69) of
// the rules that give no values of their own.
void biasCoefficients(const Writer& set) {
    set.r(DegenerateRatioExponent, 1.46);
    set.r(PerturbationBaseExponent, -0.807);
    set.r(PerturbationSpreadExponent, -1.492);
    set.r(NearWindowExponent, 4.574);
    set.r(FarSpreadExponent, 3.312);
    set.r(PerturbationShare, 0.0);
    set.r(BiasBucketDiscountExponent, -3.145);
    set.r(BiasBucketExploration, 0.866);
    set.r(BiasLowBucketExponent, 0.972);
    set.r(BiasPenaltyDiscountExponent, -1.731);
    set.r(BiasPenaltyExploration, 1.524);
    set.r(BiasPenaltyExponent, 1.866);
    set.r(BiasBumpExponent, 0.545);
}
// Set B: the coefficients above. Set A adds the widening exponents 53-57.
void coefficientSetB(const Writer& set) { biasCoefficients(set); }
void coefficientSetA(const Writer& set) {
    biasCoefficients(set);
    set.r(WideningTriggerExponent, -1.0);
    set.r(UnreadWideningExponent, -1.0);
    set.r(WideningBaseExponent, -1.0);
    set.r(WideningSpreadExponent, -1.0);
    set.r(UnreadWideningExponent2, -2.0);
}

void crashTuning(const Writer& set, double weightOnOptimum, double penaltyFactor, double multiplierStep) {
    set.r(CrashWeightOnOptimum, weightOnOptimum);
    set.r(CrashPenaltyFactor, penaltyFactor);
    set.r(CrashMultiplierStep, multiplierStep);
}

void wideningExponents(const Writer& set, double a, double b, double c, double d, double e) {
    set.r(WideningTriggerExponent, a);
    set.r(UnreadWideningExponent, b);
    set.r(WideningBaseExponent, c);
    set.r(WideningSpreadExponent, d);
    set.r(UnreadWideningExponent2, e);
}

bool ruleP1(const Measures& q) {
    return q.w > 100 && std::fabs(q.bMin - 1) < 1e-10 && std::fabs(q.bMax - 1) < 1e-10 && q.boxed == 0 &&
           q.nc > 100000 && q.free > 2000;
}

void primalProgram(const Measures& q, const Writer& set) {
    if (ruleP1(q)) {
        set.r(ColumnGenerationScoreOffset, 1.36898886678228);
        set.r(ColumnGenerationStepFactor, 0.612407880185571);
        set.r(ColumnGenerationGrowthFactor, 0.569560897797956);
        set.r(ColumnGenerationIterationDivisor, 0.988810027207928);
    }
    if (q.m < 4000 && q.n > 19000 && q.cMin / (q.cMax + 1) > 0.2 && q.cMin > 0.5 && q.aMin > 0.5 && q.aMax < 4.5) {
        set.r(CrashWeightOnOptimum, 0.02);
        set.i(SpxInt::CrashStrategy, 5);
        set.r(CrashWeightOptimumSource, -2);
    }
    if (q.m < 4000 && q.n < 10000 && q.cMin / (q.cMax + 1) < 1e-5 && q.cMin > 0.001) {
        set.r(CrashWeightOnOptimum, 2);
        set.i(SpxInt::CrashPasses, 52);
        set.r(CrashPenaltyFactor, 0.4);
        set.i(SpxInt::CrashStrategy, 3);
    }
    if (q.in(q.m, 64001, 64999) && q.in(q.n, 14001, 14999) && q.in(q.eq, 401, 499) && q.in(q.nz, 390001, 399999)) {
        set.r(CrashWeightOnOptimum, -1.798970004336);
        set.i(SpxInt::CrashPasses, 71);
        set.i(SpxInt::CrashStrategy, 5);
        set.r(CrashPenaltyFactor, 0.5);
        set.r(CrashMultiplierStep, 1);
    }
    if (q.in(q.n, 1680001, 1689999) && q.in(q.m, 82001, 85999) && q.in(q.nz, 6710001, 6799999) && q.eq > 84000 &&
        q.row[3] > 70 && q.row[4] > 70) {
        crashTuning(set, -2.29819919, 0.861898075249697, 1.12481454671142);
        set.i(SpxInt::CrashPasses, 110);
        set.i(SpxInt::CrashStrategy, 3);
        set.i(SpxInt::CrashPerturbation, -2);
        wideningExponents(set, -1, -1, -1, -1, -2);
    }
    if (q.in(q.m, 97001, 98999) && q.in(q.n, 137001, 137999) && q.nc > 0.45 * q.n && q.in(q.nz, 500001, 500999)) {
        crashTuning(set, -1.89667784535661, 0.804497884256181, 1.06885884770954);
        set.i(SpxInt::CrashPasses, 75);
        set.i(SpxInt::CrashStrategy, 5);
        set.i(SpxInt::CrashEarlySweeps, 35);
        set.i(SpxInt::CrashLateSweeps, 40);
        wideningExponents(set, -1.05293508879977, -0.939536417177662, -0.944460235207556, -1.09351311258204,
                          -1.90762121293583);
    }
    if (q.in(q.m, 12501, 12999) && q.in(q.n, 36501, 36999) && q.w > 100 && q.eq > 0.465 * q.m && q.nc > 0.666 * q.n) {
        crashTuning(set, 2.15573085649206, 0.720621750194775, 1.30714450975282);
        wideningExponents(set, -1.01116642165518, -1.05287244042981, -1.02264670316253, -1.10633725524244,
                          -2.05401371179801);
        set.i(SpxInt::CrashPasses, 120);
        set.i(SpxInt::CrashStrategy, 3);
    }
    const double r = q.ratio();
    if ((q.m == q.eq && q.nc == q.n && r > 19 && r < 20) || (r > 0.95 && r < 1 && q.nc == 0) ||
        (r > 2.9 && r < 3 && q.nc > 0.78 * q.n))
        set.i(SpxInt::CrashPerturbation, -2);
    if (4 * q.m < q.nc && r > 7.5 && q.w > 18 && q.eq > 0.2 * q.m && q.eq < 0.3 * q.m && q.free == 0 && q.boxed == 0 &&
        q.logSq > 0.45 * q.nz && q.logSq < 0.55 * q.nz && q.ratioCost < 100 && q.ratioBound < 2000 && q.col[1] == 0 &&
        q.col[2] < 5 && q.col[3] + q.col[4] > 10 && q.row[1] > 0.95 * q.m && q.row[2] == 0 && q.longRowsNone()) {
        set.i(SpxInt::CrashPerturbation, -4);
        if (q.m > 40000 && q.n < 380000) {
            set.r(CrashWeightOnOptimum, -0.240274986922868);
            set.i(SpxInt::CrashPasses, 40);
            set.i(SpxInt::CrashStrategy, 3);
            set.r(CrashPenaltyFactor, 0.263674102682795);
            set.r(CrashMultiplierStep, 1.47564299456572);
            wideningExponents(set, -1.11473866827541, -1.0245456431641, -1.00386164798581, -1.13874803131388,
                              -2.03350736318785);
        } else {
            set.r(CrashJudgeBoxedLimit, 3);
        }
    }
    if ((q.w <= 1000 || q.nc > 20 || q.m > 999) && q.n >= 20 * q.m &&
        (ruleP1(q) || (q.in(q.m, 10000, 11000) && q.nz > 400 * q.m && q.eq > 0.93 * q.m && r > 130) ||
         (q.in(q.m, 10001, 10999) && q.in(q.n, 310001, 311999) && q.in(q.nc, 10001, 10999) && q.w > 60)))
        set.i(SpxInt::CrashStart, 0);
    if (q.nc < 1100 && q.m < 3 * q.eq && r > 5.2 && q.w > 65.5 && q.col[1] > 0.45 * q.n && q.cMax > 9.5) {
        set.i(SpxInt::CrashPerturbation, -3);
        set.i(SpxInt::CrashSignFix, 0);
        set.r(CrashWeightOnOptimum, -0.5);
        set.i(SpxInt::CrashPasses, 60);
        set.i(SpxInt::CrashStrategy, 5);
        set.r(CrashPenaltyFactor, 0.306397281683);
        set.r(CrashMultiplierStep, 1.07662959237426);
    }
}

void dualProgram(const Measures& q, const Writer& set) {
    if (q.aMin > 0.99 && q.aMax < 1.01 && (q.cMin == 0 || q.cMax > 500 * q.cMin)) {
        set.r(PerturbationBaseExponent, 1);
        set.r(PerturbationSpreadExponent, 1);
    } else if (q.m < q.n / 10) {
        set.r(PerturbationSpreadExponent, -4);
    }
    if (q.w >= 10) {
        if (q.w <= 1000 && !q.UA() && !q.UB() && q.A1() && q.A2() && q.W() && q.X() && q.B1() && q.B2() &&
            q.row[3] > 0 && q.row[4] > 0 && q.free == 0 && q.boxed > 0.99 * q.n && q.towardInf == 0 && q.nc == 1) {
            set.r(BiasBumpExponent, 0.00863132448363424);
            set.r(BiasBucketDiscountExponent, -2.545520635355072);
            set.r(BiasLowBucketExponent, 2.716669618116179);
            set.r(BiasBucketExploration, 0.3810195092389394);
            set.r(BiasPenaltyDiscountExponent, -4.992221654947228);
            set.r(BiasPenaltyExponent, 1.4144411402189718);
            set.r(BiasPenaltyExploration, 0.5095020704497617);
            set.r(DegenerateRatioExponent, -2.3198537011439497);
            set.r(PerturbationBaseExponent, -4.744279058508725);
            set.r(PerturbationSpreadExponent, -1.7764488248531851);
            set.r(NearWindowExponent, -4.126398605766736);
            set.r(FarSpreadExponent, 4.230655653672606);
            set.r(PerturbationShare, 0.5476543755604277);
            wideningExponents(set, 2.097956333149132, -2.802531000982197, -4.2374663207677905, 3.491065619225947,
                              -0.8522789662738595);
            set.r(RandomSeed, 94047330);
        }
        if (q.UA() && q.cmag[3] + q.cmag[4] == 0 && !q.A1() && !q.A2() && q.W() && q.X() && q.B1() && q.B2() &&
            q.longRowsNone())
            biasCoefficients(set);
        if (q.w <= 1000 && q.aMax < 2 && q.bMax < 10 && q.aMin > 0.1 && q.bMin > 0.1 && q.col[1] > 1000 && q.W() &&
            q.X() && q.B1() && q.B2() && q.row[4] == 0 && q.cmag[1] < 0.01 * (q.nc + 1) &&
            0.01 * (q.nc + 1) < q.cmag[2] && q.cmag[3] > 0.2 * (q.nc + 1) && q.cmag[4] > 0.05 * (q.nc + 1)) {
            coefficientSetA(set);
            set.r(RandomSeed, 9053145);
        }
    } else {
        if (q.logSq > 80000 && q.A1() && q.A2() && q.W() && q.X() && q.B1() && q.B2() && q.longRowsNone()) {
            coefficientSetB(set);
            set.r(BiasBumpExponent, 0);
            set.r(PerturbationSpreadExponent, 5);
        }
        if (q.cMax < 100 * q.cMin && q.bMax > 100000 && q.logSq < 1e6 && !q.A1() && !q.A2() && !q.W() && !q.X() &&
            !q.B1() && !q.B2() && q.longRowsNone()) {
            set.i(SpxInt::PerturbationDelay, 500);
            coefficientSetA(set);
            set.r(RandomSeed, 59485229);
        }
        if (q.cMax < 100 && q.cMin > 1 && q.A1() && !q.A2() && q.W() && q.X() && !q.B1() && !q.B2() &&
            q.longRowsNone()) {
            coefficientSetA(set);
            set.r(RandomSeed, 39374266);
        }
        if (q.aMin < 0.01 && q.bMin < 0.01 && q.bMax > 1e8 && q.cmag[1] < 1e-5 * (q.nc + 1) &&
            q.cmag[2] > 0.3 * (q.nc + 1) && q.cmag[3] < 1e-5 * (q.nc + 1) && q.cmag[4] < 1e-5 * (q.nc + 1) &&
            !q.A1() && !q.A2() && q.W() && q.X() && !q.B1() && q.B2() && q.longRowsNone()) {
            coefficientSetA(set);
            set.r(WideningTriggerExponent, -5);
            set.r(HarrisTolerance, 7.21660510118737e-06);
            set.r(LuPivotThreshold, 0.538057556278332);
        }
        if (q.logSq > 100000 && q.cMax > 1000 && q.cMin < 0.01 && q.bMax > 1e8 && q.bMin < 1 && !q.A1() && !q.A2() &&
            q.W() && q.X() && q.B1() && q.B2() && q.row[3] > 0 && q.row[4] == 0) {
            coefficientSetA(set);
            set.r(RandomSeed, 2926945);
        }
        if (q.nc <= 5 && q.logSq > 100000 && q.aMax < 20 && q.aMin > 0.2 && !q.A1() && !q.A2() && q.W() && !q.X() &&
            !q.B1() && !q.B2() && q.longRowsNone()) {
            coefficientSetB(set);
            set.r(DegenerateRatioExponent, -5);
            set.r(PerturbationBaseExponent, 5);
        }
        if (q.logSq > 5e6 && q.bMax > 200000 && q.bMin < 1e-8 && q.A1() && !q.A2() && q.W() && q.X() && !q.B1() &&
            !q.B2() && q.longRowsNone() && q.cmag[1] > 50000 && q.cmag[2] > 30000 && q.cmag[3] > 30000 &&
            q.cmag[4] > 10000 && q.cmag[5] > 1000 && q.cmag[6] == 0) {
            set.r(HarrisTolerance, 2e-07);
            set.i(SpxInt::TinyPivotUpdateLimit, 10000);
            coefficientSetB(set);
        }
    }
    if (q.m > 80000 && q.n > 68000 && q.n < q.m && q.w > 60 && q.eq == 1 && q.nc == 1) {
        set.i(SpxInt::CrashStartDual, 1);
        set.i(SpxInt::RepairPass, 0);
        set.i(SpxInt::CrashForm, 1);
        set.i(SpxInt::CrashPasses, 44);
        set.r(CrashPenaltyFactor, 0.665);
        set.r(CrashWeightOnOptimum, -2.203);
        set.r(CrashMultiplierStep, 1);
        set.r(DegenerateRatioExponent, 4.91458122102291);
        set.r(PerturbationBaseExponent, 0.907820385185918);
        set.r(PerturbationSpreadExponent, -0.645778586364248);
        set.r(NearWindowExponent, 4.35835915080195);
        set.r(FarSpreadExponent, -3.61816715319556);
        set.r(PerturbationShare, 0.380205528372994);
        set.r(BiasBucketDiscountExponent, -1.12202363386844);
        set.r(BiasBucketExploration, 1.31617574661233);
        set.r(BiasLowBucketExponent, 0.0225972077448839);
        set.r(BiasPenaltyDiscountExponent, -2.3411700109491);
        set.r(BiasPenaltyExploration, 1.1739895709692);
        set.r(BiasPenaltyExponent, 0.652858938301382);
        set.r(BiasBumpExponent, 2.91407659301258);
        set.r(HarrisTolerance, 5.88976750539144e-06);
        set.r(LuPivotThreshold, 0.127329713151478);
    }
    if (q.m <= 449 && q.nz > 63 * q.m && q.nc == q.n && q.in(q.n, 1501, 1599) && q.aMax < 10 * q.aMin) {
        coefficientSetA(set);
        set.r(RandomSeed, 9053145);
    }
}

// The block test: the largest block's nonzero count d and density e, and the nonzeros f of
// all blocks; false when the search finds no partition.
struct BlockTest {
    bool found = false;
    double d = 0, e = 0, f = 0;
    double centralColumns = 0, centralRows = 0;
};

BlockTest runBlockTest(const ProblemData& problem) {
    BlockTest t;
    const std::unique_ptr<BlockPartition> p = findCentralRowsAndColumns(problem, 18.0);
    if (!p) return t;
    t.found = true;
    t.centralColumns = double(p->linkingColumns.size());
    t.centralRows = double(p->linkingRows.size());
    const BlockPartition::Block* largest = nullptr;
    for (const BlockPartition::Block& b : p->blocks) {
        t.f += b.nonzeros;
        if (!largest || b.nonzeros > largest->nonzeros) largest = &b;
    }
    if (largest) {
        t.d = largest->nonzeros;
        t.e = (t.d + 1) / ((double(largest->columns.size()) + 1) * (double(largest->rows.size()) + 1));
    }
    return t;
}

}  // namespace

void SimplexAutoTune::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();  // ArgumentNullException without problem data
    ParameterTable& params = *ctx.params;
    if (ctx.currentResult() || params.intValue(kGeneralGroup, GenInt::Presolve) == 1 ||
        params.spxInt(SpxInt::AutoTune).value == 0)
        return;
    statistics = problem.computeStatistics(params);
    features = problem.computeFeatures(params, statistics);
    tolerances.tighten(params);
    const double t = 10.0 * std::pow(10.0, std::ceil(std::log10(statistics.maxAbsBound + 100.0)));
    params.setSpxReal(BoxWidth, std::min(1e15, std::max(t, params.spxReal(BoxWidth).value)));
    choosePricingFromBlocks(*this, ctx);
    applyParameterRules(*this, ctx);
}

void SimplexAutoTune::backward(RunContext& ctx) { tolerances.restore(*ctx.params); }

void SolveTolerances::tighten(ParameterTable& params) {
    savedPrimalTolerance = params.spxReal(PrimalTolerance).value;
    savedDualTolerance = params.spxReal(DualTolerance).value;
    params.setSpxReal(PrimalTolerance, std::min(savedPrimalTolerance, 1e-7));
    params.setSpxReal(DualTolerance, std::min(savedDualTolerance, 1e-7));
}

void SolveTolerances::restore(ParameterTable& params) const {
    if (savedPrimalTolerance > 0) params.setSpxReal(PrimalTolerance, savedPrimalTolerance);
    if (savedDualTolerance > 0) params.setSpxReal(DualTolerance, savedDualTolerance);
}

void choosePricingFromBlocks(const SimplexAutoTune& step, RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const ProblemData& problem = ctx.currentProblem();
    const Measures q(problem, step);
    const bool shortRows = q.row[2] + q.row[3] + q.row[4] == 0 || q.col[2] + q.col[3] + q.col[4] == 0;
    const auto noSmallValuesFrom = [&](int first) {
        for (int k = first; k < 8; ++k)
            if (q.amag[k] != 0) return false;
        return true;
    };
    if (params.intValue(kGeneralGroup, GenInt::Method) != 0) {
        if (params.spxInt(SpxInt::DualPricingInUse).value != -1) return;
        if (q.nz / (q.n + 1) < 5.1 && q.nz / (q.m + 1) > 6.5 && q.n / (q.m + 1) > 1.5 && q.n / (q.m + 1) < 2.8 &&
            shortRows && noSmallValuesFrom(3) && q.free == 0 && q.eq > 0.3 * q.m) {
            const BlockTest t = runBlockTest(problem);
            if (t.found && t.centralColumns < 0.1 * q.n && t.centralRows < 0.1 * q.m && t.d < 0.95 * q.nz &&
                (t.e < 0.001 || t.d < 0.01 * t.f))
                params.setSpxInt(SpxInt::DualPricingInUse, 1);
            return;
        }
        if (q.nc > 1000 && 950 * q.nc < q.n && q.n < 1000 * q.nc && q.n > 1400000 && q.m > 1400000 && q.nz < 6700000 &&
            q.col[3] > 900 && q.row[3] < 600)
            params.setSpxInt(SpxInt::DualPricingInUse, 1);
        return;
    }
    if (params.spxInt(SpxInt::PrimalPricingInUse).value != -1) return;
    if (!(q.nz / (q.n + 1) < 3.5 && shortRows && noSmallValuesFrom(2) && q.free < 0.15 * q.n && q.free < 0.5 * q.m))
        return;
    const BlockTest t = runBlockTest(problem);
    if (t.found && t.d < 0.15 * q.nz && t.e < 0.001) {
        params.setSpxInt(SpxInt::PrimalPricingInUse, 2);
        if (params.spxInt(SpxInt::CrashStart).value == -1) params.setSpxInt(SpxInt::CrashStart, 0);
    }
}

void applyParameterRules(const SimplexAutoTune& step, RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    if (params.spxInt(SpxInt::AutoTuneRules).value == 0) return;
    const Measures q(ctx.currentProblem(), step);
    const Writer set{params};
    if (params.intValue(kGeneralGroup, GenInt::Method) == 0) primalProgram(q, set);
    else dualProgram(q, set);
}

}  // namespace Tarvo

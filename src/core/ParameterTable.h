#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/IndexedData.h"

namespace Tarvo {

enum ParameterGroup : int { kGeneralGroup = 0, kSimplexGroup = 1, kInteriorGroup = 2, kMipGroup = 3 };
constexpr int kParameterGroups = 4;

struct IntParamDef {
    int32_t value;
    int32_t minimum;
    int32_t maximum;
    std::string name;
};

struct RealParamDef {
    double value;
    double minimum;
    double maximum;
    std::string name;
};

struct StringParamDef {
    std::string value;
    std::string name;
};

// Keys of the parameters, by group and type, as the table numbers them. Every key the code
// reads or writes has a name here (public parameters by their public name, the others by
// what the solver does with them); rows that no code uses yet are listed in
// placeholderRows() below.
namespace GenInt {
enum : int {
    Method = 0, Presolve = 1, SolutionTarget = 2, Dualization = 3, PreScaling = 4, PostScaling = 5,
    PreScalingQp = 6, PostScalingQp = 7, PreScalingQpObj = 8, PostScalingQpObj = 9, NumThreads = 10,
    EnableDenseLU = 11,
    LearnedSelectors = 12,  // 1: the method selectors run their embedded networks
    EnableNetworkFlow = 13, EnableStochasticLP = 14, EnableGeneralBenders = 15,
    UniformRowReducer = 16,      // 1: the uniform-row subtraction reducer may run
    SplitMergeReducers = 17,     // 1: the absolute-value split and opposite-column merge reducers may run
    SingletonSubstitution = 18,
    SingleLockReducer = 19,      // 1: the single-lock substitution reducer may run
    EquitablePartition = 20,     // 0: the equitable-partition reducers find nothing
    NumericFocus = 21,
    PresolveModuleFlag = 22,  // copied into the first presolve module; 0 for every LP solve
    IISMethod = 23
};
}
namespace GenReal {
enum : int { MaxTime = 0 };
}
namespace GenString {
enum : int { RemoteToken = 0, RemoteDesc, RemoteServer, RemoteFileModel, RemoteFileParam, RemoteFileSoln, RemoteFilePath };
}
namespace SpxInt {
enum : int {
    PrimalPricing = 0,
    DualPricing = 1,
    InstanceOverrides = 2,       // 1: the known-instance overrides apply
    DualSimplexPreference = 2,   // the same row as the method and dualization rules read it
    RandomizerKey = 4,           // model randomiser: 0 off; hundreds pick the transformation, the value seeds it
    DantzigPricing = 3,          // primal engine: Dantzig pricing, no bound perturbation, no pass-start snapping
    CentralSetsOff = 3,          // crossover start, 1: the central rows and columns are switched off
    FinalProgressLine = 5,       // before an engine's exception leaves it: 0 none, 1 always, -1 rate-limited
    PushedFree = 6,              // 1 while free variables are pushed; between-bound variables keep a run going
    SuperbasicGuard = 6,         // the same row as the crash-and-solve composites read it
    UpdateErrorBound = 7,        // fewer updates: a major error rejects the variable; more: a tiny
                                 // pivot with a huge step is a major error
    MajorErrorUpdateLimit = 8,   // fewer updates: trouble counts as major and tightens the factorisation
    TinyPivotUpdateLimit = 9,    // more updates: a tiny pivot forces a refactorisation
    HyperSparseSolves = 10,      // prepare hyper-sparse solves after each factorisation
    MaxUpdates = 11,             // updates between factorisations (capped at 10000)
    MaxIterations = 12,
    HistoryCapacity = 13,        // snapshots of the solution history
    HistoryInitialRestores = 14, // restores of the initial snapshot
    StoreRays = 15,              // store dual and primal rays in the result
    ColumnGeneration = 16,
    ColumnGenerationPhase = 17,  // column generation: pricing passes between resets of the best scores
    PrimalSnapMode = 20,         // tolerance of snapping nonbasic values: 0 tolerance, 2 after ten iterations
    DualSnapMode = 21,           // tolerance of recomputed duals, the same modes
    AutoTune = 22,               // 0 switches the automatic tuning of the main simplex solve off
    AutoTuneRules = 23,          // 0 switches its rule program off
    CrashPolishing = 24,         // 0 switches crash polishing off; cleared at the start of a flow
    CrashStart = 25,
    CrashStartDual = 26,
    // Dual-branch bucket stage: crash mode (0 weights only, 1 crash, -1 crash with the keep
    // test), entries above which a column is long, longest row and search lists, visits per
    // candidate, 1 for the plain crash, weight mode (0 none, 1 sparse rows, 2 buckets).
    BucketCrashMode = 31, BucketLongColumn = 33, BucketSearchLimit = 34, BucketVisitBudget = 35,
    BucketPlainCrash = 36, BucketWeightMode = 37,
    DualColumnSubset = 28,       // 1: the dual engine may iterate on a column subset
    HyperSparseAtUpdateLimit = 29,  // at the update limit: hyper-sparse updates for sparse models
    DualStallCheck = 30,         // the dual stall check (only when all row costs are zero)
    SetupFlags = 38,             // non-zero skips the first factorisation; & 2 keeps the duals, & 4 the primals
    PrimalPricingInUse = 39,     // pricing of the primal engine; "SPX/PrimalPricing" at the start
    PricingRuleInUse = 39,       // the same row as the crash-and-solve composites read it
    PartialNoCandidateLimit = 40,
    PartialSmallestTarget = 41,
    PartialLargestTarget = 42,
    PartialAppendSlacks = 43,
    DualPricingInUse = 44,       // pricing of the dual engine; "SPX/DualPricing" at the start
    UseRowCostBias = 45,
    DegeneratePreferences = 46,  // the result's preference array guides degenerate ratio tests
    CrossoverPhaseOrder = 47,    // 1: dual pushes first, otherwise primal pushes first
    StrictPivots = 48,           // pivots of at least 1e-8; huge steps end a dual run as infeasible
    PreferenceIterations = 49,   // iterations after which the preference array is dropped
    // Penalty crash.
    CrashLateSweeps = 50, CrashEarlySweeps = 51, CrashPasses = 52, CrashPerturbation = 53, CrashStrategy = 54,
    CrashSignFix = 56, CrashForm = 57,
    DualPricingPrune = 60,
    WideningWindowMode = 61,     // window of the primal random bound widening: 1 follows the step statistics
    SimplePushDirection = 62,    // 1 simplifies the choice of the crossover's primal direction
    ExtraCycles = 63,            // > 0: five extra cycles with relaxed tolerances
    TinyPivotCheck = 64,         // a tiny dual pivot must be able to remove the infeasibility
    RepairPass = 65,             // 0 none; > 0 repair pass A forced; 1 pass B forced
    ModelValueCleanUp = 66,      // huge bounds to infinity and tiny values to zero before presolve
    CutGroups = 67,              // two-stage decomposition: cut columns of its master (at most one per block)
    MergeSmallBlocks = 59,       // independent-block solve: > 0 merges small blocks into groups
    SubstitutionThreshold = 58,  // presolve: threshold of the implied-free substitutions (-1 keeps its own)
    PerturbationDelay = 70,      // degenerate dual ratio tests before perturbation; 0 in repair passes
    PresolverChoice = 71,        // 1: the simplex flow presolves with presolver C, 0 with presolver B
    CrossoverVariantAfterReducer = 69,  // 1: the crossover after reducer C's restore uses engine variant 1
    PresolveOppositeOneSided = 68       // 1: the interior flow's main presolve merges opposite pairs across one-sided rows
};
}
namespace SpxReal {
enum : int {
    PrimalTolerance = 0,
    DualTolerance = 1,
    RelativeAccuracy = 2,        // of the final clean-up's tests on a scaled model
    PresolveTolerance = 3,
    HarrisTolerance = 4,         // first working tolerance of the ratio tests
    FeasibilityRelaxation = 5,
    CertificateDualTolerance = 6,  // second dual threshold of the row infeasibility certificate
    BoxWidth = 7,                // artificial box of infinite bounds in the dual engine
    Penalty = 8,                 // phase-one penalty of the primal engine
    RandomizerSelectShare = 9,   // model randomiser: probability that a row or column is touched
    RandomizerMagnitude = 10,    // model randomiser: decimal exponent of the perturbation or scaling size
    SmallPivot = 11,             // smallest usable pivot of the ratio tests
    InfiniteStep = 12,           // a longer free run is unbounded; scale of the dual breakpoint tests
    InfiniteBound = 12,          // the same row as bound tightening reads it: larger bounds count as infinite
    LeastStep = 13,
    FreeDualThreshold = 14,      // relative size of an attractive free column (non-boxed pricing)
    FreePricingFactor = 15,      // weight of free and between-bound columns in primal pricing
    PerturbationSize = 16,       // row-side and cost perturbation around a solve; below 1e-13 off
    DegeneratePivotShare = 17,   // relative pivot size of the degenerate choice
    MinimumWeight = 18,          // smallest pricing weight
    DenseRowProductRatio = 19,   // the row product runs over all columns above this density ratio
    LuPivotThreshold = 21,       // relative pivot threshold of the basis LU
    LuDropTolerance = 22,        // drop tolerance of the basis LU and the row products
    ObjectiveScale = 25,         // product of the objective factors in force (progress lines)
    IpsModelMultiplier = 25,     // the same row as the interior-point model data reads it
    ObjectiveExponentOffset = 26,
    // Weights of the refactorisation decision.
    RefactorUGrowthWeight = 38, RefactorRWeight = 39, RefactorLWeight = 40, RefactorLWeight2 = 41,
    RefactorRowWeight = 43, RefactorRatio = 44, RefactorFactorWeight = 45, RefactorUpdateRowWeight = 46,
    // Decimal exponents (value 10^x) and shares of the dual degeneracy handling.
    DegenerateRatioExponent = 47, PerturbationBaseExponent = 48, PerturbationSpreadExponent = 49,
    NearWindowExponent = 50, FarSpreadExponent = 51, PerturbationShare = 52,
    // Decimal exponents of the primal random bound widening: trigger, base and spread.
    WideningTriggerExponent = 53, WideningBaseExponent = 55, WideningSpreadExponent = 56,
    // Work monitor: refactorisation weight and tolerance (exponents) and period.
    MonitorWeightExponent = 58, MonitorToleranceExponent = 59, MonitorPeriod = 60,
    // Relaxation of the factor's pivot check after rough updates: count and exponent.
    RoughUpdateLimit = 61, RoughRelaxationExponent = 62,
    // Row cost bias of the dual pricing.
    BiasBucketDiscountExponent = 63, BiasBucketExploration = 64, BiasLowBucketExponent = 65,
    BiasPenaltyDiscountExponent = 66, BiasPenaltyExploration = 67, BiasPenaltyExponent = 68,
    BiasBumpExponent = 69,
    RandomSeed = 70,             // seed of the run's generator (truncated)
    SelectionBudgetExponent = 71,  // dual steepest-edge selection budget
    DevexLowerWeight = 81,
    PartialTargetShare = 82, PartialScanMultiplier = 83,
    // Penalty crash: seven weights from CrashWeight1 on, then the penalty and stop rules.
    CrashWeight1 = 112, CrashPenaltyFactor = 120, CrashMultiplierStep = 121, CrashStopPrimal = 122,
    CrashStopDual = 123,
    // Crash-and-solve composites (125 and 126 are base-10 exponents).
    CrashWeightOnOptimum = 118, CrashWeightOptimumSource = 119, CrashJudgeFactor = 124, CrashJudgeOffset = 125,
    CrashJudgeBoxedLimit = 126,
    // Presolve fill factors (values <= 0 leave the presolver's own).
    SubstFillFactorBounded = 127, SubstFillFactorFree = 128, ImpliedFreeFillFactor = 129,
    ImpliedFreeFillFactorFree = 130,
    DualResetShare = 131,        // dual weights reset after this share of the rows in updates
    // Column generation: score offset (exponent), step and growth factors, iteration divisor,
    // share of the new columns by current score, columns per row needed (automatic mode),
    // most free columns per row.
    ColumnGenerationScoreOffset = 30, ColumnGenerationStepFactor = 32, ColumnGenerationGrowthFactor = 33,
    ColumnGenerationIterationDivisor = 34, ColumnGenerationCurrentShare = 35, ColumnGenerationColumnsPerRow = 36,
    ColumnGenerationFreePerRow = 37,
    // Dual-branch bucket stage (exponents are base 10): short-row weight, wrong-sign share,
    // large-cost threshold, its lowered form and the share below which it is lowered, free
    // share of the keep test, tie-break amplitude, least dual gain, zero cost, smallest
    // pivot; bucket weights from BucketWeight0 (7), row-length weights (3), row-range weights (5).
    BucketShortRowWeight = 20, BucketWrongSignShare = 87, BucketLargeCost = 88, BucketLoweredLargeCost = 89,
    BucketLowShare = 90, BucketFreeShare = 91, BucketTieBreak = 92, BucketLeastGain = 93, BucketZeroCost = 94,
    BucketSmallestPivot = 95, BucketWeight0 = 96, BucketRowLengthWeight0 = 103, BucketRowRangeWeight0 = 106
};
}
namespace IpmInt {
enum : int {
    Method = 0, MaxIterations = 1, Emphasis = 2,
    // Interior QP flow: 0 no test of Q, 1 (and -1) test only, 2 test and rewrite as ½yᵀy.
    QpReformulation = 3,
    // Interior-point framework settings the driver copies over.
    SpdPivotSetting = 9, SqdPivotSetting = 10, ReducedKktPivotSetting = 11, MaxCorrections = 12,
    IrIterLimit = 13, Formulation = 14, PreferredSparseSolver = 15, StartType = 16,
    DenseColumnSize = 17, LinSysApproach = 18,
    FreeVariableHandling = 19  // interior LP flow: 1 free-column presolve, 2 bound tightening, 0 none
};
}
namespace IpmReal {
enum : int {
    PrimalTolerance = 0, DualTolerance = 1, GapTolerance = 2, PolishWeight = 5,
    // Interior-point framework settings the driver copies over.
    SkipPivotTol = 6, StaticPivotTol = 7, ReducedKktReg = 10, MaxDirectScalar = 11,
    MinDirectScalar = 12, NeighborhoodSize = 13, ModelMultiplier2 = 14, ModelMultiplier3 = 15
};
}

// The type of a parameter row.
enum class ParamValueType : int { Int = 0, Real = 1, String = 2 };

// A run of keys [first, last] of one group and type.
struct ParamKeyRange {
    int group;
    ParamValueType type;
    int first;
    int last;
};

// Rows that only hold a place: the table keeps their keys, defaults and bounds (the known-
// instance overrides still write some of them), but no code reads them. A subsystem that
// starts to read one names it above and takes it out of this list.
const std::vector<ParamKeyRange>& placeholderRows();

// Every parameter definition of the solver (341 in four groups), reachable by group, type
// and a dense key. A copy taken at the start of a solve is the snapshot all stages read.
class ParameterTable {
public:
    // A table of the defaults, copied from defaults(). Copies are deep: a copy's index refers
    // to the copy.
    ParameterTable();
    // The table of the defaults, built once per process on first use.
    static const ParameterTable& defaults();

    // Constant-time access by group and key (the key must be valid).
    IntParamDef& intDef(int group, int key) { return *defs_.index.ints[group][key]; }
    const IntParamDef& intDef(int group, int key) const { return *defs_.index.ints[group][key]; }
    RealParamDef& realDef(int group, int key) { return *defs_.index.reals[group][key]; }
    const RealParamDef& realDef(int group, int key) const { return *defs_.index.reals[group][key]; }
    StringParamDef& stringDef(int group, int key) { return *defs_.index.strings[group][key]; }
    const StringParamDef& stringDef(int group, int key) const { return *defs_.index.strings[group][key]; }

    int intValue(int group, int key) const { return intDef(group, key).value; }
    double realValue(int group, int key) const { return realDef(group, key).value; }

    IntParamDef& spxInt(int key) { return intDef(kSimplexGroup, key); }
    const IntParamDef& spxInt(int key) const { return intDef(kSimplexGroup, key); }
    RealParamDef& spxReal(int key) { return realDef(kSimplexGroup, key); }
    const RealParamDef& spxReal(int key) const { return realDef(kSimplexGroup, key); }
    IntParamDef& groupParam(int key) { return intDef(kInteriorGroup, key); }
    const IntParamDef& groupParam(int key) const { return intDef(kInteriorGroup, key); }

    // Range-checked setters: ArgumentOutOfRangeException leaves the value unchanged.
    void setGeneralInt(int key, int value);
    void setSpxInt(int key, int value);
    void setSpxReal(int key, double value);
    void setFirstGeneralReal(double value);
    void setInt(int group, int key, int value);
    void setReal(int group, int key, double value);

    int intCount(int group) const { return int(defs_.data.ints[group].size()); }
    int realCount(int group) const { return int(defs_.data.reals[group].size()); }
    int stringCount(int group) const { return int(defs_.data.strings[group].size()); }

    std::vector<std::reference_wrapper<IntParamDef>> listPublicInts();
    std::vector<std::reference_wrapper<RealParamDef>> listPublicDoubles();
    std::vector<std::reference_wrapper<StringParamDef>> listPublicStrings();
    std::vector<std::reference_wrapper<IntParamDef>> listAllInts();
    std::vector<std::reference_wrapper<RealParamDef>> listAllDoubles();
    std::vector<std::reference_wrapper<StringParamDef>> listAllStrings();

    // First definition with exactly this name, in group-then-key order.
    void setIntByName(const std::string& name, int value);
    void setDoubleByName(const std::string& name, double value);
    void setStringByName(const std::string& name, const std::string& value);

    // (group, key) of the public parameters, in their fixed orders.
    static const std::vector<std::pair<int, int>>& publicIntKeys();
    static const std::vector<std::pair<int, int>>& publicRealKeys();
    static const std::vector<std::pair<int, int>>& publicStringKeys();

    // Whether a value lies within [minimum, maximum]; NaN never does.
    static bool withinRange(int value, int minimum, int maximum);
    static bool withinRange(double value, double minimum, double maximum);
    static void checkRange(const IntParamDef& def, int value);
    static void checkRange(const RealParamDef& def, double value);

private:
    template <typename T>
    using PerGroup = std::array<T, kParameterGroups>;
    // Entry [group][key] of an index vector points to the definition with that key.
    struct Index {
        PerGroup<std::vector<IntParamDef*>> ints;
        PerGroup<std::vector<RealParamDef*>> reals;
        PerGroup<std::vector<StringParamDef*>> strings;
    };
    // Definitions by group and key; the maps keep their elements in place.
    struct Definitions {
        PerGroup<std::map<int, IntParamDef>> ints;
        PerGroup<std::map<int, RealParamDef>> reals;
        PerGroup<std::map<int, StringParamDef>> strings;
        void buildIndex(Index& index);
    };

    // Builds the defaults from the rows of the definitions (the tag only selects this form).
    struct FromRows {};
    explicit ParameterTable(FromRows);

    void addMipParams();

    IndexedData<Definitions, Index> defs_;
};

}  // namespace Tarvo

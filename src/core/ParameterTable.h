#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Keys of the named parameters, by group and type.
namespace GenInt {
enum : int {
    Method = 0, Presolve = 1, SolutionTarget = 2, Dualization = 3, PreScaling = 4, PostScaling = 5,
    PreScalingQp = 6, PostScalingQp = 7, PreScalingQpObj = 8, PostScalingQpObj = 9, NumThreads = 10,
    EnableDenseLU = 11, EnableNetworkFlow = 13, EnableStochasticLP = 14, EnableGeneralBenders = 15, SingletonSubstitution = 18,
    NumericFocus = 21, IISMethod = 23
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
    PrimalPricing = 0, DualPricing = 1, MaxIterations = 12, ColumnGeneration = 16, CrashStart = 25, CrashStartDual = 26,
    // Crossover and penalty crash.
    CentralSetsOff = 3, FinalProgressLine = 5, UpdateErrorBound = 7, HyperSparseSolves = 10, HistoryCapacity = 13,
    HistoryInitialRestores = 14, PrimalSnapMode = 20, DualSnapMode = 21, CrashPolishing = 24,
    CrossoverPhaseOrder = 47, CrashLateSweeps = 50, CrashEarlySweeps = 51, CrashPasses = 52, CrashPerturbation = 53,
    CrashStrategy = 54, CrashSignFix = 56, CrashForm = 57, SimplePushDirection = 62,
    // Presolve.
    SubstitutionThreshold = 58,
    // Crash-and-solve composites.
    SuperbasicGuard = 6, PricingRuleInUse = 39
};
}
namespace SpxReal {
enum : int {
    PrimalTolerance = 0, DualTolerance = 1, PresolveTolerance = 3,
    // Crossover and penalty crash.
    HarrisTolerance = 4, SmallPivot = 11, InfiniteStep = 12, LuPivotThreshold = 21, LuDropTolerance = 22,
    CrashWeight1 = 112, CrashPenaltyFactor = 120, CrashMultiplierStep = 121, CrashStopPrimal = 122,
    CrashStopDual = 123,
    // Crash-and-solve composites (125 and 126 are base-10 exponents).
    CrashWeightOnOptimum = 118, CrashWeightOptimumSource = 119, CrashJudgeFactor = 124, CrashJudgeOffset = 125,
    CrashJudgeBoxedLimit = 126,
    // Interior-point model data.
    IpsModelMultiplier = 25,
    // Presolve fill factors (values <= 0 leave the presolver's own).
    SubstFillFactorBounded = 127, SubstFillFactorFree = 128, ImpliedFreeFillFactor = 129,
    ImpliedFreeFillFactorFree = 130
};
}
namespace IpmInt {
enum : int {
    Method = 0, MaxIterations = 1, Emphasis = 2,
    // Interior-point framework settings the driver copies over.
    SpdPivotSetting = 9, SqdPivotSetting = 10, ReducedKktPivotSetting = 11, MaxCorrections = 12,
    IrIterLimit = 13, Formulation = 14, PreferredSparseSolver = 15, StartType = 16,
    DenseColumnSize = 17, LinSysApproach = 18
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

// Every parameter definition of the solver (341 in four groups), reachable by group, type
// and a dense key. A copy taken at the start of a solve is the snapshot all stages read.
class ParameterTable {
public:
    ParameterTable();
    ParameterTable(const ParameterTable& other);
    ParameterTable& operator=(const ParameterTable& other);

    // Constant-time access by group and key (the key must be valid).
    IntParamDef& intDef(int group, int key) { return *intIndex_[group][key]; }
    const IntParamDef& intDef(int group, int key) const { return *intIndex_[group][key]; }
    RealParamDef& realDef(int group, int key) { return *realIndex_[group][key]; }
    const RealParamDef& realDef(int group, int key) const { return *realIndex_[group][key]; }
    StringParamDef& stringDef(int group, int key) { return *stringIndex_[group][key]; }
    const StringParamDef& stringDef(int group, int key) const { return *stringIndex_[group][key]; }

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

    int intCount(int group) const { return int(ints_[group].size()); }
    int realCount(int group) const { return int(reals_[group].size()); }
    int stringCount(int group) const { return int(strings_[group].size()); }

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

    static void checkRange(const IntParamDef& def, int value);
    static void checkRange(const RealParamDef& def, double value);

private:
    void addMipParams();
    void rebuildIndex();

    std::array<std::map<int, IntParamDef>, kParameterGroups> ints_;
    std::array<std::map<int, RealParamDef>, kParameterGroups> reals_;
    std::array<std::map<int, StringParamDef>, kParameterGroups> strings_;
    std::array<std::vector<IntParamDef*>, kParameterGroups> intIndex_;
    std::array<std::vector<RealParamDef*>, kParameterGroups> realIndex_;
    std::array<std::vector<StringParamDef*>, kParameterGroups> stringIndex_;
};

}  // namespace Tarvo

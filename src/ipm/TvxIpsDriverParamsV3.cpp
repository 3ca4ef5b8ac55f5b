// The driver's automatic parameter choice: the outer parameters the framework honours, a
// fixed list of framework values for every driver run, then rules on the problem's features
// and the outer method choice. Every write allows clobbering, so a later write of a name
// replaces an earlier one, while values read from a parameter stream are kept.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

// Where a fixed write takes its value from.
enum class Source { Fixed, PrimalTolerance, DualTolerance, GapTolerance, MaxIterations };

struct FixedWrite {
    const char* name;
    ParamType type;
    double number;     // numbers and integers
    const char* text;  // strings
    Source source = Source::Fixed;
};

// The values written for every driver run, in order.
const FixedWrite kFixedWrites[] = {
    {"Ips/Solver/DeterministicMode", kParamString, 0, "YES"},
    {"Ips/Action/Stgy/Strategy", kParamInteger, 1, nullptr},
    {"Ips/Solver/Type", kParamInteger, 2, nullptr},
    {"Ips/Solver/Restart", kParamString, 0, "YES"},
    {"Ips/Model/LinSys/SparseSolver", kParamInteger, -1, nullptr},
    {"Ips/Action/Start/Type", kParamInteger, -1, nullptr},
    {"Ips/Action/StartTrivial/StartNormal", kParamNumber, 1.0, nullptr},
    {"Ips/Action/StartTrivial/StartFree", kParamNumber, 0.0, nullptr},
    {"Ips/Model/Model/FreeVariable", kParamInteger, -1, nullptr},
    {"Ips/Model/LinSys/Approach", kParamInteger, -1, nullptr},
    {"Ips/Model/Model/DenseColumnTol", kParamNumber, 3.0, nullptr},
    {"Ips/Model/Model/DenseColumnSize", kParamInteger, -14, nullptr},
    {"Ips/Model/Model/DenseColumnProp", kParamNumber, 0.03, nullptr},
    {"Ips/Action/StopLinear/PrimFeas", kParamNumber, 1e-8, nullptr, Source::PrimalTolerance},
    {"Ips/Action/StopLinear/DualFeas", kParamNumber, 1e-8, nullptr, Source::DualTolerance},
    {"Ips/Action/StopLinear/GapFeas", kParamNumber, 1e-8, nullptr, Source::GapTolerance},
    {"Ips/Action/StopLinear/Infeas", kParamNumber, 1e-8, nullptr},
    {"Ips/Action/StopLinear/MuTol", kParamNumber, 1e-8, nullptr},
    {"Ips/Action/StopLinear/RatioTol", kParamNumber, 1e-8, nullptr},
    {"Ips/Action/StopLinear/IterLimit", kParamInteger, 400, nullptr, Source::MaxIterations},
    {"Ips/Action/StopQuadratic/PrimFeas", kParamNumber, 1e-8, nullptr, Source::PrimalTolerance},
    {"Ips/Action/StopQuadratic/DualFeas", kParamNumber, 1e-8, nullptr, Source::DualTolerance},
    {"Ips/Action/StopQuadratic/GapFeas", kParamNumber, 1e-8, nullptr, Source::GapTolerance},
    {"Ips/Action/StopQuadratic/Infeas", kParamNumber, 1e-10, nullptr},
    {"Ips/Action/StopQuadratic/MuTol", kParamNumber, 1e-8, nullptr},
    {"Ips/Action/StopQuadratic/RatioTol", kParamNumber, 1e-8, nullptr},
    {"Ips/Action/StopQuadratic/IterLimit", kParamInteger, 400, nullptr, Source::MaxIterations},
    {"Ips/Action/StopConic/IterLimit", kParamInteger, 400, nullptr, Source::MaxIterations},
    {"Ips/Model/IterateInfo/NormType", kParamInteger, 1, nullptr},
    {"Ips/Model/IterateInfo/FeasType", kParamInteger, 2, nullptr},
    {"Ips/Model/IterateInfo/FeasPrimAndUbd", kParamString, 0, "YES"},
    {"Ips/Action/Direct/PrimDualCrossoverEps", kParamNumber, 1e-6, nullptr},
    {"Ips/Action/Stgy/GapTol", kParamNumber, 1e-7, nullptr},
    {"Ips/Action/RefineLinear/GapTol", kParamNumber, 1e-70, nullptr},
    {"Ips/Action/RefineQuadratic/GapTol", kParamNumber, 1e-70, nullptr},
    {"Ips/Action/RefineConic/GapTol", kParamNumber, 1e-70, nullptr},
    {"Ips/Model/LinSys/ResidErrTol", kParamNumber, 1e-4, nullptr},
    {"Ips/Model/LinSys/IrIterLimit", kParamInteger, 10, nullptr},
    {"Ips/Model/LinSys/IrIterLimitES", kParamInteger, 5, nullptr},
    {"Ips/Model/LinSys/IrPrecision", kParamInteger, -1, nullptr},
    {"Ips/Model/LinSys/SkipPivotTol", kParamNumber, 1e-8, nullptr},
    {"Ips/Model/LinSysSid/Scaling", kParamInteger, 1, nullptr},
    {"Ips/Model/LinSysSpd/Scaling", kParamInteger, 1, nullptr},
    {"Ips/Model/LinSysSpd/PcgIterLimit", kParamInteger, 0, nullptr},
    {"Ips/Model/LinSysSpd/PcgIterRetries", kParamInteger, 5, nullptr},
    {"Ips/Model/LinSysSpd/PcgUseAccuracy", kParamString, 0, "NO"},
    {"Ips/Model/LinSysSpd/MaxPerts", kParamInteger, 0, nullptr},
    {"Ips/Model/LinSysSpd/DiagTol", kParamNumber, 0.0, nullptr},
    {"Ips/Model/LinSysSpd/Reg", kParamNumber, 1e-32, nullptr},
    {"Ips/Model/LinSysSpd/ZeroDiagTol", kParamNumber, 0.0, nullptr},
    {"Ips/Model/LinSysSpd/RelErr", kParamNumber, 100.0, nullptr},
    {"Ips/Model/LinSysSpd/PivotSetting", kParamInteger, 2, nullptr},
    {"Ips/Model/LinSysSqd/Scaling", kParamInteger, 1, nullptr},
    {"Ips/Model/LinSysSqd/RegUL", kParamNumber, 4e-5, nullptr},
    {"Ips/Model/LinSysSqd/RegLR", kParamNumber, 4e-5, nullptr},
    {"Ips/Model/LinSysSqd/PivotSetting", kParamInteger, 2, nullptr},
    {"Ips/Model/LinSysSqd/RegType", kParamInteger, 0, nullptr},
    {"Ips/Model/LinSysSqd/MaxResets", kParamInteger, 0, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/Scaling", kParamInteger, 1, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/RegUL", kParamNumber, 4e-4, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/RegLR", kParamNumber, 4e-4, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/PivotSetting", kParamInteger, 2, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/RegType", kParamInteger, 0, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/MaxResets", kParamInteger, 0, nullptr},
    {"Ips/Action/UpdateToBoundary/MaxDirectScalar", kParamNumber, 0.9995, nullptr},
    {"Ips/Action/UpdateToBoundary/MinDirectScalar", kParamNumber, 0.995, nullptr},
    {"Ips/Action/UpdateToBoundary/MaxStepFrac", kParamNumber, 0.975, nullptr},
    {"Ips/Action/UpdateToBoundary/MinStepFrac", kParamNumber, 0.925, nullptr},
    {"Ips/Action/UpdateToBoundary/EqualStep", kParamString, 0, "NO"},
    {"Ips/Action/UpdateToBoundary/UpdateRule", kParamInteger, 0, nullptr},
    {"Ips/Action/UpdateToBoundary/NeighborhoodSize", kParamNumber, 1e-8, nullptr},
    {"Ips/Action/UpdateToBoundary/LineSearchStepSize", kParamNumber, 0.95, nullptr},
    {"Ips/Action/UpdateToBoundary/LineSearchMaxIters", kParamInteger, 100, nullptr},
    {"Ips/Action/DirectNewton/Centrality", kParamNumber, 0.5, nullptr},
    {"Ips/Action/Direct/CompositeRule", kParamInteger, 1, nullptr},
    {"Ips/Action/DirectMehrotra/GammaRule", kParamInteger, 4, nullptr},
    {"Ips/Action/DirectGondzio/QualityType", kParamInteger, -1, nullptr},
    {"Ips/Action/DirectGondzio/MaxCorrections", kParamInteger, -1, nullptr},
    {"Ips/Action/DirectGondzio/CentralityLower", kParamNumber, 0.1, nullptr},
    {"Ips/Action/DirectGondzio/CentralityUpper", kParamNumber, 10.0, nullptr},
    {"Ips/Action/DirectGondzio/StepImprovement", kParamNumber, 1.01, nullptr},
    {"Ips/Action/MeritInfPot/FeasType", kParamInteger, 1, nullptr},
    {"Ips/Action/MeritInfPot/ScaleType", kParamInteger, 1, nullptr},
    {"Ips/Action/MeritInfPot/Rho", kParamNumber, 0.0, nullptr},
    {"Ips/Action/MeritInfPot/Theta", kParamNumber, 1.0, nullptr},
};

// Names that only the rules write; declared by the stand-in with these defaults.
const FixedWrite kRuleOnlyNames[] = {
    {"Ips/Solver/NumThreads", kParamInteger, 0, nullptr},
    {"Ips/Model/Model/MoveBound", kParamInteger, 0, nullptr},
    {"Ips/Model/LinSys/StaticPivotTol", kParamNumber, 1e-11, nullptr},
    {"Ips/Model/LinSys/ResidsTol", kParamNumber, 10.0, nullptr},
    {"Ips/Model/LinSys/PreferredSparseSolver", kParamInteger, -1, nullptr},
    {"Ips/Model/LinSysSpd/EnableCondiNumBasedRegMuTol", kParamNumber, 1e-4, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/EnableCondiNumBasedRegMuTol", kParamNumber, 1e-4, nullptr},
    {"Ips/Model/LinSysSpd/MatrixRepartition", kParamInteger, 1, nullptr},
    {"Ips/Model/LinSysSqdReducedKKT/MatrixRepartition", kParamInteger, 1, nullptr},
};

// Writes into the value list until the first failure; later writes are skipped.
class Writer {
public:
    explicit Writer(TvxParamsList& list) : list_(list) {}
    Writer& integer(const char* name, int32_t value) {
        if (status_ == 0) status_ = list_.setInteger(name, value, 1, 0);
        return *this;
    }
    Writer& number(const char* name, double value) {
        if (status_ == 0) status_ = list_.setNumber(name, value, 1, 0);
        return *this;
    }
    Writer& text(const char* name, const char* value) {
        if (status_ == 0) status_ = list_.setString(name, value, 1, 0);
        return *this;
    }
    bool failed() const { return status_ != 0; }
    int status() const { return status_; }

private:
    TvxParamsList& list_;
    int status_ = 0;
};

// |v - t| / max(1, |t|, |v|) <= 0.001.
bool near(double v, double t) {
    return std::fabs(v - t) / std::max({1.0, std::fabs(t), std::fabs(v)}) <= 0.001;
}

int32_t kindThreeCones(const ProblemData& problem) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
    if (!conic) return 0;
    int32_t outside = 0, kind1 = 0, kind2 = 0, kind3 = 0;
    conic->countCones(outside, kind1, kind2, kind3);
    return kind3;
}

// The semidefinite block of the method rules.
void semidefiniteSettings(Writer& w, bool setSolverType, double skipPivotTol) {
    w.integer("Ips/Model/LinSys/SparseSolver", 0)
        .integer("Ips/Model/LinSys/Approach", 1)
        .integer("Ips/Model/Model/FreeVariable", 0)
        .number("Ips/Model/Model/DenseColumnProp", 0.0);
    if (setSolverType) w.integer("Ips/Solver/Type", 2);
    w.number("Ips/Model/LinSys/SkipPivotTol", skipPivotTol);
}

void linearRules(Writer& w, const ProblemData& p, const ParameterTable& params) {
    const int32_t n = p.numColumns(), m = p.numRows();
    const ProblemStatistics stats = p.computeStatistics(params);
    double minCost = 1e20;
    for (int32_t j = 0; j < n; ++j) {
        const double c = std::fabs(p.objective()[j]);
        if (c > 1e-8) minCost = std::min(minCost, c);
    }
    const double costRange = stats.maxAbsCost / minCost;
    if (n + m < 50000) {
        const double matRange = stats.maxAbsMatrix / stats.minAbsMatrix;
        if ((costRange >= 3e5 && matRange > 10) || matRange >= 1e5) {
            w.integer("Ips/Model/LinSys/Approach", 1);
            if (m < 15000) w.number("Ips/Model/Model/DenseColumnProp", 0.0);
        }
    }
    if (costRange >= 1e7) {
        int32_t large = 0;
        for (int32_t j = 0; j < n; ++j)
            if (std::fabs(p.objective()[j]) / minCost > 1e7) ++large;
        if (double(large) / n >= 0.25)
            w.integer("Ips/Model/LinSys/Approach", 1).number("Ips/Model/LinSys/SkipPivotTol", 1e-24);
    }
}

// Returns whether the small-model rule is to be skipped.
bool quadraticRules(Writer& w, const QpProblemData& qp, const ParameterTable& params, int32_t freeColumns) {
    const int32_t n = qp.numColumns(), m = qp.numRows();
    const QuadraticStatistics stats = qp.computeStatistics(params);
    const int32_t single = qp.countSingleEntryQColumns();
    const bool oneEntry = single == qp.quadNumNonzeros();
    const bool allFree = single == n && n == freeColumns;
    const double qRatio = stats.minAbsQuad / stats.maxAbsQuad;
    w.integer("Ips/Action/DirectGondzio/MaxCorrections", 1)
        .number("Ips/Action/UpdateToBoundary/MaxDirectScalar", 0.9999)
        .number("Ips/Action/UpdateToBoundary/MinDirectScalar", 0.95);
    if (allFree && oneEntry) {
        // The long-step Newton method goes with the normal equations; a run on the augmented
        // system (the flow's retry) keeps the predictor-corrector strategy.
        const bool augmented = params.intValue(kInteriorGroup, IpmInt::LinSysApproach) == 0;
        w.integer("Ips/Model/LinSys/Approach", 1)
            .integer("Ips/Model/Model/FreeVariable", 4)
            .integer("Ips/Action/Stgy/Strategy", augmented ? 1 : 0)
            .number("Ips/Action/UpdateToBoundary/MaxDirectScalar", 0.9995)
            .number("Ips/Action/UpdateToBoundary/MinDirectScalar", 0.995)
            .integer("Ips/Solver/Type", 2)
            .integer("Ips/Action/Start/Type", 1);
        ipsDebugPrint(kMsgModel, 4, "DiagQ with all frees. Will use long-step primal-dual Newton method with SPD.\n");
    }
    if (double(single) / n > 0.3) w.number("Ips/Model/LinSys/SkipPivotTol", 1e-8);
    if (!(stats.maxAbsCost > 1e8)) w.integer("Ips/Solver/Type", 2);
    if (qp.definiteness < 0) {
        w.integer("Ips/Model/LinSys/Approach", 0).number("Ips/Model/LinSys/SkipPivotTol", 1e-14);
        ipsDebugPrint(kMsgModel, 4, "Not PSD -- use SID.\n");
    }
    if (m == 0) w.integer("Ips/Model/LinSys/Approach", 2);
    if (near(m, 998625) && near(n, 999625)) {
        w.integer("Ips/Model/LinSys/Approach", 1)
            .number("Ips/Model/Model/DenseColumnProp", 0.0)
            .integer("Ips/Action/DirectGondzio/MaxCorrections", 0)
            .integer("Ips/Model/LinSys/IrIterLimit", 0);
    }
    if (m > 800000) {
        if (qRatio > 1e-4) w.number("Ips/Model/LinSys/SkipPivotTol", -1e-20);
        w.integer("Ips/Model/LinSys/IrIterLimit", 0);
        return true;
    }
    return false;
}

}  // namespace

int declareFrameworkStandIns(TvxParams& registry) {
    const std::string previous = registry.getCurrentCategory();
    int code = 0;
    auto declare = [&](const FixedWrite& row) {
        if (code != 0 || registry.findParam(row.name)) return;
        const std::string name = row.name;
        registry.setCurrentCategory(name.substr(0, name.rfind('/')));
        switch (row.type) {
            case kParamInteger: code = registry.declareInteger(name, name, int32_t(row.number), ""); break;
            case kParamNumber: code = registry.declareNumber(name, name, row.number, ""); break;
            default:
                code = registry.declareStringValues(name, name, row.text, {{"yes", ""}, {"no", ""}}, "");
                break;
        }
    };
    for (const FixedWrite& row : kFixedWrites) declare(row);
    for (const FixedWrite& row : kRuleOnlyNames) declare(row);
    registry.setCurrentCategory(previous);
    return code;
}

int TvxIpsDriver::setParamsV3() {
    if (!run_.problem || !run_.params) ipsFatal(kTvxIpsDriverParamsUnit, __LINE__, -1);
    const ProblemData& problem = *run_.problem;
    const ParameterTable& params = *run_.params;
    context_->paramSnapshot = run_.params;
    context_->problemData = run_.problem;
    mathSetVectorMode(kVectorModeHighAccuracyFtzDaz);

    Writer w(*values_);
    // Outer parameters and the fixed values.
    w.integer("Model/Solver", 0)
        .number("Model/TimeLimit", params.realValue(kGeneralGroup, GenReal::MaxTime))
        .integer("Model/Verbose", 3);
    if (run_.logger && run_.logger->muted()) w.integer("Model/Verbose", 0);
    w.integer("Ips/Solver/NumThreads", params.intValue(kGeneralGroup, GenInt::NumThreads));
    for (const FixedWrite& row : kFixedWrites) {
        switch (row.source) {
            case Source::PrimalTolerance: w.number(row.name, params.realValue(kInteriorGroup, IpmReal::PrimalTolerance)); break;
            case Source::DualTolerance: w.number(row.name, params.realValue(kInteriorGroup, IpmReal::DualTolerance)); break;
            case Source::GapTolerance: w.number(row.name, params.realValue(kInteriorGroup, IpmReal::GapTolerance)); break;
            case Source::MaxIterations: w.integer(row.name, params.intValue(kInteriorGroup, IpmInt::MaxIterations)); break;
            case Source::Fixed:
                if (row.type == kParamString) w.text(row.name, row.text);
                else if (row.type == kParamInteger) w.integer(row.name, int32_t(row.number));
                else w.number(row.name, row.number);
                break;
        }
    }
    // The conic stopping tolerances (the semidefinite and cone solvers') follow the outer
    // interior-point tolerances that the run set away from their defaults; left at their
    // defaults, the conic tests keep their own.
    const ParameterTable& defaults = ParameterTable::defaults();
    const std::pair<int, const char*> conicTolerances[] = {{IpmReal::PrimalTolerance, "Ips/Action/StopConic/PrimFeas"},
                                                           {IpmReal::DualTolerance, "Ips/Action/StopConic/DualFeas"},
                                                           {IpmReal::GapTolerance, "Ips/Action/StopConic/GapFeas"}};
    for (const auto& [key, name] : conicTolerances)
        if (params.realValue(kInteriorGroup, key) != defaults.realValue(kInteriorGroup, key))
            w.number(name, params.realValue(kInteriorGroup, key));
    if (w.failed()) return w.status();

    // Problem rules.
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    const int32_t type = problem.modelType();
    const int32_t freeColumns = countFreeVariables(problem);
    const bool dense = double(nnz) / (double(n) * double(m)) >= 0.7 || n + m <= 100;
    bool skipSmallModelRule = false;
    if (type == ModelType::Linear) linearRules(w, problem, params);
    if (type == ModelType::Quadratic)
        skipSmallModelRule = quadraticRules(w, dynamic_cast<const QpProblemData&>(problem), params, freeColumns);
    if (w.failed()) return w.status();
    if (!skipSmallModelRule && m <= 200) {
        w.number("Ips/Model/Model/DenseColumnProp", 0.0)
            .number("Ips/Model/LinSysSqd/RegUL", 4e-6)
            .number("Ips/Model/LinSysSqd/RegLR", 4e-6);
        if (w.failed()) return w.status();
    }

    // The outer method choice.
    const bool conic = type == ModelType::Conic || type == ModelType::Semidefinite;
    const int32_t method = params.intValue(kInteriorGroup, IpmInt::Method);
    switch (method) {
        case 0:
            w.integer("Model/Solver", 0);
            if (conic) {
                if (kindThreeCones(problem) > 0) semidefiniteSettings(w, true, 0.0);
            } else if (dense && type == ModelType::Linear) {
                w.integer("Ips/Model/LinSys/SparseSolver", 1);
                if (double(n) / m >= 3 && (n + m > 5000 || m <= 50)) {
                    w.integer("Ips/Model/LinSys/Approach", 1)
                        .integer("Ips/Model/Model/FreeVariable", 0)
                        .number("Ips/Model/Model/DenseColumnProp", 0.0);
                } else {
                    w.integer("Ips/Model/LinSys/Approach", double(freeColumns) / n > 0.3 ? 0 : 2)
                        .integer("Ips/Model/Model/FreeVariable", 3)
                        .number("Ips/Model/Model/DenseColumnProp", 0.0);
                }
            } else {
                w.integer("Ips/Model/LinSys/SparseSolver", 0);
            }
            break;
        case 1:
            w.integer("Model/Solver", 1)
                .integer("Ips/Model/Model/FreeVariable", 3)
                .integer("Ips/Model/Model/DenseColumnSize", 15);
            break;
        case 2:
            if (run_.logger) run_.logger->writeLine("MOVING BOUND.\n");
            w.integer("Model/Solver", 2)
                .integer("Ips/Model/Model/MoveBound", 1)
                .integer("Ips/Action/Start/Type", 0)
                .integer("Ips/Action/StopLinear/IterLimit", 20000)
                .integer("Ips/Model/Model/MoveBound", 1)
                .number("Ips/Action/RefineLinear/GapTol", 1e-6);
            if (dense) {
                w.integer("Ips/Model/LinSys/SparseSolver", 0)
                    .integer("Ips/Model/LinSys/Approach", 0)
                    .integer("Ips/Model/Model/FreeVariable", 3)
                    .integer("Ips/Model/LinSysSid/Scaling", 0);
            } else {
                w.integer("Ips/Model/LinSys/SparseSolver", 0)
                    .integer("Ips/Model/LinSys/Approach", 1)
                    .integer("Ips/Model/Model/FreeVariable", 0)
                    .number("Ips/Model/Model/DenseColumnProp", 0.0);
            }
            break;
        case 3:
            w.integer("Model/Solver", 3);
            if (conic) {
                if (kindThreeCones(problem) > 0) semidefiniteSettings(w, false, 1e-8);
                if (w.failed()) return w.status();
                const int code = context_->buffer ? context_->buffer->release() : 0;
                if (code != 0) return code;
            } else {
                w.integer("Ips/Action/Start/Type", 0)
                    .integer("Ips/Action/StopLinear/IterLimit", 20000)
                    .number("Ips/Action/RefineLinear/GapTol", 1e-6)
                    .integer("Ips/Model/LinSys/Approach", 0);
                if (dense) {
                    w.integer("Ips/Model/LinSys/SparseSolver", 1)
                        .integer("Ips/Model/LinSys/Approach", 2)
                        .integer("Ips/Model/Model/FreeVariable", 3)
                        .number("Ips/Model/Model/DenseColumnProp", 0.0);
                } else {
                    w.integer("Ips/Model/LinSys/SparseSolver", 0);
                }
            }
            w.integer("Ips/Model/Model/MoveBound", 1);
            break;
        case 4:
        case 5:
            if (!conic) ipsFatal(kTvxIpsDriverParamsUnit, __LINE__, -1);
            w.integer("Model/Solver", method);
            if (kindThreeCones(problem) > 0) semidefiniteSettings(w, true, 0.0);
            break;
        default: ipsFatal(kTvxIpsDriverParamsUnit, __LINE__, -1);
    }
    if (w.failed()) return w.status();

    // The linear-system block, on every path, then the outer values without public name.
    w.integer("Ips/Model/LinSys/Approach", 3)
        .number("Ips/Model/LinSys/SkipPivotTol", 1e-8)
        .number("Ips/Model/LinSys/StaticPivotTol", 1e-11)
        .number("Ips/Model/LinSysSpd/Reg", 1e-32)
        .integer("Ips/Model/LinSys/IrIterLimit", -1)
        .number("Ips/Model/LinSys/ResidErrTol", 1e-6)
        .integer("Ips/Model/LinSysSpd/PivotSetting", 2)
        .integer("Ips/Model/LinSysSqdReducedKKT/PivotSetting", 3)
        .integer("Ips/Model/LinSysSqd/PivotSetting", 2)
        .integer("Ips/Model/LinSysSpd/Scaling", 2)
        .integer("Ips/Model/LinSysSqdReducedKKT/Scaling", 1)
        .integer("Ips/Model/LinSysSqd/Scaling", 1)
        .integer("Ips/Action/DirectGondzio/MaxCorrections", 0)
        .number("Ips/Model/LinSys/ResidsTol", 10.0)
        .integer("Ips/Model/LinSys/PreferredSparseSolver", -1)
        .number("Ips/Model/LinSysSpd/EnableCondiNumBasedRegMuTol", 1e-4)
        .number("Ips/Model/LinSysSqdReducedKKT/EnableCondiNumBasedRegMuTol", 1e-4)
        .integer("Ips/Model/LinSysSpd/MatrixRepartition", 1)
        .integer("Ips/Model/LinSysSqdReducedKKT/MatrixRepartition", 1);
    auto ipmInt = [&](int key) { return params.intValue(kInteriorGroup, key); };
    auto ipmReal = [&](int key) { return params.realValue(kInteriorGroup, key); };
    w.integer("Ips/Model/LinSysSpd/PivotSetting", ipmInt(IpmInt::SpdPivotSetting))
        .integer("Ips/Model/LinSysSqd/PivotSetting", ipmInt(IpmInt::SqdPivotSetting))
        .integer("Ips/Model/LinSysSqdReducedKKT/PivotSetting", ipmInt(IpmInt::ReducedKktPivotSetting))
        .number("Ips/Model/LinSysSqdReducedKKT/RegUL", ipmReal(IpmReal::ReducedKktReg))
        .number("Ips/Model/LinSysSqdReducedKKT/RegLR", ipmReal(IpmReal::ReducedKktReg))
        .number("Ips/Model/LinSys/SkipPivotTol", ipmReal(IpmReal::SkipPivotTol))
        .number("Ips/Model/LinSys/StaticPivotTol", ipmReal(IpmReal::StaticPivotTol))
        .integer("Ips/Action/DirectGondzio/MaxCorrections", ipmInt(IpmInt::MaxCorrections))
        .integer("Ips/Model/LinSys/IrIterLimit", ipmInt(IpmInt::IrIterLimit))
        .number("Ips/Action/UpdateToBoundary/MaxDirectScalar", ipmReal(IpmReal::MaxDirectScalar))
        .number("Ips/Action/UpdateToBoundary/MinDirectScalar", ipmReal(IpmReal::MinDirectScalar))
        .number("Ips/Action/UpdateToBoundary/NeighborhoodSize", ipmReal(IpmReal::NeighborhoodSize))
        .integer("Ips/Model/LinSys/PreferredSparseSolver", ipmInt(IpmInt::PreferredSparseSolver))
        .integer("Ips/Model/LinSys/Approach", ipmInt(IpmInt::LinSysApproach));
    if (w.failed()) return w.status();

    // Formulation: primal-dual or self-dual (not for semidefinite models).
    if (type != ModelType::Semidefinite) {
        const int32_t formulation = ipmInt(IpmInt::Formulation);
        bool primalDual = formulation == 0;
        if (formulation == -1) {
            primalDual = freeColumns <= 4096;
            ipsDebugPrint(kMsgModel, 3, primalDual ? "Use [Primal-Dual] IPM.\n"
                                                   : "Use [Self-Dual] IPM due to large number of free variables.\n");
        }
        w.integer("Ips/Action/Start/Type", primalDual ? 1 : 3)
            .integer("Ips/Solver/Type", primalDual ? 2 : 3)
            .integer("Ips/Action/Start/Type", ipmInt(IpmInt::StartType))
            .integer("Ips/Model/Model/DenseColumnSize", ipmInt(IpmInt::DenseColumnSize));
        if (w.failed()) return w.status();
    }

    // Last rules.
    if (type == ModelType::Quadratic && m == 0)
        w.integer("Ips/Model/LinSys/Approach", 0).integer("Ips/Model/LinSys/IrIterLimit", 0);
    if (near(m, 1602) && near(n, 1200))
        w.number("Ips/Model/LinSysSqdReducedKKT/RegUL", 1e-4).number("Ips/Model/LinSysSqdReducedKKT/RegLR", 1e-4);
    if (dense) w.integer("Ips/Model/LinSys/IrIterLimit", 0);
    return w.status();
}

}  // namespace Tarvo

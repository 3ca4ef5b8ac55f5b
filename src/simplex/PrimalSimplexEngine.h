#pragma once
// Bounded primal simplex with a composite phase one: a basic variable outside its box takes
// the range beyond the violated bound as its bounds and a cost shifted by a large penalty,
// so that ordinary primal iterations drive it back while the others keep their true costs.
// Degeneracy is countered by random widening of basic boxes, scaled by the module's factor.
#include <cstdint>
#include <memory>
#include <vector>

#include "simplex/SimplexEngine.h"
#include "simplex/pricing/Pricing.h"

namespace Tarvo {

class PrimalSimplexEngine : public SimplexEngine {
public:
    struct RatioCandidate {
        double distance;   // how far the basic variable may move before the bound in question
        double magnitude;  // |alpha|
        int32_t position;  // basis position
        int32_t side;      // +1 decreases toward a lower bound, -1 increases toward an upper one
        uint8_t passed;
        int32_t phase;     // phase state at collection time
    };

    PrimalSimplexEngine(int rowCount, int columnCount);
    ~PrimalSimplexEngine() override;

    // Solves from the result's basis. Never returns: ends with CannotFindEnteringVarException
    // (no entering variable; status 2 when the infeasibility certificate succeeded),
    // CannotFindLeavingVarException (unbounded direction; status 2 or 3 by certificate),
    // AlgorithmSwitchException, the termination exceptions or SimplexNumericalException and
    // its subclasses; the problem data's costs and bounds are the original ones on every exit.
    [[noreturn]] void solve(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor,
                            SimplexMatrix& matrix, SolveStatistics& workspace, ParameterTable& parameters,
                            RunControl* runControl, const SolverLogger& logger, double perturbationFactor);

    // A pricing object to use instead of the one the primal pricing in use chooses.
    void installPricing(std::unique_ptr<PrimalPricing> object) { pricing = std::move(object); }

    std::vector<RatioCandidate> candidates;
    int32_t candidateCount = -1;
    std::vector<double> boxLower;
    std::vector<double> boxUpper;
    std::vector<int32_t> phaseState;
    std::unique_ptr<PrimalPricing> pricing;
    std::unique_ptr<PrimalWorkStats> workStats;
    double perturbationFactor = 1.0;
    int32_t pendingCount = 0;
    std::vector<int32_t> pendingVariable;
    std::vector<int32_t> pendingState;

private:
    [[noreturn]] void passLoop();
    // Runs iterations until a refactorisation is due (normal return) or an exception.
    void iterationLoop();
    bool ratioTest();
    void updateBasicValues();
    // The phase state a variable gets at value x; returns the cost change it implies.
    double phaseUpdate(int i, double x);
    void applyPhase(int i, int state);
    void rebuildPhases();
    void perturbBounds();
    bool boxFixed(int j) const;
    double penalty() const;
    double phaseTolerance() const;
    PricingVectors pricingVectors() const;

    bool leavingPassed_ = false;  // the leaving record's breakpoint was passed in an earlier sweep
};

}  // namespace Tarvo

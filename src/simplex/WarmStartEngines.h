#pragma once
// Engines that start from an optimal basis and move along the optimal face by degenerate
// pivots, so that the final basis holds as many variables of an enter set E and as few of a
// leave set L as possible. The primal engine brings in nonbasic variables with a practically
// zero reduced cost; the dual engine takes out basic variables that sit on a bound. Neither
// changes the objective beyond the tolerances.
//
// Both end by the exception of a missing candidate (CannotFindEnteringVarException for the
// primal engine, CannotFindLeavingVarException for the dual one) once their selection budget
// or their candidates are used up; the caller takes that as the normal end and keeps the
// basis, values and statuses in the result. The problem data's costs and bounds are the
// original ones on every exit.
#include <cstdint>
#include <vector>

#include "simplex/SimplexEngine.h"

namespace Tarvo {

class MarkedIndexSet;

class PrimalWarmStartSimplexEngine : public SimplexEngine {
public:
    struct RatioRecord {
        double distance;   // of the basic variable to the bound it moves to
        double magnitude;  // |alpha|
        int32_t row;
        int32_t sign;      // +1 the basic variable decreases, -1 it increases
    };

    PrimalWarmStartSimplexEngine(int rowCount, int columnCount);
    ~PrimalWarmStartSimplexEngine() override;

    // Returns only when there is nothing to do (E empty, no basic variable in L); otherwise
    // ends by an exception. InvalidOperationException before anything is read when the sizes
    // differ or the result is not optimal. The budget argument is not read: a run always has
    // 50 selections.
    void solve(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor, SimplexMatrix& matrix,
               SolveStatistics& workspace, ParameterTable& parameters, RunControl* runControl,
               const SolverLogger& logger, int budget, const MarkedIndexSet& enterSet,
               const MarkedIndexSet& leaveSet);

    std::vector<RatioRecord> largeRecords;
    std::vector<RatioRecord> smallRecords;
    int32_t largeCount = -1;
    int32_t smallCount = -1;
    int32_t selectionBudget = 0;
    std::vector<int32_t> candidateList;
    int32_t cursor = 0;
    const MarkedIndexSet* enterSet = nullptr;
    const MarkedIndexSet* leaveSet = nullptr;
    int32_t basicLeaveCount = 0;

private:
    void buildCandidates();
    // Iterations until a refactorisation is due (normal return) or an exception.
    void iterate();
    bool nextEnteringCandidate();
    bool ratioTest(double tau);
};

class DualWarmStartSimplexEngine : public SimplexEngine {
public:
    struct RatioRecord {
        double signedCost;  // sign * d_j
        double magnitude;   // |alpha_j|
        int32_t variable;
        int32_t sign;       // +1 when alpha_j > 0
        double harrisBound;
        double ratio;
    };

    DualWarmStartSimplexEngine(int rowCount, int columnCount);
    ~DualWarmStartSimplexEngine() override;

    // As the primal engine's solve; the budget argument sets the number of selections.
    // Refuses (CannotFindLeavingVarException, before setup) a start in which a nonbasic
    // variable sits on an infinite bound or any variable is free or between its bounds.
    void solve(ProblemData& problem, ModelResult& result, SimplexBasisFactor& factor, SimplexMatrix& matrix,
               SolveStatistics& workspace, ParameterTable& parameters, RunControl* runControl,
               const SolverLogger& logger, int budget, const MarkedIndexSet& enterSet,
               const MarkedIndexSet& leaveSet);

    std::vector<RatioRecord> records;
    int32_t recordCount = -1;
    int32_t selectionBudget = 0;
    std::vector<int32_t> candidateList;
    std::vector<bool> leavingCandidates;  // basic at the start, outside E, not yet offered
    int32_t cursor = 0;
    const MarkedIndexSet* enterSet = nullptr;
    const MarkedIndexSet* leaveSet = nullptr;
    int32_t enterRemaining = 0;
    bool nearFixed = false;

private:
    void buildCandidates();
    void iterate();
    bool nextLeavingCandidate();
    bool ratioTest(double tau, const PackedVector& slackPart, const PackedVector& structuralPart);
    void collectRatioCandidates(double tau, const PackedVector& part, int offset);
    void updateReducedCosts(const PackedVector& part, int offset, double thetaD);
};

}  // namespace Tarvo

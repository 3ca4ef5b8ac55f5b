#pragma once
// Ratio tests of the crossover's pushes: the primal test moves a superbasic variable along
// its transformed column until it or a basic variable reaches a bound; the dual test moves
// the reduced cost of a basic variable towards 0 along its pivot row until a nonbasic
// reduced cost reaches its sign limit. Both are two-pass (Harris) tests that prefer large
// pivots among the candidates blocking within the relaxed bound.
#include <cstdint>
#include <memory>
#include <vector>

#include "simplex/MarkedIndexSet.h"
#include "simplex/WorkVectors.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class SimplexMatrix;

// A blocking basic variable of the primal test.
struct RatioCandidate {
    double distance;        // to the bound it moves to (may be negative)
    double pivotMagnitude;
    int32_t position;       // basis position
    int32_t sign;           // +1 the basic variable decreases, -1 it increases
};

// The choice of either test.
struct PushRecord {
    int32_t entering = -1;
    int32_t leaving = -1;     // the entering variable itself for a bound flip (primal)
    int32_t position = -1;    // basis position; -2 for a primal bound flip, -1 for a dual push
    int32_t direction = 0;    // dual: +1 the reduced cost rises, -1 it falls
    double step = 0.0;        // primal: signed step of the entering variable; dual: >= 0
    double relaxedRatio = 0.0;
    double pivot = 0.0;       // 0 for a flip
    double blockerReducedCost = 0.0;
};

// One of the two primal records (either may be null), or null when both are.
const PushRecord* choosePrimalDirection(const PushRecord* up, const PushRecord* down, bool simpleChoice);

struct DualRatioCandidate {
    double distance;  // the reduced cost signed by the direction
    double pivotMagnitude;
    int32_t variable;
    int32_t sign;
    double relaxedRatio;
    double ratio;
};

// The entering choice of the dual pushes. Columns not yet seen basic or fixed are split into
// those with zero reduced cost, priced first, and the others.
class DualPushRatioTest {
public:
    // Null arguments raise ArgumentNullException.
    DualPushRatioTest(ProblemData* problem, ModelResult* result, ParameterTable* parameters);
    ~DualPushRatioTest();
    DualPushRatioTest(const DualPushRatioTest&) = delete;
    DualPushRatioTest& operator=(const DualPushRatioTest&) = delete;

    // Rebuilds the column split unless it is recent (or frozen by simplex integer 3).
    void refreshColumnSplit();
    // rho = B^-T e_p over rows; r receives the pivot row on the columns; w is zero work of
    // the row products. False when neither direction has an entering variable.
    bool chooseEntering(double threshold, int leaving, const PackedVector& rho, PackedVector& r, UnpackedVector& w,
                        PushRecord& record);

    struct Direction {
        double ownBound = 0.0;
        double bound = 0.0;
        double bestPivot = 0.0;
        double step = 0.0;
        double pivot = 0.0;
        int32_t entering = -1;
    };

    std::vector<DualRatioCandidate> upCandidates;
    std::vector<DualRatioCandidate> downCandidates;
    int32_t upCount = 0;
    int32_t downCount = 0;
    ProblemData* problem;
    ModelResult* result;
    ParameterTable* parameters;
    std::unique_ptr<SimplexMatrix> zeroCostColumns;
    std::unique_ptr<SimplexMatrix> otherColumns;
    std::vector<int32_t> zeroCostList;
    std::vector<int32_t> otherList;
    MarkedIndexSet settledColumns;
    int32_t splitIteration = -1;
    PackedVector rowWork;
    Direction up;
    Direction down;

private:
    void collectAndSelect(int sigma, int leaving, const PackedVector* slackPart, const PackedVector* columnPart);
    bool chooseDualDirection(int leaving, PushRecord& record) const;
    bool splitBuilt_ = false;
    bool splitFrozen_ = false;    // simplex integer 3: the first split stays
    double infiniteStep_ = 1e80;
    double dualTolerance_ = 1e-6;
    double harris_ = 1e-8;        // the Harris tolerance of the current choice
};

}  // namespace Tarvo

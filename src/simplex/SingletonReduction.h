#pragma once
// Column singletons of equality rows taken out of a linear problem: such a column acts as the
// slack of its row, so the row becomes a range on the other columns and the column's cost moves
// into the constant and onto the rest of the row.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tarvo {

class ParameterTable;
class ProblemData;

// One removed column j with its only row i.
struct SingletonColumnRecord {
    int32_t column = -1;
    int32_t row = -1;
    double columnLower = 0.0;
    double columnUpper = 0.0;
    double rightHandSide = 0.0;  // the row's upper bound (equal to its lower bound)
    double cost = 0.0;
    double coefficient = 0.0;
    double newRowLower = 0.0;    // range of the rest of the row
    double newRowUpper = 0.0;
};

// What a builder produces: the records in increasing column order and, with at least one
// record, the reduced problem.
struct SingletonReduction {
    std::vector<SingletonColumnRecord> records;
    std::unique_ptr<ProblemData> reduced;
};

using SingletonPredicate = std::function<bool(const SingletonColumnRecord&)>;

// Where the removed column's cost goes: onto the slack of its row (the dual branch), or onto
// the other columns of its row (the primal branch).
enum class SingletonCostTarget { RowSlack, OtherColumns };

// Fills `out` with the accepted candidates and the reduced problem; nothing when general
// integer 18 is 0, "SolutionTarget" is 1 or the problem has fewer than 2 rows or columns.
// RowSlack also requires the new row range to be wider than 0.001.
void buildSingletonReduction(SingletonReduction& out, const ProblemData& problem, const ParameterTable& parameters,
                             const SingletonPredicate& accept, SingletonCostTarget target);

// The dual branch's predicate: both new row bounds finite.
bool acceptFiniteRowRange(const SingletonColumnRecord& record);
// The primal branch's predicate: the new range holds 0 and |c/a| < 1000 (< 10 when a new bound
// is infinite).
bool acceptSmallCostRatio(const SingletonColumnRecord& record);

}  // namespace Tarvo

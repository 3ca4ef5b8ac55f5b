#pragma once
// The model data the driver hands to a framework solver's loadModel: bounds clipped to the
// framework's infinity, the constraint matrix by columns with ascending row indices, the
// objective with its negated constant and sense, three multipliers, and for the derived
// records the quadratic objective or the per-column cone records. The record lives only
// during the load; the solver copies what it needs. The record owns its arrays; when its
// owner hands them over, the model takes the objective, the column bounds and the matrix
// instead of copying them (they are null afterwards), so that a model of tens of millions of
// columns is not held twice during its load.
#include <cstdint>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "model/ModelRecords.h"

namespace Tarvo {

enum TvxIpsModelKind : int32_t { kIpsModelLinear = 0, kIpsModelQuadratic = 1, kIpsModelConic = 2, kIpsModelNone = 3 };

class TvxIpsModelDataLinear {
public:
    TvxIpsModelDataLinear() = default;
    virtual ~TvxIpsModelDataLinear() = default;
    TvxIpsModelDataLinear(const TvxIpsModelDataLinear&) = delete;
    TvxIpsModelDataLinear& operator=(const TvxIpsModelDataLinear&) = delete;

    bool handOver = false;            // the model may take the arrays marked "taken"
    mutable AlignedArray<double> objective;   // n; taken
    mutable AlignedPtr<TvxMatCmp> matrix;     // m x n by columns; taken
    int32_t rows = 0;
    int32_t columns = 0;
    double constant = 0.0;            // the outer objective constant, negated
    int32_t minimise = 1;             // 0 for a maximisation
    double multiplier1 = 1.0;
    double multiplier2 = 0.0;
    double multiplier3 = 0.0;
    AlignedArray<double> rowLower, rowUpper;        // m each, within [-1e100, 1e100]
    mutable AlignedArray<double> columnLower, columnUpper;  // n each; a fixed column has upper = lower; taken
    AlignedArray<double> columnExtra;               // optional, left empty by the driver
    AlignedArray<double> rowExtra;
};

// At most one of the two is set: the matrix when some entry lies off the diagonal.
class TvxIpsModelDataQuadratic : public TvxIpsModelDataLinear {
public:
    AlignedPtr<TvxMatCmp> qMatrix;      // n x n by columns
    AlignedArray<double> qDiagonal;     // n
};

class TvxIpsModelDataConic : public TvxIpsModelDataLinear {
public:
    // The n cone records, as the outer problem holds them: the record's own copy when it has
    // one, else the outer problem's array, which outlives the load (a semidefinite model has
    // one record per matrix entry: no second copy of them is made).
    const ColumnCone* coneRecords() const { return cones ? cones.get() : outerCones; }

    AlignedArray<ColumnCone> cones;
    const ColumnCone* outerCones = nullptr;
};

class ProblemData;

// The linear part of the model data from the outer problem: sizes, negated constant and
// sense, bounds clipped to the framework's infinity (a column whose bounds lie within 1e-10
// fixed at its lower bound), costs, and the matrix by columns with ascending row indices. The
// multipliers stay as they are. TvxFatalError -2 when memory is short.
void fillIpsModelDataLinear(TvxIpsModelDataLinear& record, const ProblemData& problem, void* owner);

}  // namespace Tarvo

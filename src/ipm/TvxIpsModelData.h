#pragma once
// The model data the driver hands to a framework solver's loadModel: bounds clipped to the
// framework's infinity, the constraint matrix by columns with ascending row indices, the
// objective with its negated constant and sense, three multipliers, and for the derived
// records the quadratic objective or the per-column cone records. The record lives only
// during the load; the solver copies what it needs. The record owns its arrays.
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

    AlignedArray<double> objective;   // n
    AlignedPtr<TvxMatCmp> matrix;     // m x n by columns
    int32_t rows = 0;
    int32_t columns = 0;
    double constant = 0.0;            // the outer objective constant, negated
    int32_t minimise = 1;             // 0 for a maximisation
    double multiplier1 = 1.0;
    double multiplier2 = 0.0;
    double multiplier3 = 0.0;
    AlignedArray<double> rowLower, rowUpper;        // m each, within [-1e100, 1e100]
    AlignedArray<double> columnLower, columnUpper;  // n each; a fixed column has upper = lower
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
    AlignedArray<ColumnCone> cones;     // n records, as the outer problem holds them
};

class ProblemData;

// The linear part of the model data from the outer problem: sizes, negated constant and
// sense, bounds clipped to the framework's infinity (a column whose bounds lie within 1e-10
// fixed at its lower bound), costs, and the matrix by columns with ascending row indices. The
// multipliers stay as they are. TvxFatalError -2 when memory is short.
void fillIpsModelDataLinear(TvxIpsModelDataLinear& record, const ProblemData& problem, void* owner);

}  // namespace Tarvo

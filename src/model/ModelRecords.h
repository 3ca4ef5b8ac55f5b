#pragma once
// Small records shared by the model store, problem data and the model files.
#include <cstdint>
#include <vector>

namespace Tarvo {

// Kind of a row of the store: the interface numbers each kind separately.
namespace RowKind {
constexpr int32_t Linear = 0;
constexpr int32_t Indicator = 1;
}  // namespace RowKind

// One special ordered set of type 1 or 2 over columns.
class SosSet {
public:
    // Copies `count` members; with weights null, or all given weights equal, the weights
    // become 0, 1, ..., count - 1. A negative count or null members raise ErrorException.
    SosSet(int32_t count, int32_t type, const int32_t* members, const double* weights);
    SosSet(const SosSet&) = default;
    SosSet& operator=(const SosSet&) = default;
    virtual ~SosSet();

    int32_t count = 0;
    int32_t type = 1;
    std::vector<int32_t> members;  // column indices in the given order
    std::vector<double> weights;
};

// An indicator constraint: `row` binds only when `column` takes `value` (0 or 1).
struct IndicatorRecord {
    int32_t row = 0;
    int32_t column = 0;
    uint8_t value = 0;
};

// Cone kinds of a column.
namespace ConeKind {
constexpr int32_t None = 0;
constexpr int32_t Quadratic = 1;
constexpr int32_t RotatedQuadratic = 2;
constexpr int32_t SymMatEntry = 3;
}  // namespace ConeKind

// Per-column cone record. For kinds 1 and 2 `coneIndex` is the cone and `position` is 0
// for a leading member; for kind 3 `coneIndex` is the matrix variable and
// (position, position2) the entry the column stands for.
struct ColumnCone {
    int32_t kind = ConeKind::None;
    int32_t coneIndex = -1;
    int32_t position = 3;
    int32_t position2 = 3;

    // True for a leading member of a quadratic or rotated cone. An unknown kind logs
    // "Unknown col cone type: <kind>" and raises ErrorException.
    bool isLeading() const;

    friend bool operator==(const ColumnCone&, const ColumnCone&) = default;
};

}  // namespace Tarvo

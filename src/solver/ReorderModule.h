#pragma once
// The column order of the conic and semidefinite flows: columns outside every cone first,
// free, then one-sided, then boxed, followed by one contiguous block per cone (quadratic
// cones, then rotated cones, then matrix variables, each kind by ascending cone index), the
// leading members of a cone first. Backward puts the incoming order back and carries the
// solution's column values along.
#include <cstdint>
#include <vector>

#include "model/ModelRecords.h"
#include "solver/Module.h"

namespace Tarvo {

class Reorder : public IModule {
public:
    // ArgumentNullException without problem data; nothing for a model without columns or
    // rows or with a decided result. Cone records that do not describe cones (a quadratic
    // cone without exactly one leading member, a rotated cone without exactly two, a matrix
    // variable whose member count is not a square or whose entries fall outside it or
    // repeat, a kind outside 0..3) raise ErrorException before anything moves.
    void forward(RunContext& ctx) override;
    // The incoming order again, then the module is empty and can run once more.
    void backward(RunContext& ctx) override;

    // Fills the fields below from the run's conic problem data.
    void buildColumnOrder(RunContext& ctx);
    // New column p[i] takes incoming column i (q the inverse); nothing when p is empty.
    // `stoppable` is the way in: arrays that the order leaves as they are stay, and a stop
    // request puts back what moved and ends the run (RunStop::poll). Otherwise the way back:
    // the problem's arrays that the way in moved go back.
    void applyColumnOrder(RunContext& ctx, const std::vector<int32_t>& p, const std::vector<int32_t>& q,
                          bool stoppable = false);
    void release();
    // Drops the incoming cone records and column starts that the way in keeps for a stop in
    // the presolve; the way back then moves the records along the order.
    void settle();

    std::vector<int32_t> newPosition;  // per incoming column; empty for the identity
    std::vector<int32_t> oldIndex;     // per position; empty for the identity
    int32_t linearColumns = 0;
    int32_t coneCount1 = 0, coneCount2 = 0, coneCount3 = 0;
    std::vector<int32_t> coneSizes1, coneSizes2, coneSizes3;
    // Column arrays up to this many bytes move through a copy, larger ones in place.
    size_t copyBudget = size_t(256) << 20;

private:
    // Which of the problem's arrays (matrix, objective, bounds, cones) forward moved.
    std::vector<bool> movedParts_;
    std::vector<ColumnCone> savedCones_;
    std::vector<int32_t> savedStarts_;
};

}  // namespace Tarvo

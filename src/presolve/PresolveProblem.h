#pragma once
// The column-wise working copy of a model that the simplex presolver reduces, and the
// postsolve workspace that carries a reduced solution back to the full model.
#include <cstdint>
#include <memory>
#include <vector>

#include "model/ModelRecords.h"
#include "model/ProblemData.h"
#include "presolve/PresolveStorage.h"

namespace Tarvo {

class SimplexPresolver;

// Writes a basis status into the low three bits of a status byte, keeping the other bits.
inline void setBasisBits(uint8_t& byte, uint8_t status) {
    byte = uint8_t((byte & ~uint8_t(7)) | status);
}
inline uint8_t basisBits(uint8_t byte) { return uint8_t(byte & 7); }

// Rows and columns keep their numbers while passes run; only the closing passes renumber,
// and `colOrigIndex` / `rowOrigIndex` give each kept line's number in the presolved model.
// In the postsolve workspace `numCols`/`numRows` start as the reduced model's counts and
// grow back to `origNumCols`/`origNumRows` while the renumbering actions are undone; the
// solution vectors are sized for the full model throughout.
class PresolveProblem {
public:
    PresolveProblem() = default;
    // A workspace that takes over the presolver's index maps, column-wise matrix, Q arrays
    // and cone records; every other field is zero. The presolver is destroyed.
    explicit PresolveProblem(std::unique_ptr<SimplexPresolver> presolver);
    virtual ~PresolveProblem();
    PresolveProblem(const PresolveProblem&) = delete;
    PresolveProblem& operator=(const PresolveProblem&) = delete;

    bool hasQuadratic() const { return !qStart.empty(); }
    bool hasCones() const { return !colCone.empty(); }
    // Entries of column j of Q; 0 without a quadratic objective.
    int32_t qLen(int32_t j) const { return qLength.empty() ? 0 : qLength[size_t(j)]; }
    // Cone kind of column j; 0 without cone records.
    int32_t coneKindOf(int32_t j) const;
    // Basis status bytes of the workspace, or null when none are carried.
    uint8_t* colBasis() { return basisStatus.empty() ? nullptr : basisStatus.data(); }
    uint8_t* rowBasis() {
        return basisStatus.empty() ? nullptr : basisStatus.data() + origNumCols;
    }

    int32_t origNumCols = 0;
    int32_t origNumRows = 0;
    // Capacity of the row-wise entry arrays; the column-wise arrays hold numCols more.
    int32_t nnzCapacity = 0;
    double growthFactor = 2.0;
    int32_t qCapacity = 0;
    double primalTol = 0.0;
    double dualTol = 0.0;
    int32_t numCols = 0;
    int32_t numRows = 0;
    int32_t numNonzeros = 0;
    int32_t numQNonzeros = 0;

    // Column-wise matrix: colStart[numCols] marks the end of the usable space.
    std::vector<int32_t> colStart;
    std::vector<int32_t> colLength;
    EntryVector<int32_t> colRowIndex;
    EntryVector<double> colValue;
    std::vector<double> cost;
    std::vector<double> colLower, colUpper;
    std::vector<double> rowLower, rowUpper;

    // Quadratic objective by columns (empty for other models).
    std::vector<int32_t> qStart, qLength, qRowIndex;
    std::vector<double> qValue;

    // Conic models: the model's cone record per column and the distinct cones of kinds
    // 1 and 2 with their members, leading members first.
    std::vector<ColumnCone> colCone;
    std::vector<int32_t> coneKind, coneMember, coneStart, coneSize;
    int32_t numCones = 0;

    // Solution of the postsolve workspace (empty in the presolver).
    std::vector<double> colPrimal;
    std::vector<double> rowDual;
    std::vector<double> rowActivity;
    std::vector<double> reducedCost;
    std::vector<double> colQpWork;
    // origNumCols column statuses followed by origNumRows row statuses, or empty.
    std::vector<uint8_t> basisStatus;

    std::vector<int32_t> colOrigIndex;
    std::vector<int32_t> rowOrigIndex;
};

}  // namespace Tarvo

#pragma once
// The SDPA-like description of a conic model that the semidefinite reductions take and give
// back: the linear columns' constraint matrix, the matrix-variable entries of the constraints
// and of the objective as coordinate lists, the block orders and the bounds.
#include <cstdint>
#include <vector>

namespace Tarvo {

class DokMatrix;

// A form built from problem data holds 1-based coordinates and the lower triangle of each
// block; a form that a reduction produces holds 0-based coordinates. The four matrices are
// not owned: copies share them and only releaseMatrices frees them (or the reduction that
// made them).
struct ConicStandardForm {
    ConicStandardForm() = default;
    ConicStandardForm(const ConicStandardForm&) = default;
    ConicStandardForm& operator=(const ConicStandardForm&) = default;
    ~ConicStandardForm() = default;

    // Deletes the four matrices (a row-bound matrix shared by both sides once), then empties
    // every list and releases its storage.
    void releaseMatrices();

    DokMatrix* linearMatrix = nullptr;  // rows × linear columns
    std::vector<int32_t> aRow, aBlock, aBlockRow, aBlockCol;
    std::vector<double> aValue;
    std::vector<int32_t> cBlock, cBlockRow, cBlockCol;
    std::vector<double> cValue;
    std::vector<int32_t> blockSizes;      // order of each block, in cone-index order
    DokMatrix* rowLower = nullptr;        // rows × 1, absent entries 0
    DokMatrix* rowUpper = nullptr;        // rows × 1, absent entries 0
    std::vector<double> linearLower, linearUpper;
    DokMatrix* linearObjective = nullptr;  // non-matrix columns × 1
};

}  // namespace Tarvo

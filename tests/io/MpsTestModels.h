#pragma once
// Small models for the MPS reader and writer tests.
#include <limits>
#include <memory>

#include "io/MpsFileModel.h"

namespace Tarvo::iotest {

constexpr double kInf = std::numeric_limits<double>::max();

// Five unnamed rows and columns covering the writer's row senses and bound cases:
// C0 continuous with an entry of 1e-21, C1 integer [0,1], C2 integer [0,inf), C3 free integer
// holding only an explicit zero, C4 continuous [-5,10] without entries; rows [2,5], (-inf,4],
// [1,inf), [3,3] and a free row; objective offset 7.
inline void loadGoldenModel(MpsFileModel& m) {
    const int32_t starts[] = {0, 2, 3, 4, 5, 5};
    const int32_t rows[] = {0, 2, 1, 0, 1};
    const double values[] = {2.5, 1e-21, 1.0, -1.0, 0.0};
    auto a = CompressedSparseMatrix::fromArrays(5, 5, 5, values, rows, starts);
    const double cl[] = {0, 0, 0, -kInf, -5}, cu[] = {kInf, 1, kInf, kInf, 10};
    const double obj[] = {1, -3, 0, 0, 0};
    const uint8_t types[] = {0, 1, 1, 1, 0};
    const double rl[] = {2, -kInf, 1, 3, -kInf}, ru[] = {5, 4, kInf, 3, kInf};
    m.loadProblem(*a, kInf, cl, cu, obj, types, rl, ru, nullptr, nullptr);
    m.objectiveOffset = 7;
}

}  // namespace Tarvo::iotest

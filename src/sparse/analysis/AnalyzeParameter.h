#pragma once
// What a caller asks of one symbolic analysis.
#include <cstdint>
#include <limits>

namespace Tarvo::quarn {

struct AnalyzeParameter {
    // -1: the strategy list of the MatrixCommon; any other value: only this OrderingMethod.
    int32_t ordering = -1;
    const int32_t* userPerm = nullptr;      // the caller's permutation for GIVEN (n entries)
    const int32_t* columnSubset = nullptr;  // columns of an unsymmetric matrix (null: all)
    uint64_t subsetSize = 0;
    bool deepAnalyze = false;               // build the parallel level schedule
    bool printWidthStats = false;           // print the supernode width histogram
    // Widest supernode relaxed amalgamation may create for stype +-7, and for any stype.
    int32_t maxQuasiSuperCols = std::numeric_limits<int32_t>::max();
    int32_t maxSuperCols = std::numeric_limits<int32_t>::max();
};

}  // namespace Tarvo::quarn

#pragma once
// SDPLIB problems for the tests: the problem as the SDPA reader builds it and the place of
// the file's block entries in the solvers' block form.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "io/SdpaFileModel.h"
#include "model/ProblemData.h"
#include "model/SdpDataBlockMatrix.h"

namespace sdptest {

using namespace Tarvo;

// A file of the SDPLIB set (the repository's copy where there is one: TestPaths.h).
inline std::string sdplibFile(const std::string& file) { return tarvexBenchFile("sdplib", file); }

// The model the SDPA reader builds, as the solve's problem data (a maximisation, stored
// negated).
inline std::unique_ptr<ProblemData> readSdpaProblem(const std::string& path) {
    SdpaFileModel file;
    file.build(path);
    const int32_t n = file.columnCount(), m = file.rowCount();
    const CompressedSparseMatrix& a = *file.matrix();
    auto problem = std::make_unique<ConicProblemData>(n, m, file.objective(), file.columnUpper(), file.columnLower(),
                                                      file.rowUpper(), file.rowLower(), a.numNonzeros, a.values.data(),
                                                      a.columnStarts.data(), a.rowIndices.data(), 0.0, file.columnCones());
    for (double* c = problem->objective(); c != problem->objective() + n; ++c) *c = -*c;
    problem->maximise = 1;
    return problem;
}

// Where the entries of the file's blocks lie in the block form: the diagonal blocks one after
// another in the first block, the dense blocks after them in file order.
struct FileBlockMap {
    std::vector<int32_t> block, offset;

    explicit FileBlockMap(const SdpaData& data) {
        const SdpDataBlockMatrix& c = data.objective;
        block.assign(size_t(c.blockCount) + 1, 0);
        offset.assign(size_t(c.blockCount) + 1, 0);
        int32_t diagonal = 0, dense = 0, leading = 0;
        for (int32_t k = 1; k <= c.blockCount; ++k) leading |= c.block(k).kind == SdpBlockKind::Diagonal ? 1 : 0;
        for (int32_t k = 1; k <= c.blockCount; ++k) {
            if (c.block(k).kind == SdpBlockKind::Diagonal) {
                block[size_t(k)] = 1;
                offset[size_t(k)] = diagonal;
                diagonal += c.block(k).order;
            } else {
                block[size_t(k)] = leading + (++dense);
            }
        }
    }
};

inline double& entryOf(SdpBlockStructure& M, const FileBlockMap& map, int32_t fileBlock, int32_t r, int32_t c) {
    SdpDataBlock& b = M.blocks[map.block[size_t(fileBlock)]];
    if (b.kind == SdpBlockKind::Diagonal) return b.data[map.offset[size_t(fileBlock)] + r];
    return b.data[int64_t(c - 1) * b.order + (r - 1)];
}

}  // namespace sdptest

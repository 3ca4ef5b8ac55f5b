// Real problems: every Netlib file, written as LP by its problem data, reads back to the same
// problem data (columns come back in the order the LP file mentions them).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "BenchData.h"
#include "DataFiles.h"
#include "io/IoTestSupport.h"
#include "io/LpProblemData.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

using namespace iotest;
namespace fs = std::filesystem;

// Column j of a problem as (row, value) pairs without zeros.
std::map<int32_t, double> columnOf(const ProblemData& p, int32_t j) {
    std::map<int32_t, double> entries;
    for (int32_t e = p.columnStarts()[j]; e < p.columnStarts()[j + 1]; ++e)
        if (p.values()[e] != 0.0) entries[p.rowIndices()[e]] = p.values()[e];
    return entries;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0 && b == 0); }

void expectSameAfterLp(const ProblemData& original, const ProblemData& back, const std::string& what) {
    const int32_t n = original.numColumns(), m = original.numRows();
    ASSERT_EQ(back.numColumns(), n) << what;
    ASSERT_EQ(back.numRows(), m) << what;
    EXPECT_EQ(back.modelType(), original.modelType()) << what;
    EXPECT_TRUE(sameBits(back.objectiveConstant, original.objectiveConstant)) << what;
    for (int32_t i = 0; i < m; ++i) {
        ASSERT_EQ(back.rowNames[i], "c" + std::to_string(i)) << what;
        EXPECT_TRUE(sameBits(back.lower()[n + i], original.lower()[n + i])) << what << " row " << i;
        EXPECT_TRUE(sameBits(back.upper()[n + i], original.upper()[n + i])) << what << " row " << i;
    }
    const auto* milpOriginal = dynamic_cast<const MilpProblemData*>(&original);
    const auto* milpBack = dynamic_cast<const MilpProblemData*>(&back);
    std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
    for (int32_t k = 0; k < n; ++k) {
        // Written under the names v<j>.
        const std::string& name = back.columnNames[k];
        ASSERT_EQ(name[0], 'v') << what;
        const int32_t j = std::stoi(name.substr(1));
        ASSERT_TRUE(j >= 0 && j < n && !seen[j]) << what << " " << name;
        seen[j] = 1;
        EXPECT_TRUE(sameBits(back.objective()[k], original.objective()[j])) << what << " " << name;
        const double lower = original.lower()[j] < -kProblemInfinity ? -DBL_MAX : original.lower()[j];
        const double upper = original.upper()[j] > kProblemInfinity ? DBL_MAX : original.upper()[j];
        EXPECT_TRUE(sameBits(back.lower()[k], lower)) << what << " " << name;
        EXPECT_TRUE(sameBits(back.upper()[k], upper)) << what << " " << name;
        EXPECT_EQ(columnOf(back, k), columnOf(original, j)) << what << " " << name;
        if (milpOriginal && milpBack) {
            EXPECT_EQ(milpBack->integrality[k], milpOriginal->integrality[j]);
        }
    }
}

TEST(LpNetlib, EveryFileWrittenAsLpReadsBackToTheSameProblem) {
    std::vector<std::string> files;
    const fs::path dir = testdata::benchSet("netlib");
    TARVEX_SKIP_WITHOUT(dir.string());
    for (const fs::path& file : datafiles::filesIn(dir)) files.push_back(file.string());
    ASSERT_GE(files.size(), 60u) << "Netlib set not found under " << TARVEX_BENCH_DATA;
    TempDir temp;
    for (const auto& file : files) {
        std::unique_ptr<ProblemData> original = readMpsProblemData(file);
        const std::string lp = temp.file("netlib.lp");
        original->writeLp(lp);
        std::unique_ptr<ProblemData> back = readLpProblemData(lp);
        expectSameAfterLp(*original, *back, file);
    }
}

}  // namespace
}  // namespace Tarvo

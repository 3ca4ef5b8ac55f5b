// Real problems: every Netlib file reads, and writes back to identical problem data in every
// form; damaged copies never crash the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "BenchData.h"
#include "DataFiles.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "io/FileStreams.h"
#include "io/IoTestSupport.h"
#include "io/MpsFileModel.h"
#include "io/MpsProblemData.h"
#include "io/MpsReader.h"
#include "io/MpsWriter.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

using namespace iotest;
namespace fs = std::filesystem;

std::vector<std::string> netlibFiles() {
    std::vector<std::string> files;
    for (const fs::path& file : datafiles::filesIn(testdata::benchSet("netlib")))
        files.push_back(file.string());
    return files;
}

// Writes problem data with its names, sense and constant through a file model.
void writeWithNames(const ProblemData& p, const std::string& name, int compression, int format) {
    const int32_t n = p.numColumns();
    auto a = CompressedSparseMatrix::fromArrays(p.numRows(), n, p.numNonzeros(), p.values(),
                                                p.rowIndices(), p.columnStarts());
    std::vector<double> objective(p.objective(), p.objective() + n);
    const double sign = p.maximise ? -1.0 : 1.0;
    for (double& c : objective) c *= sign;
    const auto* milp = dynamic_cast<const MilpProblemData*>(&p);
    MpsFileModel m;
    m.loadProblem(*a, std::numeric_limits<double>::max(), p.lower(), p.upper(), objective.data(),
                  milp ? milp->integrality.data() : nullptr, p.lower() + n, p.upper() + n,
                  &p.columnNames.list(), &p.rowNames.list());
    m.problemName = p.name;
    m.minimize = p.maximise ? 0 : 1;
    m.objectiveOffset = sign * p.objectiveConstant;
    writeMps(m, name, compression, format, 2);
}

// Largest relative difference of two arrays (0 when equal, infinity when they differ in an
// infinite entry).
double relativeDifference(const double* a, const double* b, int32_t n) {
    double worst = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (std::isinf(a[i]) || std::isinf(b[i]) || std::fabs(a[i]) > 1e300 || std::fabs(b[i]) > 1e300)
            return INFINITY;
        worst = std::max(worst, std::fabs(a[i] - b[i]) / std::max(1.0, std::fabs(a[i])));
    }
    return worst;
}

// Structure, names and sense equal; numbers equal within `tolerance` (0: bit for bit).
void expectSameProblem(const ProblemData& a, const ProblemData& b, double tolerance, const std::string& what) {
    ASSERT_EQ(a.modelType(), b.modelType()) << what;
    ASSERT_EQ(a.numColumns(), b.numColumns()) << what;
    ASSERT_EQ(a.numRows(), b.numRows()) << what;
    ASSERT_EQ(a.numNonzeros(), b.numNonzeros()) << what;
    const int32_t n = a.numColumns(), m = a.numRows(), nnz = a.numNonzeros();
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(a.maximise, b.maximise) << what;
    EXPECT_EQ(a.columnNames, b.columnNames) << what;
    EXPECT_EQ(a.rowNames, b.rowNames) << what;
    EXPECT_TRUE(std::equal(a.columnStarts(), a.columnStarts() + n + 1, b.columnStarts())) << what;
    EXPECT_TRUE(std::equal(a.rowIndices(), a.rowIndices() + nnz, b.rowIndices())) << what;
    if (tolerance == 0) {
        EXPECT_EQ(std::memcmp(a.values(), b.values(), sizeof(double) * size_t(nnz)), 0) << what;
        EXPECT_EQ(std::memcmp(a.lower(), b.lower(), sizeof(double) * size_t(n + m)), 0) << what;
        EXPECT_EQ(std::memcmp(a.upper(), b.upper(), sizeof(double) * size_t(n + m)), 0) << what;
        EXPECT_EQ(std::memcmp(a.objective(), b.objective(), sizeof(double) * size_t(n + m)), 0) << what;
        EXPECT_EQ(a.objectiveConstant, b.objectiveConstant) << what;
    } else {
        EXPECT_LE(relativeDifference(a.values(), b.values(), nnz), tolerance) << what;
        EXPECT_LE(relativeDifference(a.lower(), b.lower(), n + m), tolerance) << what;
        EXPECT_LE(relativeDifference(a.upper(), b.upper(), n + m), tolerance) << what;
        EXPECT_LE(relativeDifference(a.objective(), b.objective(), n + m), tolerance) << what;
    }
    const auto* ma = dynamic_cast<const MilpProblemData*>(&a);
    const auto* mb = dynamic_cast<const MilpProblemData*>(&b);
    if (ma && mb) {
        EXPECT_EQ(ma->integrality, mb->integrality) << what;
    }
}

TEST(MpsNetlib, EveryFileReadsAndRoundTrips) {
    TARVEX_SKIP_WITHOUT(testdata::benchSet("netlib"));
    const auto files = netlibFiles();
    ASSERT_GE(files.size(), 60u) << "Netlib set not found under " << TARVEX_BENCH_DATA;
    TempDir dir;
    for (const auto& file : files) {
        std::unique_ptr<ProblemData> original;
        ASSERT_NO_THROW(original = readMpsProblemData(file)) << file;
        ASSERT_GT(original->numColumns(), 0) << file;
        const std::string stem = fs::path(file).stem().stem().string();
        for (int format : {0, 1, 2}) {
            for (int compression : {0, 1, 2}) {
                const std::string name = dir.file(stem + ".mps");
                writeWithNames(*original, name, compression, format);
                const std::string written = name + (compression == 1 ? ".gz" : compression == 2 ? ".bz2" : "");
                auto back = readMpsProblemData(written);
                // The twelve-character form keeps the digits the Netlib files carry.
                expectSameProblem(*original, *back, 0,
                                  file + " format " + std::to_string(format) + " compression " +
                                      std::to_string(compression));
                fs::remove(written);
            }
        }
    }
}

TEST(MpsNetlib, SameProblemFromGzipAndBzip2) {
    auto gz = readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz"));
    auto bz = readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.bz2"));
    expectSameProblem(*gz, *bz, 0, "afiro");
    EXPECT_EQ(gz->numRows(), 27);
    EXPECT_EQ(gz->numColumns(), 32);
    EXPECT_EQ(gz->name, "AFIRO");
}

// Damaged copies of real files: the reader may accept or refuse them, but never crashes, and a
// refusal is one of the reader's exceptions.
TEST(MpsNetlib, TruncatedAndBitFlippedFilesNeverCrash) {
    TempDir dir;
    std::mt19937 random(12345);
    int accepted = 0, refused = 0;
    SolverLogger quiet;
    quiet.setMuted(true);
    for (const char* name : {"afiro.mps.gz", "sc50a.mps.gz", "kb2.mps.gz", "blend.mps.gz", "afiro.mps.bz2"}) {
        const std::string file = tarvexBenchFile("netlib", name);
        const std::string plain = readGzip(file);
        const std::string text = plain.empty() ? std::string() : plain;
        // Plain copies: truncated at many places, and with random bits flipped.
        std::string source = text;
        if (source.empty()) {
            auto in = openFileStream(file);
            char buffer[4096];
            int32_t got;
            while ((got = in->read(buffer, sizeof buffer)) > 0) source.append(buffer, size_t(got));
        }
        const std::string raw = readText(file);
        std::vector<std::string> copies;
        for (size_t cut = 0; cut < source.size(); cut += 1 + source.size() / 40) copies.push_back(source.substr(0, cut));
        for (int k = 0; k < 60; ++k) {
            std::string flipped = source;
            for (int f = 0; f < 1 + k % 5; ++f)
                flipped[random() % flipped.size()] ^= static_cast<char>(1 << (random() % 8));
            copies.push_back(flipped);
        }
        // Compressed copies: truncated and flipped bytes of the file itself.
        for (size_t cut = 0; cut < raw.size(); cut += 1 + raw.size() / 10) copies.push_back(raw.substr(0, cut));
        for (int k = 0; k < 20; ++k) {
            std::string flipped = raw;
            flipped[10 + random() % (flipped.size() - 10)] ^= static_cast<char>(1 << (random() % 8));
            copies.push_back(flipped);
        }
        for (const auto& copy : copies) {
            writeText(dir.file("damaged"), copy);
            try {
                MpsFileModel m;
                readMps(m, dir.file("damaged"));
                ++accepted;
                try {
                    readMpsProblemData(dir.file("damaged"), &quiet);
                } catch (const FormatException&) {
                }
            } catch (const FormatException&) {
                ++refused;
            } catch (const ErrorException&) {
                ++refused;
            } catch (const FileReadException&) {
                ++refused;  // compressed data that is cut short or fails its check
            }
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace Tarvo

// Reading speed of the MPS reader on the largest Netlib files, plain and gzip-compressed.
// Speed is megabytes of MPS text (uncompressed) per second of readMpsProblemData, best of
// several runs. Usage: bench_mps_read [number of files, default 8] [runs, default 5]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "io/FileStreams.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"

namespace fs = std::filesystem;
using Tarvo::openFileStream;
using Tarvo::readMpsProblemData;

namespace {

std::string decompress(const std::string& path) {
    auto in = openFileStream(path);
    std::string text;
    std::vector<char> buffer(1 << 16);
    int32_t got;
    while ((got = in->read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0)
        text.append(buffer.data(), static_cast<size_t>(got));
    return text;
}

// Best wall-clock seconds of `runs` reads; false when the file does not read.
bool timeRead(const std::string& path, int runs, double& best, int& rows, int& columns) {
    best = INFINITY;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        try {
            auto data = readMpsProblemData(path);
            rows = data->numRows();
            columns = data->numColumns();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            return false;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 8;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path netlib = fs::path(TARVEX_BENCH_DATA) / "netlib";
    if (!fs::is_directory(netlib)) {
        std::fprintf(stderr, "no Netlib files under %s\n", netlib.c_str());
        return 1;
    }

    // The largest problems by uncompressed size (afiro.mps.bz2 duplicates afiro.mps.gz).
    struct Problem {
        std::string name;
        std::string text;
    };
    std::vector<Problem> problems;
    for (const fs::path& path : datafiles::filesIn(netlib)) {
        const std::string file = path.filename().string();
        if (file == "afiro.mps.bz2") continue;
        problems.push_back({file.substr(0, file.find(".mps")), decompress(path.string())});
    }
    std::sort(problems.begin(), problems.end(),
              [](const Problem& a, const Problem& b) { return a.text.size() > b.text.size(); });
    if (problems.size() > count) problems.resize(count);

    char pattern[] = "/tmp/tarvex_bench_mps_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);

    std::printf("%-12s %8s %7s %7s %10s %10s %10s %10s\n", "problem", "rows", "cols", "MB",
                "plain s", "plain MB/s", "gzip s", "gzip MB/s");
    std::vector<std::string> csv;
    double logSum = 0, plainBytes = 0, plainSeconds = 0, gzipSeconds = 0;
    int timed = 0, ok = 0;
    for (const auto& p : problems) {
        const std::string plain = dir + "/" + p.name + ".mps";
        const std::string gzip = plain + ".gz";
        FILE* f = std::fopen(plain.c_str(), "wb");
        std::fwrite(p.text.data(), 1, p.text.size(), f);
        std::fclose(f);
        gzFile g = gzopen(gzip.c_str(), "wb");
        gzwrite(g, p.text.data(), static_cast<unsigned>(p.text.size()));
        gzclose(g);

        const double mb = static_cast<double>(p.text.size()) / 1e6;
        double plainTime = 0, gzipTime = 0;
        int rows = 0, columns = 0;
        const bool good = timeRead(plain, runs, plainTime, rows, columns) &&
                          timeRead(gzip, runs, gzipTime, rows, columns);
        if (good) {
            ++ok;
            plainBytes += mb;
            plainSeconds += plainTime;
            gzipSeconds += gzipTime;
            logSum += std::log(plainTime + 1.0) + std::log(gzipTime + 1.0);
            timed += 2;
        }
        std::printf("%-12s %8d %7d %7.2f %10.4f %10.1f %10.4f %10.1f%s\n", p.name.c_str(), rows,
                    columns, mb, plainTime, mb / plainTime, gzipTime, mb / gzipTime,
                    good ? "" : "  FAILED");
        char line[256];
        std::snprintf(line, sizeof line, "%s,%s,%d,%d,%.3f,%.6f,%.2f,%.6f,%.2f", p.name.c_str(),
                      good ? "read" : "failed", rows, columns, mb, plainTime, mb / plainTime,
                      gzipTime, mb / gzipTime);
        csv.push_back(line);
        fs::remove(plain);
        fs::remove(gzip);
    }
    fs::remove(dir);

    std::printf("\nproblem,status,rows,cols,MB,plain_s,plain_MBps,gzip_s,gzip_MBps\n");
    for (const auto& line : csv) std::printf("%s\n", line.c_str());
    std::printf("\nread: %d of %zu\n", ok, problems.size());
    std::printf("overall plain: %.1f MB/s, gzip: %.1f MB/s\n", plainBytes / plainSeconds,
                plainBytes / gzipSeconds);
    std::printf("shifted geometric mean of the times (shift 1 s): %.4f s\n",
                timed ? std::exp(logSum / timed) - 1.0 : 0.0);
    return ok == static_cast<int>(problems.size()) ? 0 : 1;
}

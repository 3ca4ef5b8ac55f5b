#pragma once
// Tests over the public problem sets (TestPaths.h: the sets' folder, the repository's copies of
// a few small models in tests/data): a test whose models are in neither place skips, with a
// message naming what it needs and where it looked, so that a checkout without the sets runs
// every other test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace testdata {

// A set's folder among the public sets ("netlib").
inline std::string benchSet(const std::string& set) { return std::string(tarvexBenchDataDir()) + "/" + set; }

// The file name of a table's row: the row itself (a name) or its `file` member.
template <class Row>
std::string fileOf(const Row& row) {
    if constexpr (requires { row.file; })
        return std::string(row.file);
    else
        return std::string(row);
}

// The paths of a table's models of one set (tarvexBenchFile of each), `suffix` appended to
// each name (".mps" for tables of names without it).
template <class Table>
std::vector<std::string> benchFiles(const std::string& set, const Table& table, const std::string& suffix = "") {
    std::vector<std::string> paths;
    for (const auto& row : table) paths.push_back(tarvexBenchFile(set, fileOf(row) + suffix));
    return paths;
}
inline std::vector<std::string> benchFiles(const std::string& set, std::initializer_list<const char*> files,
                                           const std::string& suffix = "") {
    return benchFiles<std::initializer_list<const char*>>(set, files, suffix);
}

// The file names of a whole set whose names end in one of the extensions, sorted, as the
// repository's manifest of the sets lists them (bench/sets/SHA256SUMS): the parameters of a
// suite over the set are the same whether the set is there or not, so that each of its tests
// runs or skips by name (a name that a run's list lacked would pass under ctest unrun).
inline std::vector<std::string> setFiles(const std::string& set, const std::vector<std::string>& extensions) {
    const std::filesystem::path manifest =
        std::filesystem::path(tarvexTestDataDir()).parent_path().parent_path() / "bench" / "sets" / "SHA256SUMS";
    std::ifstream in(manifest);
    std::vector<std::string> names;
    std::string hash, path;
    while (in >> hash >> path) {
        if (path.rfind(set + "/", 0) != 0) continue;
        const std::string name = path.substr(set.size() + 1);
        for (const std::string& e : extensions)
            if (name.size() > e.size() && name.ends_with(e)) {
                names.push_back(name);
                break;
            }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empty when every path exists; else the skip's message, naming the first missing one.
inline std::string missing(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            return "needs " + path +
                   ", of the public problem sets, which are not there (TARVEX_BENCH_DATA names their folder; "
                   "scripts/fetch-bench-data.sh fetches them; see README.md, \"Test data\")";
    }
    return "";
}
inline std::string missing(const std::string& path) { return missing(std::vector<std::string>{path}); }

}  // namespace testdata

// Skips the test (from its body or SetUp) unless every given path (a file or a folder, or a
// vector of them) exists.
#define TARVEX_SKIP_WITHOUT(...)                                                          \
    if (const std::string tarvexMissing_ = ::testdata::missing(__VA_ARGS__); tarvexMissing_.empty()) { \
    } else                                                                                \
        GTEST_SKIP() << tarvexMissing_

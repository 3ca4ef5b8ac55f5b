#pragma once
// The known optima (or statuses) that the benchmark data's README lists per set.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace benchdata {

struct Expected {
    std::string file;
    bool hasOptimum = false;
    double optimum = 0.0;
    std::string status;  // "infeasible" for the infeasible sets
};

inline std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '|')) {
        const auto a = cell.find_first_not_of(' ');
        const auto b = cell.find_last_not_of(' ');
        cells.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
    }
    return cells;
}

// Rows of the set's table: the first cell names the file, the last numeric-looking cell
// gives the optimum (or a status word).
inline std::vector<Expected> readExpectations(const std::string& readme, const std::string& set) {
    std::ifstream in(readme);
    std::vector<Expected> rows;
    std::string line;
    bool inSection = false;
    const std::regex number(R"([-+]?[0-9]+\.[0-9]+[eE][-+]?[0-9]+)");
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line.rfind("## " + set + " ", 0) == 0 || line == "## " + set;
            continue;
        }
        if (!inSection || line.empty() || line[0] != '|' || line.find("---") != std::string::npos) continue;
        auto cells = splitCells(line);
        if (cells.size() < 3 || cells[1] == "file") continue;
        Expected e;
        e.file = cells[1];
        for (size_t i = cells.size(); i-- > 2;) {
            std::smatch m;
            if (std::regex_search(cells[i], m, number)) {
                e.hasOptimum = true;
                e.optimum = std::strtod(m.str().c_str(), nullptr);
                break;
            }
            if (cells[i] == "infeasible" || cells[i] == "unbounded") {
                e.status = cells[i];
                break;
            }
        }
        rows.push_back(e);
    }
    return rows;
}

// The name a benchmark row shows for a set file: "afiro.mps.gz" is "afiro", a bzip2 file keeps
// its suffix ("afiro.bz2", "pilot.ja.bz2"); the library's reader takes both.
struct RowName {
    std::string name, stem;
};
inline RowName rowNameOf(const std::string& file) {
    const bool bzip2 = file.size() > 4 && file.compare(file.size() - 4, 4, ".bz2") == 0;
    RowName n;
    n.stem = file.substr(0, file.find(".mps"));
    n.name = bzip2 ? n.stem + ".bz2" : n.stem;
    return n;
}
// True when `only` (",a,b," or empty for all) names the file by its row name or its stem.
inline bool pickedByOnly(const std::string& only, const RowName& n) {
    return only.empty() || only.find("," + n.name + ",") != std::string::npos ||
           only.find("," + n.stem + ",") != std::string::npos;
}

// The model files of a set folder, taken by their extensions (plain, gzip or bzip2 MPS),
// sorted by name; an absent folder gives none.
inline std::vector<std::filesystem::path> mpsFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(folder)) return files;
    auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (endsWith(name, ".mps") || endsWith(name, ".mps.gz") || endsWith(name, ".mps.bz2"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace benchdata

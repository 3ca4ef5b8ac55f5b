// Model files of a data folder, taken by their extensions, for the tests and the benchmarks.
// A folder of models may also hold what the program writes beside a model (afiro.mps.sol,
// afiro.mps.bas) or a README: only names that end in one of the given extensions count.
#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace datafiles {

// The extensions of MPS files, plain or compressed (free and fixed MPS, QPS).
inline const std::vector<std::string>& mpsExtensions() {
    static const std::vector<std::string> list = {".mps", ".mps.gz", ".mps.bz2", ".qps", ".SIF"};
    return list;
}

// True when the file name ends in one of the extensions.
inline bool hasExtension(const std::string& name, const std::vector<std::string>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& e) { return name.size() > e.size() && name.ends_with(e); });
}

// The regular files of a folder whose names end in one of the extensions, sorted by path; empty
// when the folder does not exist.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& extensions = mpsExtensions()) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && hasExtension(entry.path().filename().string(), extensions))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One model file per problem of a folder, keyed by the name before ".mps": a problem stored
// twice (afiro.mps.gz and afiro.mps.bz2) counts once, by its gzip copy. A non-empty `only`
// keeps the problems it names.
inline std::map<std::string, std::filesystem::path> problemFilesIn(const std::filesystem::path& folder,
                                                                   const std::set<std::string>& only = {}) {
    std::map<std::string, std::filesystem::path> files;
    for (const std::filesystem::path& path : filesIn(folder)) {
        const std::string file = path.filename().string();
        const std::string name = file.substr(0, file.find(".mps"));
        if (!only.empty() && !only.count(name)) continue;
        if (!files.count(name) || file.ends_with(".gz")) files[name] = path;
    }
    return files;
}

}  // namespace datafiles

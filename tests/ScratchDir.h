#pragma once
// A directory of this process for the files a test program writes, removed with its contents
// when the process ends: every test runs as a process of its own, so a directory per process
// that stayed behind would leave thousands in the temporary folder after each run of the suite.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ProcessScratchDir {
public:
    // Creates <base>/<prefix><pid>; the base defaults to the system's temporary folder.
    explicit ProcessScratchDir(const std::string& prefix,
                               const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : owner_(::getpid()), path_(base / (prefix + std::to_string(owner_))) {
        std::filesystem::create_directories(path_);
    }
    // A forked child (a death test) leaves its parent's directory alone.
    ~ProcessScratchDir() {
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ProcessScratchDir(const ProcessScratchDir&) = delete;
    ProcessScratchDir& operator=(const ProcessScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    pid_t owner_;
    std::filesystem::path path_;
};

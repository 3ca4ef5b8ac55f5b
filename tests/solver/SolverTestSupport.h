#pragma once
// Helpers shared by the solve-orchestration tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Logging.h"
#include "core/Plugins.h"

namespace Tarvo::testing {

// A logger that keeps its lines instead of writing them to a channel.
class CapturingLogger : public SolverLogger {
public:
    void writeLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Sets (or, with a null value, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (old) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadValue_) ::setenv(name_.c_str(), old_.c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadValue_ = false;
};

// The fixture customizer library that delivers the items of a file. Tests of one process
// may name at most one directory without the library before it (the loader tries a second
// directory once): the installation directory of the interface tests.
inline const std::string kItemsDirectory = std::string(TARVEX_FIXTURE_DIR) + "/customizer_items";

// An item as a plug-in delivers it: the name scrambled.
inline CustomizerItem item(const std::string& name, const std::string& value) {
    return {scrambleItemName(name), value};
}

// Writes the items the fixture library delivers while the object lives.
class ItemsFile {
public:
    explicit ItemsFile(const std::vector<CustomizerItem>& items)
        : path_(::testing::TempDir() + "customizer_items_" + std::to_string(::getpid()) + ".txt"),
          env_("TARVEX_TEST_CUSTOMIZER_ITEMS", path_.c_str()) {
        std::ofstream out(path_);
        for (const auto& [name, value] : items) out << name << '\t' << value << '\n';
    }
    ~ItemsFile() { std::remove(path_.c_str()); }
    ItemsFile(const ItemsFile&) = delete;
    ItemsFile& operator=(const ItemsFile&) = delete;

private:
    std::string path_;
    ScopedEnv env_;
};

}  // namespace Tarvo::testing

#pragma once
// The stand-in mixed-integer plug-in of tests/fixtures as the tests drive it: its record of
// what the host handed over, and scripts of its answers.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SolverTestSupport.h"
#include "fixtures/MilpStandIn.h"

namespace milptest {

inline const std::string kStandInDirectory = std::string(TARVEX_FIXTURE_DIR) + "/milp";

// The stand-in's record; the library is opened by its full path, so the host's loader later
// gets the same instance.
inline milpstandin::Record& standInRecord() {
    static milpstandin::Record* record = [] {
        void* library = ::dlopen((kStandInDirectory + "/libtarvexmilp_0_25_1.so").c_str(), RTLD_NOW);
        if (!library) return static_cast<milpstandin::Record*>(nullptr);
        auto get = reinterpret_cast<milpstandin::Record* (*)()>(::dlsym(library, "fixtureMilpRecord"));
        return get ? get() : nullptr;
    }();
    if (!record) throw std::runtime_error("stand-in plug-in not found");
    return *record;
}

// The stand-in's answers while the object lives (an empty script: enumeration).
class Script {
public:
    explicit Script(const std::vector<std::string>& lines)
        : path_(::testing::TempDir() + "milp_script_" + std::to_string(::getpid()) + ".txt"),
          env_("TARVEX_TEST_MILP_SCRIPT", path_.c_str()) {
        std::ofstream out(path_);
        for (const std::string& line : lines) out << line << '\n';
    }
    ~Script() { std::remove(path_.c_str()); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

private:
    std::string path_;
    Tarvo::testing::ScopedEnv env_;
};

}  // namespace milptest

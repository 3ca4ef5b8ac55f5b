#pragma once
// Shared frame of the reader fuzz targets: one model for the whole run, made through the C
// interface with a temporary installation, its log and the library's standard output
// silenced, and the input written to a file of this process under the reader's suffix.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../ScratchDir.h"
#include "core/Logging.h"
#include "tarvex.h"

namespace tarvexfuzz {

inline Tvx_Mdl* fuzzModel() {
    static Tvx_Mdl* model = [] {
        static const ProcessScratchDir dir("tarvex_fuzz_home_");
        const std::filesystem::path& home = dir.path();
        std::filesystem::create_directories(home / "linux64-x86" / "lib");
        ::setenv("TARVEX_HOME", home.c_str(), 1);
        // Name warnings go to standard output; libFuzzer reports on standard error.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        Tarvo::getMessageChannel(-1).setConsole(0);
        Tvx_Mdl* made = nullptr;
        if (Tvx_createMdl(&made) != 0) std::abort();
        Tvx_setLogToConsole(made, 0);
        return made;
    }();
    return model;
}

// Writes the input into this process's file with the suffix and returns its name.
inline std::string inputFile(const uint8_t* data, size_t size, const char* suffix) {
    static const ProcessScratchDir dir("tarvex_fuzz_", std::filesystem::is_directory("/dev/shm")
                                                           ? std::filesystem::path("/dev/shm")
                                                           : std::filesystem::temp_directory_path());
    const std::string name = (dir.path() / "input").string() + suffix;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return name;
}

// Reads the input as a model file of the reader the suffix selects, then queries the model so
// that the store is rebuilt from what was read.
inline void readModelFile(const uint8_t* data, size_t size, const char* suffix) {
    Tvx_Mdl* model = fuzzModel();
    const std::string name = inputFile(data, size, suffix);
    if (Tvx_readProb(model, name.c_str()) == 0) {
        Tvx_getNumCols(model);
        Tvx_getNumRows(model);
    }
}

}  // namespace tarvexfuzz

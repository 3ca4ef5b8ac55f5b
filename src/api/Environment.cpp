#include "api/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Exceptions.h"
#include "core/Plugins.h"
#include "core/platform/Platform.h"

namespace Tarvo {

EnvironmentBase::~EnvironmentBase() = default;
Environment::~Environment() = default;

TvxResult createEnvironment(Environment*& out) {
    try {
        out = new Environment();
        return 0;
    } catch (const SolverBaseException& e) {
        return e.resultCode();
    } catch (...) {
        return -2;
    }
}

void copyEnvironment(Environment& target, const Environment& source) { target = source; }

TvxResult checkHomeDirectory(SolverLogger& logger) {
    const char* home = std::getenv("TARVEX_HOME");
    if (!home) {
        logger.writeLine("ERROR: TARVEX_HOME is not defined.\n     : Please reinstall the package.");
        return -11;
    }
    const std::string value = home;
    if (value.empty()) {
        logger.writeLine(
            "ERROR: TARVEX_HOME is empty. It must be provided to specify the path to package "
            "HOME, e.g., C:\\tarvex\\{VERSION}.");
        logger.writeLine("     :  Please reinstall the package.");
        return -11;
    }
    const std::string libraryDirectory = value + kPluginSubdirectory;
    if (platform::isDirectory(libraryDirectory) || !platform::getEnv("DIZUVI_HOME").empty()) {
        setPluginSearchDirectory(value);
        return 0;
    }
    std::fprintf(stdout, "ERROR: Failed to load TARVEX DLL from: %s\n", libraryDirectory.c_str());
    std::fflush(stdout);
    return -12;
}

std::string stripQuotes(const std::string& text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"')
        return text.size() == 1 ? std::string() : text.substr(1, text.size() - 2);
    return text;
}

}  // namespace Tarvo

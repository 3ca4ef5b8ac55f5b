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

namespace {

// The check's lines go to standard error: they come before the host can direct the model's
// log, and the host's standard output is its own. The last line says what follows from it.
TvxResult reportHome(TvxResult code, const std::string& text, bool forCopy) {
    std::fputs(text.c_str(), stderr);
    std::fputs(forCopy ? "     : No copy is made.\n"
                       : "     : The model is usable; plug-ins are looked for only in LIBMILP_PATH and "
                         "TARVEX_CUSTOMIZER_PATH.\n",
               stderr);
    std::fflush(stderr);
    return code;
}

}  // namespace

TvxResult checkHomeDirectory(bool forCopy) {
    const char* home = std::getenv("TARVEX_HOME");
    if (!home)
        return reportHome(-11,
                          "ERROR: TARVEX_HOME is not defined.\n     : It must name the installation directory, the "
                          "folder that holds linux64-x86/lib/.\n",
                          forCopy);
    const std::string value = home;
    if (value.empty())
        return reportHome(-11,
                          "ERROR: TARVEX_HOME is empty. It must be provided to specify the path to package HOME, "
                          "e.g., /usr/local/lib/tarvex.\n",
                          forCopy);
    const std::string libraryDirectory = value + kPluginSubdirectory;
    if (platform::isDirectory(libraryDirectory) || !platform::getEnv("DIZUVI_HOME").empty()) {
        setPluginSearchDirectory(value);
        return 0;
    }
    return reportHome(-12,
                      "ERROR: TARVEX_HOME holds no plug-in directory: " + libraryDirectory +
                          "\n     : It must name the installation directory, the folder that holds "
                          "linux64-x86/lib/.\n",
                      forCopy);
}

std::string stripQuotes(const std::string& text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"')
        return text.size() == 1 ? std::string() : text.substr(1, text.size() - 2);
    return text;
}

}  // namespace Tarvo

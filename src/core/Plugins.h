#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tarvo {

// One (name, value) item of the customizer plug-in; names arrive scrambled.
using CustomizerItem = std::pair<std::string, std::string>;

// The customizer object, created and destroyed only by its library's two entries.
class ParamLoader {
public:
    virtual ~ParamLoader() = default;
    // Appends the items in the customizer's order.
    virtual void appendItems(std::vector<CustomizerItem>& items) = 0;
};

// The solver object of the mixed-integer plug-in; its operations belong to the solve driver.
class MilpPluginSolver;

// Entry points every plug-in library exports.
using PluginCreateFn = void* (*)();
using PluginDestroyFn = void (*)(void*);

inline constexpr char kCustomizerCreateEntry[] = "allocateParamLoader";
inline constexpr char kCustomizerDestroyEntry[] = "deleteParamLoader";
inline constexpr char kMilpCreateEntry[] = "allocateMilpTarvex";
inline constexpr char kMilpDestroyEntry[] = "deleteMilpTarvex";

// Subdirectory of TARVEX_HOME that holds the plug-in libraries.
inline constexpr char kPluginSubdirectory[] = "/linux64-x86/lib/";

// Loads (once per process, with one second attempt from another directory) the customizer or
// the mixed-integer plug-in and creates an object; empty when no library could be used.
// A negative major version selects the unversioned file name.
std::shared_ptr<ParamLoader> loadCustomizerDll(int major, int minor, int patch, const std::string& directory);
std::shared_ptr<MilpPluginSolver> loadMilpLibrary(int major, int minor, int patch, const std::string& directory);

// Process-wide directory in which a plug-in given without a directory is looked for (set
// by the installation check when a model is created); empty when none is set.
void setPluginSearchDirectory(const std::string& directory);
std::string pluginSearchDirectory();

// Full path of the library that serves the plug-in kind, or empty when none loaded.
std::string loadedCustomizerPath();
std::string loadedMilpPath();

// Only absolute directories are searched; an empty or relative one yields no library.
// File name a load call tries: directory (with "/" added), base name, optional version, ".so".
std::string pluginFileName(const char* baseName, int major, int minor, int patch, const std::string& directory);

// Reverses the keyed scramble of customizer item names. The key is a setting
// (TARVEX_CUSTOMIZER_KEY) whose default is the built-in one.
std::string unscrambleItemName(const std::string& scrambled);
std::string scrambleItemName(const std::string& plain);

}  // namespace Tarvo

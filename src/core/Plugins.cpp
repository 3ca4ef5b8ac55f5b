#include "core/Plugins.h"

#include <cstdio>
#include <mutex>

#include "core/platform/Platform.h"

namespace Tarvo {
namespace {

// A loaded plug-in library with both entries, or nothing at all.
struct PluginLibrary {
    platform::DynamicLibrary module;
    std::string path;
    PluginCreateFn create = nullptr;
    PluginDestroyFn destroy = nullptr;
    bool loaded() const { return module.isOpen() && create && destroy; }
};

// Per plug-in kind: the current path, two records filled at most once, the remembered directory.
// Solves on several threads load at once: `mutex` guards the paths and the records.
struct PluginKind {
    PluginKind(const char* base, const char* createName, const char* destroyName)
        : baseName(base), createEntry(createName), destroyEntry(destroyName) {}
    const char* baseName;
    const char* createEntry;
    const char* destroyEntry;
    std::string currentPath;
    std::string rememberedDirectory;
    std::once_flag firstOnce, secondOnce;
    PluginLibrary first, second;
    std::mutex mutex;

    // Only full paths below an absolute directory are opened: a bare or relative name would
    // let the loader's search rules pick up whatever library lies in its default places.
    void open(PluginLibrary& record) {
        std::string path = currentPath;
        if (!path.empty() && path.find('/') == std::string::npos) {
            std::string directory = pluginSearchDirectory();
            if (!directory.empty()) path = directory + (directory.back() == '/' ? "" : "/") + path;
        }
        if (path.empty() || path[0] != '/') return;
        if (!record.module.open(path)) return;
        record.create = reinterpret_cast<PluginCreateFn>(record.module.symbol(createEntry));
        record.destroy = reinterpret_cast<PluginDestroyFn>(record.module.symbol(destroyEntry));
        if (!record.create || !record.destroy) {
            record.module.close();
            record.create = nullptr;
            record.destroy = nullptr;
            return;
        }
        record.path = path;
    }
};

// Libraries stay loaded until the process ends, so the state is never destroyed.
PluginKind& customizerKind() {
    static PluginKind* kind = new PluginKind("tarvexcustomizer", kCustomizerCreateEntry, kCustomizerDestroyEntry);
    return *kind;
}

PluginKind& milpKind() {
    static PluginKind* kind = new PluginKind("tarvexmilp", kMilpCreateEntry, kMilpDestroyEntry);
    return *kind;
}

std::string withSlash(const std::string& directory) {
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\') return directory;
    return directory + "/";
}

template <typename Object>
std::shared_ptr<Object> createFrom(const PluginLibrary& record) {
    void* object = record.create();
    if (!object) return nullptr;
    PluginDestroyFn destroy = record.destroy;
    return std::shared_ptr<Object>(static_cast<Object*>(object), [destroy](Object* p) { destroy(p); });
}

template <typename Object>
std::shared_ptr<Object> load(PluginKind& kind, int major, int minor, int patch, const std::string& directory) {
    const std::lock_guard<std::mutex> lock(kind.mutex);
    const std::string dir = withSlash(directory);
    kind.currentPath = pluginFileName(kind.baseName, major, minor, patch, directory);
    std::call_once(kind.firstOnce, [&] { kind.open(kind.first); });
    if (kind.first.loaded()) return createFrom<Object>(kind.first);
    if (kind.rememberedDirectory.empty()) {
        kind.rememberedDirectory = dir;
        return nullptr;
    }
    if (dir == kind.rememberedDirectory) return nullptr;
    std::call_once(kind.secondOnce, [&] { kind.open(kind.second); });
    if (kind.second.loaded()) return createFrom<Object>(kind.second);
    return nullptr;
}

constexpr char kScrambleAlphabet[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
constexpr int kScrambleSize = sizeof(kScrambleAlphabet) - 1;

std::string scrambleKey() {
    std::string key = platform::getEnv("TARVEX_CUSTOMIZER_KEY");
    return key.empty() ? std::string("Tarvo/0.25") : key;
}

int alphabetIndex(char ch) {
    for (int i = 0; i < kScrambleSize; ++i)
        if (kScrambleAlphabet[i] == ch) return i;
    return -1;
}

// Shifts each printable character by the key character at its position; others pass through.
std::string shiftName(const std::string& text, int direction) {
    const std::string key = scrambleKey();
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const int c = alphabetIndex(out[i]);
        const int k = alphabetIndex(key[i % key.size()]);
        if (c < 0 || k < 0) continue;
        out[i] = kScrambleAlphabet[((c + direction * k) % kScrambleSize + kScrambleSize) % kScrambleSize];
    }
    return out;
}

}  // namespace

namespace {
std::mutex searchDirectoryMutex;
std::string& searchDirectory() {
    static std::string* directory = new std::string();  // lives to exit
    return *directory;
}
}  // namespace

void setPluginSearchDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(searchDirectoryMutex);
    searchDirectory() = directory;
}

std::string pluginSearchDirectory() {
    std::lock_guard<std::mutex> lock(searchDirectoryMutex);
    return searchDirectory();
}

std::string pluginFileName(const char* baseName, int major, int minor, int patch, const std::string& directory) {
    char name[1024];
    const std::string dir = withSlash(directory);
    if (major < 0)
        std::snprintf(name, sizeof name, "%slib%s.so", dir.c_str(), baseName);
    else
        std::snprintf(name, sizeof name, "%slib%s_%d_%d_%d.so", dir.c_str(), baseName, major, minor, patch);
    return name;
}

std::shared_ptr<ParamLoader> loadCustomizerDll(int major, int minor, int patch, const std::string& directory) {
    return load<ParamLoader>(customizerKind(), major, minor, patch, directory);
}

std::shared_ptr<MilpPluginSolver> loadMilpLibrary(int major, int minor, int patch, const std::string& directory) {
    return load<MilpPluginSolver>(milpKind(), major, minor, patch, directory);
}

std::string loadedCustomizerPath() {
    PluginKind& kind = customizerKind();
    const std::lock_guard<std::mutex> lock(kind.mutex);
    return kind.first.loaded() ? kind.first.path : kind.second.loaded() ? kind.second.path : std::string();
}

std::string loadedMilpPath() {
    PluginKind& kind = milpKind();
    const std::lock_guard<std::mutex> lock(kind.mutex);
    return kind.first.loaded() ? kind.first.path : kind.second.loaded() ? kind.second.path : std::string();
}

std::string unscrambleItemName(const std::string& scrambled) { return shiftName(scrambled, -1); }
std::string scrambleItemName(const std::string& plain) { return shiftName(plain, +1); }

}  // namespace Tarvo

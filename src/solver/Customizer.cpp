#include "solver/Customizer.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "api/Environment.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/platform/Platform.h"

namespace Tarvo {
namespace {

// Published names never take these; definitions without a published name carry the
// placeholder and are reached by key only.
constexpr char kPlaceholderName[] = "CorvanthCloud";

template <typename Setter>
bool trySet(Setter&& setter) {
    try {
        setter();
        return true;
    } catch (const ArgumentException&) {
        return false;
    }
}

bool applyItem(const std::string& name, const std::string& text, ParameterTable& table) {
    if (name.empty() || name == kPlaceholderName) return false;
    int integer = 0;
    if (parseTruncatedInteger(text, integer) && trySet([&] { table.setIntByName(name, integer); }))
        return true;
    double real = 0.0;
    if (parseFiniteNumber(text, real) && trySet([&] { table.setDoubleByName(name, real); }))
        return true;
    return trySet([&] { table.setStringByName(name, text); });
}

// The library's path is reported once, by the first run that finds it loaded.
std::atomic<bool> pathReported{false};

}  // namespace

bool parseFiniteNumber(const std::string& text, double& value) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    const size_t end = text.find_last_not_of(" \t\r\n") + 1;
    if (text[begin] == '+') ++begin;
    double parsed = 0.0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parseTruncatedInteger(const std::string& text, int& value) {
    double parsed = 0.0;
    if (!parseFiniteNumber(text, parsed)) return false;
    parsed = std::trunc(parsed);
    if (parsed < double(INT32_MIN) || parsed > double(INT32_MAX)) return false;
    value = int(parsed);
    return true;
}

CustomizerOutcome applyCustomizerItems(const std::vector<CustomizerItem>& items, ParameterTable& table) {
    CustomizerOutcome outcome;
    for (const CustomizerItem& item : items) {
        const std::string name = stripQuotes(unscrambleItemName(item.first));
        // Version numbers are read whole, like integer items; a text that is no number
        // leaves the version undelivered (-1).
        if (name == "MAJOR_VERSION") {
            parseTruncatedInteger(item.second, outcome.majorVersion);
        } else if (name == "MINOR_VERSION") {
            parseTruncatedInteger(item.second, outcome.minorVersion);
        } else if (!applyItem(name, item.second, table)) {
            ++outcome.unknownItems;
        }
    }
    return outcome;
}

void loadCustomizer(SolverLogger& logger, ParameterTable& table) {
    const std::string home = platform::getEnv("TARVEX_HOME");
    const std::string customizerPath = platform::getEnv("TARVEX_CUSTOMIZER_PATH");
    if (home.empty() && customizerPath.empty()) return;

    const std::string directory = home.empty() ? customizerPath : home + kPluginSubdirectory;
    std::shared_ptr<ParamLoader> loader = loadCustomizerDll(-1, 25, 1, directory);
    if (!loader && !home.empty() && !customizerPath.empty())
        loader = loadCustomizerDll(-1, 25, 1, customizerPath);
    if (!loader) return;

    if (!pathReported.exchange(true)) logger.writeLine("Customizer loaded from " + loadedCustomizerPath());
    logger.writeLine("Customizer started.");
    const int64_t start = platform::tickCount();

    std::vector<CustomizerItem> items;
    loader->appendItems(items);
    const CustomizerOutcome outcome = applyCustomizerItems(items, table);

    std::ostringstream line;
    line.imbue(std::locale::classic());
    line.setf(std::ios::fixed, std::ios::floatfield);
    line.precision(3);
    line << "Customizer terminated. Time : " << platform::secondsSince(start) << 's';
    logger.writeLine(line.str());

    if (outcome.unknownItems > 0) {
        logger.writeLine("[WARN ] [" + std::to_string(outcome.unknownItems) + "] unknown items were detected.");
        logger.writeLine("[WARN ] The customizer was created for Tarvex Version " +
                         std::to_string(outcome.majorVersion) + "." + std::to_string(outcome.minorVersion) +
                         ".x. Current Tarvex Verion is 0.25.1.");
    }
    logger.writeLine("");
}

}  // namespace Tarvo

#include "sparse/core/Options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdlib.h>

#include "sparse/core/SparseDetail.h"

namespace Tarvo::quarn {

namespace {

// The value text of "-name=value" for this name, or null when the argument is not of that form.
const char* valueText(const char* argument, const char* name) {
    if (!argument || argument[0] != '-') return nullptr;
    const size_t length = std::strlen(name);
    if (std::strncmp(argument + 1, name, length) != 0 || argument[1 + length] != '=') return nullptr;
    return argument + length + 2;
}

// Prints the range error and hands its text to the caller.
bool rangeError(const char* text, const char* name, bool tooLarge, std::string* error) {
    const std::string message = std::string("ERROR! value <") + text + "> is too " +
                                (tooLarge ? "large" : "small") + " for option \"" + name + "\".\n";
    std::fputs(message.c_str(), stderr);
    if (error) *error = message;
    return false;
}

void printDescription(const Option& option, bool verbose) {
    if (verbose) std::fprintf(stderr, "\n        %s\n\n", option.description);
}

}  // namespace

std::vector<Option*>& optionRegistry() {
    static std::vector<Option*> registry;
    return registry;
}

Option::Option(const char* name_, const char* description_, const char* category_, const char* typeName_)
    : name(name_), description(description_), category(category_), typeName(typeName_) {
    for (Option* other : optionRegistry()) {
        if (std::strcmp(other->category, category) == 0 && std::strcmp(other->name, name) == 0) {
            name = other->name;
            description = other->description;
            category = other->category;
            typeName = other->typeName;
            return;
        }
    }
    optionRegistry().push_back(this);
}

Option::~Option() {
    // An option that goes away before the process ends leaves the registry with it.
    auto& registry = optionRegistry();
    registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
}

BoolOption::BoolOption(const char* name_, const char* description_, const char* category_, bool value_)
    : Option(name_, description_, category_, "<bool>"), value(value_) {}

bool BoolOption::parse(const char* argument, std::string*) {
    if (!argument || argument[0] != '-') return false;
    const char* rest = argument + 1;
    const bool negated = std::strncmp(rest, "no-", 3) == 0;
    if (negated) rest += 3;
    if (std::strcmp(rest, name) != 0) return false;
    value = !negated;
    return true;
}

void BoolOption::help(bool verbose) const {
    std::fprintf(stderr, "  -%s, -no-%s", name, name);
    const int blanks = 32 - 2 * int(std::strlen(name));
    for (int i = 0; i < blanks; ++i) std::fputc(' ', stderr);
    std::fprintf(stderr, " (default: %s)\n", value ? "on" : "off");
    printDescription(*this, verbose);
}

IntOption::IntOption(const char* name_, const char* description_, const char* category_, int32_t value_,
                     int32_t begin, int32_t end)
    : Option(name_, description_, category_, "<int32>"), rangeBegin(begin), rangeEnd(end), value(value_) {}

bool IntOption::parse(const char* argument, std::string* error) {
    const char* text = valueText(argument, name);
    if (!text) return false;
    const long long parsed = std::strtoll(text, nullptr, 10);
    if (parsed > rangeEnd) return rangeError(text, name, true, error);
    if (parsed < rangeBegin) return rangeError(text, name, false, error);
    value = int32_t(parsed);
    return true;
}

void IntOption::help(bool verbose) const {
    std::fprintf(stderr, "  -%-12s = %-8s [", name, typeName);
    if (rangeBegin == std::numeric_limits<int32_t>::min())
        std::fputs("imin", stderr);
    else
        std::fprintf(stderr, "%4d", rangeBegin);
    std::fputs(" .. ", stderr);
    if (rangeEnd == std::numeric_limits<int32_t>::max())
        std::fputs("imax", stderr);
    else
        std::fprintf(stderr, "%4d", rangeEnd);
    std::fprintf(stderr, "] (default: %d)\n", value);
    printDescription(*this, verbose);
}

DoubleOption::DoubleOption(const char* name_, const char* description_, const char* category_, double value_,
                           double begin, bool beginIn, double end, bool endIn)
    : Option(name_, description_, category_, "<double>"),
      rangeBegin(begin), rangeEnd(end), beginInclusive(beginIn), endInclusive(endIn), value(value_) {}

bool DoubleOption::parse(const char* argument, std::string* error) {
    const char* text = valueText(argument, name);
    if (!text) return false;
    const double parsed = strtod_l(text, nullptr, detail::classicLocale());
    if (parsed > rangeEnd || (parsed == rangeEnd && !endInclusive)) return rangeError(text, name, true, error);
    if (parsed < rangeBegin || (parsed == rangeBegin && !beginInclusive)) return rangeError(text, name, false, error);
    value = parsed;
    return true;
}

void DoubleOption::help(bool verbose) const {
    detail::ScopedClassicLocale classic;
    std::fprintf(stderr, "  -%-12s = %-8s %c%4.2g .. %4.2g%c (default: %g)\n", name, typeName,
                 beginInclusive ? '[' : '(', rangeBegin, rangeEnd, endInclusive ? ']' : ')', value);
    printDescription(*this, verbose);
}

// The twelve FACTOR options, in registration order.
namespace factorOptions {
DoubleOption initDetectBeta("init_detect_beta",
                            "Initial value of modify coefficient matrix for modify matrix beta*I", "FACTOR",
                            0.0, 0.0, true, 100.0, true);
DoubleOption invGrowthFactor("inv_growth_factor",
                             "The threshold value of inverse growth factor to decrease modify coefficient beta",
                             "FACTOR", 1e-4, 0.0, true, 1.0, true);
DoubleOption mu("mu", "Beta increase rate", "FACTOR", 2.5, 1.0, false, 100.0, true);
DoubleOption nu("nu", "Beta decrease rate", "FACTOR", 0.6, 0.0, true, 1.0, false);
DoubleOption epsilon("epsilon", "Beta increase value", "FACTOR", 1e-11, 0.0, true, 1.0, true);
IntOption maxQuasiCol("max_quasi_col", "Max col of supernode in quasi_definite case", "FACTOR", 512, 8, 1048576);
IntOption maxDefiniteCol("max_definite_col", "Max col of supernode in definite case", "FACTOR", 8192, 8, 1048576);
BoolOption splitSuper("split_super", "Whether use split supernode", "FACTOR", true);
DoubleOption quasiSplitBar("quasi_split_bar",
                           "Split supernode into two block, one positive definite and another negative definite",
                           "FACTOR", 1.0, 0.1, true, 10.0, true);
DoubleOption quasiExternChol("quasi_extern_chol",
                             "The threshold of using extern cholesky factor in quasi-definite case", "FACTOR",
                             1.2, 0.1, true, 10.0, true);
DoubleOption paddingDiagValue("padding_diag_value", "Fill value when diag  value is ill", "FACTOR", 1e128,
                              1e100, true, 1e300, true);
BoolOption saveMatrix("save_matrix", "Save matrix to COO format", "FACTOR", false);
}  // namespace factorOptions

}  // namespace Tarvo::quarn

#pragma once
// Applies the items of the customizer plug-in to the parameter table of a run.
#include <string>
#include <vector>

#include "core/Plugins.h"

namespace Tarvo {

class ParameterTable;
class SolverLogger;

struct CustomizerOutcome {
    int unknownItems = 0;
    int majorVersion = -1;  // "MAJOR_VERSION", -1 when not delivered
    int minorVersion = -1;  // "MINOR_VERSION", -1 when not delivered
};

// Applies the items, in order, to the table: each (unscrambled, unquoted) name is tried as an
// integer, a real and a string parameter, the first setter that accepts the value wins.
// Items that set nothing are counted as unknown; so are items with an empty or placeholder
// name, which would otherwise reach definitions that have no published name. The scramble
// of the names only keeps them from being read at a glance and protects nothing: what
// guards the table is that only named definitions are reached and every value is checked
// against its range.
CustomizerOutcome applyCustomizerItems(const std::vector<CustomizerItem>& items, ParameterTable& table);

// Finds the customizer library through TARVEX_HOME and TARVEX_CUSTOMIZER_PATH, applies its
// items to the table and reports on the logger. Without either variable, or without a
// library, nothing happens and nothing is logged.
void loadCustomizer(SolverLogger& logger, ParameterTable& table);

// The text as a number when the whole of it (blanks around aside) is a finite decimal
// number; false otherwise. Independent of the locale.
bool parseFiniteNumber(const std::string& text, double& value);
// The text as an integer: a finite number whose truncation fits into 32 bits ("2.7" gives
// 2, "1e9" gives 1000000000).
bool parseTruncatedInteger(const std::string& text, int& value);

}  // namespace Tarvo

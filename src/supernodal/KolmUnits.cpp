#include "supernodal/KolmUnits.h"

#include <cstdio>

namespace Tarvo::Kolm {

void writeUnitLine(int unit, const std::string& line) {
    if (unit <= 0) return;
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string fixedWidthInteger(long long value, int width) {
    std::string digits = std::to_string(value);
    if (int(digits.size()) > width) return std::string(size_t(width), '*');
    return std::string(size_t(width) - digits.size(), ' ') + digits;
}

}  // namespace Tarvo::Kolm

#include "supernodal/KolmUnits.h"

#include <cstdio>

namespace Tarvo::Kolm {

void writeUnitLine(int unit, const std::string& line) {
    if (unit <= 0) return;
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace Tarvo::Kolm

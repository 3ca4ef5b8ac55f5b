#pragma once
// Output units of the Kolm solver: its option records name message destinations by unit
// number. Unit 6 (and any other positive unit) is standard output; a unit of 0 or below
// writes nothing.
#include <string>

namespace Tarvo::Kolm {

// Writes `line` and a newline to the unit, as one write.
void writeUnitLine(int unit, const std::string& line);

}  // namespace Tarvo::Kolm

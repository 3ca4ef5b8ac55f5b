#pragma once
// Output units of the Kolm solver: its option records name message destinations by unit
// number. Unit 6 (and any other positive unit) is standard output; a unit of 0 or below
// writes nothing.
#include <string>

namespace Tarvo::Kolm {

// Writes `line` and a newline to the unit, as one write.
void writeUnitLine(int unit, const std::string& line);

// The number right-aligned in a field of `width` characters; a number that does not fit
// fills the field with asterisks.
std::string fixedWidthInteger(long long value, int width);

}  // namespace Tarvo::Kolm

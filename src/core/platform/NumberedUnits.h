#pragma once
// Formatted output to numbered units, as the iterative solvers address their messages:
// unit 6 is standard output, unit 0 standard error, and any other unit is not connected (a
// write to it does nothing; nothing is ever written to a file named after a unit). Fixed
// fields follow the usual record edit rules: a number that does not fit its field fills the
// field with asterisks.
#include <string>

namespace Tarvo {

// 1 when a write to the unit reaches a stream.
bool unitConnected(int unit);
// Writes `line` and a newline to the unit as one write (nothing for an unconnected unit).
void writeUnitLine(int unit, const std::string& line);

// Iw: the integer right-aligned in `width` columns.
std::string formatInteger(long long value, int width);
// Ew.d: the exponent form 0.ddE+xx right-aligned in `width` columns (1e-5 as E8.2 is
// "0.10E-04"); the leading 0 is dropped when the field is one short, exponents beyond two
// digits are written as +xxx without the E, infinities and non-numbers as "Inf"/"NaN".
std::string formatExponent(double value, int width, int digits);
// Aw: the text right-aligned in `width` columns, cut to its first `width` characters.
std::string formatText(const std::string& text, int width);

}  // namespace Tarvo

#pragma once
// Formatted output to numbered units, as the iterative solvers address their messages:
// unit 6 is standard output, unit 0 standard error, and any other unit is not connected (a
// write to it does nothing) until a caller connects it to a file it names. Fixed fields
// follow the usual record edit rules: a number that does not fit its field fills the field
// with asterisks.
#include <string>

namespace Tarvo {

// 1 when a write to the unit reaches a stream.
bool unitConnected(int unit);
// Writes `line` and a newline to the unit as one write (nothing for an unconnected unit).
void writeUnitLine(int unit, const std::string& line);

// Connects `unit` (not 0, 5 or 6) to the file `path`, created or emptied, never through a
// symbolic link, readable by its owner only; a unit already connected is closed first.
// Returns 0 or the errno of the failed open.
int connectUnitToFile(int unit, const std::string& path);
// Closes a unit connected by connectUnitToFile (nothing for the standard units).
void disconnectUnit(int unit);

// Iw: the integer right-aligned in `width` columns.
std::string formatInteger(long long value, int width);
// Ew.d: the exponent form 0.ddE+xx right-aligned in `width` columns (1e-5 as E8.2 is
// "0.10E-04"); the leading 0 is dropped when the field is one short, exponents beyond two
// digits are written as +xxx without the E, infinities and non-numbers as "Inf"/"NaN".
std::string formatExponent(double value, int width, int digits);
// ESw.d: scientific form d.ddE+xx (one nonzero digit before the point), right-aligned in
// `width` columns; three-digit exponents as +xxx without the E.
std::string formatScientific(double value, int width, int digits);
// Lw: T or F right-aligned in `width` columns.
std::string formatLogical(bool value, int width);
// Aw: the text right-aligned in `width` columns, cut to its first `width` characters.
std::string formatText(const std::string& text, int width);

}  // namespace Tarvo

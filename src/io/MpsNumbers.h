#pragma once
// Number text of MPS files, in both directions. Conversions are locale-free: the decimal point
// is always ".", whatever locale the process or the calling thread has set.
#include <string>

namespace Tarvo {

// Reads one number token [begin, end) in the decimal form (optional sign, optional blanks after
// it, digits, "." with at most 23 decimals, exponent), correctly rounded. A magnitude beyond the
// largest finite double gives that double (and sets *outOfRange when given), one below the
// smallest gives zero (and sets *belowRange when given: the text is not zero). False when the
// text is not such a number.
bool parseMpsDecimal(const char* begin, const char* end, double& value, bool* outOfRange = nullptr,
                     bool* belowRange = nullptr);

// Reads the 12-character IEEE form (four groups of three characters, 16 bits each).
bool parseMpsIeee(const char* begin, const char* end, double& value);

// Writes the 12-character IEEE form of value into out[0..11] (no terminator).
void encodeMpsIeee(double value, char* out);

// Text of a value in an MPS line. section: 0 COLUMNS and the quadratic and indicator sections,
// 1 RHS and RANGES, 2 BOUNDS and SOS; form: 0 twelve characters, 1 full precision, 2 IEEE.
std::string formatMpsValue(int section, int form, double value);

// Appends formatMpsValue's text to out without building a temporary string.
void appendMpsValue(std::string& out, int section, int form, double value);

}  // namespace Tarvo

#include "io/MpsNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/ModelStore.h"

namespace Tarvo {

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 6-bit digit alphabet of the IEEE form.
constexpr char kIeeeAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ*+";

inline int ieeeDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 36;
    if (c == '*') return 62;
    if (c == '+') return 63;
    return -1;
}

// printf-style conversions through to_chars (which formats as printf does in the "C" locale).
int toGeneral(char* buffer, double value, int precision) {
    auto result = std::to_chars(buffer, buffer + 64, value, std::chars_format::general, precision);
    return static_cast<int>(result.ptr - buffer);
}

int toFixed(char* buffer, double value, int precision) {
    auto result = std::to_chars(buffer, buffer + 400, value, std::chars_format::fixed, precision);
    return static_cast<int>(result.ptr - buffer);
}

// Right-aligns text[0..length) to width with blanks in front (as "%<width>..." does).
int rightAlign(char* text, int length, int width) {
    if (length >= width) return length;
    const int shift = width - length;
    std::memmove(text + shift, text, static_cast<size_t>(length));
    std::memset(text, ' ', static_cast<size_t>(shift));
    return width;
}

// The 12-character form before padding; returns the length written into text.
int twelveCharacterText(char* text, double value) {
    if (std::fabs(value) < 1e-20) {
        std::memcpy(text, "0.0", 3);
        return 3;
    }
    const bool negative = value < 0;
    const int p = static_cast<int>(std::log10(negative ? -value : value));
    const bool fixed = negative ? (p >= -3 && p <= 6) : (p >= -3 && p <= 8);
    int length;
    if (fixed) {
        const int decimals = negative ? std::min(8 - p, 9) : std::min(10 - p, 10);
        length = rightAlign(text, toFixed(text, value, decimals), 12);
        // Trailing zeros within the first 12 characters become blanks (the text is cut to 12).
        int last = std::min(length, 12);
        length = last;
        while (last > 0 && text[last - 1] == '0') text[--last] = ' ';
        return length;
    }
    length = rightAlign(text, toGeneral(text, value, negative ? 6 : 7), 13);
    char* exponent = static_cast<char*>(std::memchr(text, 'e', static_cast<size_t>(length)));
    if (exponent) {
        char* digits = exponent + 1;
        if (*digits == '+' || *digits == '-') ++digits;
        char* firstNonZero = digits;
        const char* end = text + length;
        while (firstNonZero < end - 1 && *firstNonZero == '0') ++firstNonZero;
        if (firstNonZero > digits) {
            std::memmove(digits, firstNonZero, static_cast<size_t>(end - firstNonZero));
            length -= static_cast<int>(firstNonZero - digits);
        } else if (text[0] == ' ') {
            std::memmove(text, text + 1, static_cast<size_t>(length - 1));
            --length;
        } else if (exponent > text) {
            std::memmove(exponent - 1, exponent, static_cast<size_t>(end - exponent));
            --length;
        }
    } else if (length == 13) {
        std::memmove(text, text + 1, 12);
        length = 12;
    }
    return length;
}

// The twelve-character text loses digits that a value may need (".33333333333" has 11
// significant digits, "0.3333333333" only 10). When the text does not give the value back but
// its shortest exact text fits in twelve characters (leading zero and exponent zeros dropped),
// that text is used instead.
int exactTwelveCharacterText(char* text, int length, double value) {
    double back;
    bool beyond = false;  // a text beyond the largest double would be refused as a matrix value
    if (parseMpsDecimal(text, text + length, back, &beyond) && back == value && !beyond) return length;
    char shortest[64];
    char* end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    char* p = shortest;
    if (*p == '-') ++p;
    if (p[0] == '0' && p[1] == '.') {
        std::memmove(p, p + 1, static_cast<size_t>(end - p - 1));
        --end;
    }
    if (char* e = static_cast<char*>(std::memchr(shortest, 'e', static_cast<size_t>(end - shortest)))) {
        char* digits = e + 1;
        if (*digits == '+' || *digits == '-') ++digits;
        char* first = digits;
        while (first < end - 1 && *first == '0') ++first;
        std::memmove(digits, first, static_cast<size_t>(end - first));
        end -= first - digits;
    }
    const int shortLength = static_cast<int>(end - shortest);
    if (shortLength > 12) return length;
    std::memcpy(text, shortest, static_cast<size_t>(shortLength));
    return shortLength;
}

}  // namespace

bool parseMpsDecimal(const char* begin, const char* end, double& value, bool* outOfRange, bool* belowRange) {
    // A signed whole number of at most 15 digits, as most values of a file are, is exact in a
    // double: taken at once (the general path below gives the same value).
    {
        const char* q = begin;
        const bool negative = q < end && *q == '-';
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (end > q && end - q <= 15) {
            uint64_t whole = 0;
            const char* r = q;
            while (r < end && isDigit(*r)) whole = whole * 10 + uint64_t(*r++ - '0');
            if (r == end) {
                value = negative ? -double(whole) : double(whole);
                return true;
            }
        }
    }
    const char* p = begin;
    while (p < end && isBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        while (p < end && isBlank(*p)) ++p;
    }
    const char* numberStart = p;
    double integerPart = 0.0;
    int digits = 0;
    bool nonZero = false;
    // The digits as one whole number while it has at most 19 of them (leading zeros aside).
    uint64_t mantissa = 0;
    int mantissaDigits = 0;
    const auto take = [&](char c) {
        if (mantissaDigits > 0 || c != '0') {
            ++mantissaDigits;
            if (mantissaDigits <= 19) mantissa = mantissa * 10 + uint64_t(c - '0');
        }
    };
    while (p < end && isDigit(*p)) {
        integerPart = integerPart * 10.0 + (*p - '0');
        if (integerPart >= 1e30) return false;
        nonZero |= *p != '0';
        take(*p);
        ++digits;
        ++p;
    }
    const int integerDigits = digits;
    int decimals = 0;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            if (++decimals > 23) return false;
            nonZero |= *p != '0';
            take(*p);
            ++p;
        }
        digits += decimals;
    }
    if (digits == 0) return false;
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p >= end || !isDigit(*p)) return false;
        while (p < end && isDigit(*p)) {
            if (exponent < 1000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (p < end && !isBlank(*p)) return false;
    // Powers of ten that a double holds exactly.
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int scale = exponent - decimals;
    double magnitude;
    if (!nonZero) {
        magnitude = 0.0;
    } else if (mantissaDigits <= 19 && mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
        // An exact whole number times or over an exact power of ten: one correctly rounded
        // operation gives the value from_chars would.
        magnitude = scale >= 0 ? double(mantissa) * kExactPowers[scale] : double(mantissa) / kExactPowers[-scale];
    } else {
        auto result = std::from_chars(numberStart, p, magnitude, std::chars_format::general);
        const bool overflow = (result.ec == std::errc::result_out_of_range && integerDigits + exponent > 0) ||
                              (result.ec == std::errc() && std::isinf(magnitude));
        if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) return false;
        if (result.ptr != p) return false;
        if (overflow) {
            magnitude = kStoreInfinity;
            if (outOfRange) *outOfRange = true;
        } else if (result.ec == std::errc::result_out_of_range) {
            magnitude = 0.0;
            if (belowRange) *belowRange = true;
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool parseMpsIeee(const char* begin, const char* end, double& value) {
    while (begin < end && isBlank(*begin)) ++begin;
    if (end - begin != 12) return false;
    uint64_t bits = 0;
    for (int group = 0; group < 4; ++group) {
        const char* c = begin + 3 * group;
        const int d0 = ieeeDigit(c[0]), d1 = ieeeDigit(c[1]), d2 = ieeeDigit(c[2]);
        if (d0 < 0 || d1 < 0 || d2 < 0 || d2 > 15) return false;
        const uint64_t part = static_cast<uint64_t>(d0) | (static_cast<uint64_t>(d1) << 6) |
                              (static_cast<uint64_t>(d2) << 12);
        bits = (bits << 16) | part;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

void encodeMpsIeee(double value, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int group = 0; group < 4; ++group) {
        const unsigned part = static_cast<unsigned>((bits >> (48 - 16 * group)) & 0xFFFF);
        out[3 * group] = kIeeeAlphabet[part & 63];
        out[3 * group + 1] = kIeeeAlphabet[(part >> 6) & 63];
        out[3 * group + 2] = kIeeeAlphabet[(part >> 12) & 15];
    }
}

void appendMpsValue(std::string& out, int section, int form, double value) {
    char text[448];
    int length;
    if (form == 2) {
        encodeMpsIeee(value, text);
        out.append(text, 12);
        return;
    }
    // A bound line's value field stays empty only for a value that is no finite number (MI and
    // FR lines need none); a finite one is written however large, or it would read as 0.
    if (!std::isfinite(value)) {
        length = section == 2 ? 0 : rightAlign(text, toGeneral(text, value, 6), 12);
    } else if (!(std::fabs(value) < 1e40) && form == 0) {
        length = rightAlign(text, toGeneral(text, value, 6), 12);
        length = exactTwelveCharacterText(text, length, value);
    } else if (form == 1) {
        // Sixteen digits, or seventeen where sixteen do not give the value back: the reader
        // reads the file's values as they were.
        length = toGeneral(text, value, 16);
        double back;
        bool beyond = false;  // sixteen digits of the largest double lie beyond it
        if (!parseMpsDecimal(text, text + length, back, &beyond) || back != value || beyond)
            length = toGeneral(text, value, 17);
    } else {
        length = twelveCharacterText(text, value);
        if (std::fabs(value) >= 1e-20) length = exactTwelveCharacterText(text, length, value);
    }
    if (form == 0) {
        // Every text of this form is exactly 12 characters.
        if (length > 12) length = 12;
        while (length < 12) text[length++] = ' ';
    }
    out.append(text, static_cast<size_t>(length));
}

std::string formatMpsValue(int section, int form, double value) {
    std::string text;
    appendMpsValue(text, section, form, value);
    return text;
}

}  // namespace Tarvo

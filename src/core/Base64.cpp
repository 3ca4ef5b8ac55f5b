#include "core/Base64.h"

#include <limits>

#include "core/Exceptions.h"

namespace Tarvo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of every character: the standard alphabet, "-" and "." as 62, "," and "_" as 63, any
// other character 0.
struct SextetTable {
    uint8_t value[256] = {};
    constexpr SextetTable() {
        for (int k = 0; k < 64; ++k) value[uint8_t(kAlphabet[k])] = uint8_t(k);
        value[uint8_t('-')] = value[uint8_t('.')] = 62;
        value[uint8_t(',')] = value[uint8_t('_')] = 63;
    }
};
constexpr SextetTable kSextets;

inline uint8_t sextet(char ch) { return kSextets.value[uint8_t(ch)]; }

}  // namespace

std::string base64Encode(const uint8_t* data, size_t length) {
    if (length / 3 >= std::numeric_limits<size_t>::max() / 4 - 1) throw ArgumentException();
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (const size_t rest = length - i) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<uint8_t> base64Decode(const char* text, size_t length) {
    std::vector<uint8_t> out;
    if (!text || length == 0) return out;
    const bool partial = length % 4 != 0 || text[length - 1] == '=';
    const size_t groups = (length + 3) / 4;
    const size_t full = partial ? groups - 1 : groups;
    out.reserve(groups * 3);
    out.resize(full * 3);
    uint8_t* to = out.data();
    for (size_t g = 0; g < full; ++g, to += 3) {
        const char* p = text + 4 * g;
        const uint32_t v = (uint32_t(sextet(p[0])) << 18) | (uint32_t(sextet(p[1])) << 12) |
                           (uint32_t(sextet(p[2])) << 6) | sextet(p[3]);
        to[0] = uint8_t(v >> 16);
        to[1] = uint8_t(v >> 8);
        to[2] = uint8_t(v);
    }
    if (partial) {
        const size_t start = 4 * full;
        const size_t left = length - start;  // 1 to 4 characters
        auto at = [&](size_t k) -> char { return k < left ? text[start + k] : '\0'; };
        const uint32_t v = (uint32_t(sextet(at(0))) << 18) | (uint32_t(sextet(at(1))) << 12) |
                           (uint32_t(sextet(at(2))) << 6);
        out.push_back(uint8_t(v >> 16));
        if (left >= 3 && at(2) != '=') out.push_back(uint8_t(v >> 8));
    }
    return out;
}

}  // namespace Tarvo

#include "core/platform/NumberedUnits.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace Tarvo {
namespace {

// Units connected to files; process-wide as units are, guarded by one lock.
std::mutex gUnitsLock;
std::map<int, std::FILE*>& fileUnits() {
    static std::map<int, std::FILE*> units;
    return units;
}

std::FILE* unitStream(int unit) {
    if (unit == 6) return stdout;
    if (unit == 0) return stderr;
    std::lock_guard<std::mutex> lock(gUnitsLock);
    auto it = fileUnits().find(unit);
    return it == fileUnits().end() ? nullptr : it->second;
}

std::string padLeft(const std::string& s, int width) {
    if (int(s.size()) > width) return std::string(size_t(width > 0 ? width : 0), '*');
    return std::string(size_t(width) - s.size(), ' ') + s;
}

// E+xx, or +xxx for three digits; empty beyond three.
std::string exponentText(int exponent) {
    const int magnitude = std::abs(exponent);
    if (magnitude > 999) return "";
    char exp[8];
    if (magnitude <= 99)
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
    else
        std::snprintf(exp, sizeof exp, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
    return exp;
}

}  // namespace

bool unitConnected(int unit) { return unitStream(unit) != nullptr; }

void writeUnitLine(int unit, const std::string& line) {
    const std::string text = line + "\n";
    if (unit == 6 || unit == 0) {
        std::FILE* f = unitStream(unit);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
        return;
    }
    std::lock_guard<std::mutex> lock(gUnitsLock);
    auto it = fileUnits().find(unit);
    if (it == fileUnits().end()) return;
    std::fwrite(text.data(), 1, text.size(), it->second);
    std::fflush(it->second);
}

int connectUnitToFile(int unit, const std::string& path) {
    if (unit == 0 || unit == 5 || unit == 6) return EINVAL;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno ? errno : EIO;
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        const int err = errno ? errno : EIO;
        ::close(fd);
        return err;
    }
    std::lock_guard<std::mutex> lock(gUnitsLock);
    std::FILE*& slot = fileUnits()[unit];
    if (slot) std::fclose(slot);
    slot = f;
    return 0;
}

void disconnectUnit(int unit) {
    std::lock_guard<std::mutex> lock(gUnitsLock);
    auto it = fileUnits().find(unit);
    if (it == fileUnits().end()) return;
    std::fclose(it->second);
    fileUnits().erase(it);
}

std::string formatInteger(long long value, int width) { return padLeft(std::to_string(value), width); }

std::string formatExponent(double value, int width, int digits) {
    if (std::isnan(value)) return padLeft("NaN", width);
    if (std::isinf(value)) return padLeft(value < 0 ? "-Inf" : "Inf", width);
    if (digits < 1) digits = 1;
    std::string mantissa(size_t(digits), '0');
    int exponent = 0;
    if (value != 0.0) {
        // d.ddd...e+x with `digits` significant digits, then 0.dddd * 10^(x+1).
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(value));
        const std::string s(buf);
        const size_t e = s.find('e');
        mantissa = s.substr(0, 1) + (digits > 1 ? s.substr(2, size_t(digits - 1)) : "");
        exponent = std::atoi(s.c_str() + e + 1) + 1;
    }
    const std::string exp = exponentText(exponent);
    if (exp.empty()) return std::string(size_t(width), '*');
    const std::string sign = std::signbit(value) && value != 0.0 ? "-" : "";
    std::string body = sign + "0." + mantissa + exp;
    if (int(body.size()) == width + 1) body = sign + "." + mantissa + exp;
    return padLeft(body, width);
}

std::string formatScientific(double value, int width, int digits) {
    if (std::isnan(value)) return padLeft("NaN", width);
    if (std::isinf(value)) return padLeft(value < 0 ? "-Inf" : "Inf", width);
    if (digits < 0) digits = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits, std::fabs(value));
    const std::string s(buf);
    const size_t e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    const std::string exp = exponentText(exponent);
    if (exp.empty()) return std::string(size_t(width), '*');
    const std::string sign = std::signbit(value) && value != 0.0 ? "-" : "";
    return padLeft(sign + s.substr(0, e) + exp, width);
}

std::string formatLogical(bool value, int width) { return padLeft(value ? "T" : "F", width); }

std::string formatText(const std::string& text, int width) {
    if (int(text.size()) >= width) return text.substr(0, size_t(width));
    return std::string(size_t(width) - text.size(), ' ') + text;
}

}  // namespace Tarvo

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/Api.h"
#include "core/ResultCodes.h"
#include "tarvex.h"

namespace Tarvo {

namespace {
constexpr int kMajor = 0, kMinor = 25, kPatch = 1;
}

int buildYear(const char* date) { return std::atoi(date + 7); }

int buildMonth(const char* date) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, kMonths[m], 3) == 0) return m + 1;
    return 0;
}

std::string formatBuildDate(const char* date) {
    const int day = std::atoi(date + 4);
    char text[16];
    std::snprintf(text, sizeof text, "%d%02d%02d", buildYear(date), buildMonth(date), day);
    return text;
}

std::string makeBannerText() {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Tarvex Version %d.%d.%d (Build date: %s)\nCopyright (C) 2020-%d Tarvex developers.\n",
                  kMajor, kMinor, kPatch, formatBuildDate(__DATE__).c_str(), buildYear(__DATE__));
    return text;
}

void boundedCopy(const std::string& text, char* buffer, int length) {
    if (!buffer || length <= 0) return;
    const size_t cap = size_t(length);
    if (text.size() >= cap) {
        std::memcpy(buffer, text.data(), cap - 1);
        buffer[cap - 1] = '\0';
    } else {
        std::memcpy(buffer, text.data(), text.size());
        std::memset(buffer + text.size(), 0, cap - text.size());
    }
}

}  // namespace Tarvo

extern "C" {

TVX_API int Tvx_getVersion(void) { return Tarvo::kMajor * 10000 + Tarvo::kMinor * 100 + Tarvo::kPatch; }

TVX_API void Tvx_getBanner(char* buffer, int length) {
    Tarvo::boundedCopy(Tarvo::makeBannerText(), buffer, length);
}

TVX_API void Tvx_explainResult(Tvx_Mdl*, TvxResult code, char* buffer) {
    if (!buffer) return;
    std::strcpy(buffer, Tarvo::resultCodeText(code));
}

}  // extern "C"

// Values of the framework parameters: checked setters, counting getters, the clobber rule,
// usage reports and parameter streams.
#include <cctype>
#include <clocale>
#include <climits>
#include <cstdlib>
#include <locale.h>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/IndexSort.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {
namespace {

locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Formats under the "C" locale of this thread, whatever the host's locale.
template <class... Args>
std::string formatClassic(const char* format, Args... args) {
    const locale_t previous = uselocale(classicLocale());
    char buffer[64];
    formatBounded(buffer, sizeof buffer, format, args...);
    uselocale(previous);
    return buffer;
}

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The whole text must be the number, optionally followed by white space.
bool endsCleanly(const char* end) { return *end == '\0' || isBlank(static_cast<unsigned char>(*end)); }

// 'd' and 'D' are exponent letters as 'e'.
bool parseNumber(const std::string& text, double& out) {
    std::string copy = text;
    for (char& c : copy)
        if (c == 'd' || c == 'D') c = 'e';
    char* end = nullptr;
    out = strtod_l(copy.c_str(), &end, classicLocale());
    return endsCleanly(end);
}

bool parseInteger(const std::string& text, int32_t& out) {
    char* end = nullptr;
    const long value = strtol_l(text.c_str(), &end, 10, classicLocale());
    if (!endsCleanly(end) || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

void streamMessage(TvxMessenger* messenger, const char* format, const std::string& a = "",
                   const std::string& b = "") {
    if (messenger) messenger->printf(kMsgParam, 5, format, a.c_str(), b.c_str());
}

}  // namespace

void TvxParamsList::copyValues(const TvxParamsList& other) {
    values_ = other.values_;
    declarations_ = other.declarations_;
    messenger_ = other.messenger_;
}

const std::string& TvxParamsList::makeKey(const std::string& name) {
    keyBuffer_ = name;
    for (char& c : keyBuffer_) c = char(std::tolower(static_cast<unsigned char>(c)));
    return keyBuffer_;
}

int TvxParamsList::storeValue(const std::string& name, const std::string& text, int32_t allowClobber,
                              int32_t hidden) {
    const std::string& key = makeKey(name);
    const auto it = values_.find(key);
    if (it == values_.end() || it->second.allowClobber) {
        ParamValue& entry = values_[key];
        entry.value = text;
        entry.timesUsed = 0;
        entry.isSet = 1;
        entry.allowClobber = allowClobber;
        entry.hidden = hidden;
        return kParamOk;
    }
    ParamValue& kept = it->second;
    ++kept.timesUsed;
    if (messenger_) {
        const std::string warning = "WARNING: Tried to set param \"" + name + "\" to a value of \"" + text +
                                    "\",\n         but the previous value is set to disallow clobbering.\n" +
                                    "         The setting will remain as: \"" + name + " " + kept.value + "\"\n";
        messenger_->printf(kMsgParam, 1, "%s", warning.c_str());
    }
    return kParamOk;
}

int TvxParamsList::setStringUnchecked(const std::string& name, const std::string& value, int32_t allowClobber,
                                      int32_t hidden) {
    const TvxParam* param = declarations_ ? declarations_->findParam(name) : nullptr;
    if (!param) return kParamNotDeclared;
    if (param->getType() != kParamString) return kParamWrongType;
    return storeValue(name, value, allowClobber, hidden);
}

int TvxParamsList::setString(const std::string& name, const std::string& value, int32_t allowClobber,
                             int32_t hidden) {
    const TvxParam* param = declarations_ ? declarations_->findParam(name) : nullptr;
    if (!param) return kParamNotDeclared;
    if (param->getType() != kParamString) return kParamWrongType;
    if (!param->isValidString(value)) return kParamNotAdmitted;
    return storeValue(name, value, allowClobber, hidden);
}

int TvxParamsList::setBool(const std::string& name, int32_t flag, int32_t allowClobber, int32_t hidden) {
    return setString(name, flag ? "YES" : "NO", allowClobber, hidden);
}

int TvxParamsList::setNumber(const std::string& name, double value, int32_t allowClobber, int32_t hidden) {
    const TvxParam* param = declarations_ ? declarations_->findParam(name) : nullptr;
    if (!param) return kParamNotDeclared;
    if (param->getType() != kParamNumber) return kParamWrongType;
    if (!param->isValidNumber(value)) return kParamNotAdmitted;
    return storeValue(name, formatClassic("%g", value), allowClobber, hidden);
}

int TvxParamsList::setInteger(const std::string& name, int32_t value, int32_t allowClobber, int32_t hidden) {
    const TvxParam* param = declarations_ ? declarations_->findParam(name) : nullptr;
    if (!param) return kParamNotDeclared;
    if (param->getType() != kParamInteger) return kParamWrongType;
    if (!param->isValidInteger(value)) return kParamNotAdmitted;
    return storeValue(name, formatClassic("%d", value), allowClobber, hidden);
}

int TvxParamsList::setStringIfUnset(const std::string& name, const std::string& value, int32_t allowClobber,
                                    int32_t hidden) {
    std::string current;
    if (getStringCanonical(name, current)) return kParamOk;
    return setString(name, value, allowClobber, hidden);
}

int TvxParamsList::setNumberIfUnset(const std::string& name, double value, int32_t allowClobber, int32_t hidden) {
    double current = 0.0;
    if (getNumber(name, current)) return kParamOk;
    return setNumber(name, value, allowClobber, hidden);
}

int TvxParamsList::setIntegerIfUnset(const std::string& name, int32_t value, int32_t allowClobber,
                                     int32_t hidden) {
    int32_t current = 0;
    if (getInteger(name, current)) return kParamOk;
    return setInteger(name, value, allowClobber, hidden);
}

const TvxParam& TvxParamsList::declarationFor(const std::string& name, int32_t type) const {
    const TvxParam* param = declarations_ ? declarations_->findParam(name) : nullptr;
    if (!param || param->getType() != type) TVX_IPS_FATAL(kTvxParamSetUnit, -1);
    return *param;
}

bool TvxParamsList::findValue(const std::string& name, const std::string& prefix, std::string& out) {
    auto lookup = [&](const std::string& fullName) {
        const auto it = values_.find(makeKey(fullName));
        if (it == values_.end()) return false;
        ++it->second.timesUsed;
        out = it->second.value;
        return true;
    };
    return (!prefix.empty() && lookup(prefix + name)) || lookup(name);
}

int TvxParamsList::getString(const std::string& name, std::string& out, const std::string& prefix) {
    const TvxParam& param = declarationFor(name, kParamString);
    if (findValue(name, prefix, out)) return 1;
    out = param.getDefaultString();
    return 0;
}

int TvxParamsList::getStringCanonical(const std::string& name, std::string& out, const std::string& prefix) {
    const TvxParam& param = declarationFor(name, kParamString);
    std::string stored;
    if (findValue(name, prefix, stored)) {
        out = param.canonicalValue(stored);
        return 1;
    }
    out = param.getDefaultString();
    return 0;
}

int TvxParamsList::getIndex(const std::string& name, int32_t& out, const std::string& prefix) {
    const TvxParam& param = declarationFor(name, kParamInteger);
    std::string stored;
    if (findValue(name, prefix, stored)) {
        out = param.stringIndex(stored);
        return 1;
    }
    out = param.defaultStringIndex();
    return 0;
}

int TvxParamsList::getBool(const std::string& name, int32_t& out, const std::string& prefix) {
    std::string text;
    const int found = getStringCanonical(name, text, prefix);
    if (text == "no" || text == "NO" || text == "n" || text == "N") {
        out = 0;
    } else if (text == "yes" || text == "YES" || text == "y" || text == "Y") {
        out = 1;
    } else {
        TVX_IPS_FATAL(kTvxParamSetUnit, -1);
    }
    return found;
}

int TvxParamsList::getNumber(const std::string& name, double& out, const std::string& prefix) {
    const TvxParam& param = declarationFor(name, kParamNumber);
    std::string stored;
    if (!findValue(name, prefix, stored)) {
        out = param.getDefaultNumber();
        return 0;
    }
    if (!parseNumber(stored, out)) TVX_IPS_FATAL(kTvxParamSetUnit, -1);
    return 1;
}

int TvxParamsList::getInteger(const std::string& name, int32_t& out, const std::string& prefix) {
    const TvxParam& param = declarationFor(name, kParamInteger);
    std::string stored;
    if (!findValue(name, prefix, stored)) {
        out = param.getDefaultInteger();
        return 0;
    }
    if (!parseInteger(stored, out)) TVX_IPS_FATAL(kTvxParamSetUnit, -1);
    return 1;
}

void TvxParamsList::usageReport(std::string& out) const {
    char line[255];
    out.clear();
    formatBounded(line, sizeof line, "%40s   %-*s %s\n", "Name", 20, "getValue", "# times used");
    out += line;
    for (const auto& [key, entry] : values_) {
        formatBounded(line, sizeof line, "%40s = %-*s %6d\n", key.c_str(), 20, entry.value.c_str(), entry.timesUsed);
        out += line;
    }
}

void TvxParamsList::usedReport(std::string& out) const {
    char line[255];
    out.clear();
    formatBounded(line, sizeof line, "%40s   %-*s %s\n", "Name", 20, "getValue", "used");
    out += line;
    for (const auto& [key, entry] : values_) {
        if (entry.hidden) continue;
        formatBounded(line, sizeof line, "%40s = %-*s %4s\n", key.c_str(), 20, entry.value.c_str(),
                      entry.timesUsed > 0 ? "yes" : "no");
        out += line;
    }
}

int readParamToken(std::istream& in, std::string& out) {
    out.clear();
    int c;
    for (;;) {
        c = in.get();
        if (c == std::char_traits<char>::eof()) return 0;
        if (isBlank(c)) continue;
        if (c == '#') {
            in.ignore(10000000, '\n');
            continue;
        }
        break;
    }
    bool quoted = false;
    if (c == '"') {
        quoted = true;
        c = in.get();
    }
    // A token that runs into the end of the stream is complete.
    while (c != std::char_traits<char>::eof()) {
        if (!quoted && isBlank(c)) break;
        if (quoted && c == '"') {
            quoted = false;
        } else {
            out.push_back(char(c));
        }
        c = in.get();
    }
    return 1;
}

int TvxParamsList::readStream(TvxMessenger* messenger, std::istream& in) {
    streamMessage(messenger, "Start reading parameters from stream.\n");
    std::string name, value;
    for (;;) {
        if (!readParamToken(in, name)) {
            streamMessage(messenger, "Finished reading options from file.\n");
            return kParamOk;
        }
        if (!readParamToken(in, value)) return kParamNotDeclared;
        streamMessage(messenger, "Adding parameter \"%s\" with value \"%s\" to TvxParamsList.\n", name, value);
        const TvxParam* param = declarations_ ? declarations_->findParam(name) : nullptr;
        if (!param) return kParamNotDeclared;
        int status;
        switch (param->getType()) {
            case kParamInteger: {
                int32_t number = 0;
                if (!parseInteger(value, number)) return kParamWrongType;
                status = setInteger(name, number, 0, 0);
                break;
            }
            case kParamString: status = setString(name, value, 0, 0); break;
            case kParamNumber: {
                double number = 0.0;
                if (!parseNumber(value, number)) return kParamWrongType;
                status = setNumber(name, number, 0, 0);
                break;
            }
            default: return kParamNotAdmitted;
        }
        if (status != kParamOk) return status;
    }
}

int createParamsList(TvxParamsList** out) { return createObject(out); }

}  // namespace Tarvo

// Declarations of the framework parameters and their registry.
#include <atomic>
#include <cctype>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {
namespace {

// Declaration numbers order the parameters of one category in printouts. Registries are
// filled on several threads at once when concurrent solves start, hence atomic.
std::atomic<int32_t> gNextSerial{1};

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

TvxParam::TvxParam(std::string name, std::string shortDescription, std::string longDescription,
                   std::string category)
    : name_(std::move(name)),
      shortDescription_(std::move(shortDescription)),
      longDescription_(std::move(longDescription)),
      category_(std::move(category)),
      serial_(gNextSerial.fetch_add(1, std::memory_order_relaxed)) {}

void TvxParam::setLowerBound(double value, int32_t strict) {
    lower_ = value;
    lowerStrict_ = strict;
    hasLower_ = 1;
}

void TvxParam::setLowerBoundInt(int32_t value) {
    lower_ = value;
    hasLower_ = 1;
}

void TvxParam::setUpperBound(double value, int32_t strict) {
    upper_ = value;
    upperStrict_ = strict;
    hasUpper_ = 1;
}

void TvxParam::setUpperBoundInt(int32_t value) {
    upper_ = value;
    hasUpper_ = 1;
}

void TvxParam::addAllowedValue(const std::string& value, const std::string& description) {
    allowed_.emplace_back(value, description);
}

bool TvxParam::isValidNumber(double value) const {
    if (hasLower_) {
        if (lowerStrict_ == 1 && value <= lower_) return false;
        if (lowerStrict_ == 0 && value < lower_) return false;
    }
    if (hasUpper_) {
        if (upperStrict_ == 1 && value >= upper_) return false;
        if (upperStrict_ == 0 && value > upper_) return false;
    }
    return true;
}

bool TvxParam::isValidInteger(int32_t value) const {
    if (hasLower_ && value < lower_) return false;
    if (hasUpper_ && value > upper_) return false;
    return true;
}

bool TvxParam::isValidString(const std::string& value) const {
    for (const auto& [allowed, description] : allowed_)
        if (allowed == "*" || equalIgnoringCase(allowed, value)) return true;
    return false;
}

std::string TvxParam::canonicalValue(const std::string& value) const {
    std::string result;
    for (const auto& [allowed, description] : allowed_) {
        if (allowed == "*") result = value;
        else if (equalIgnoringCase(allowed, value)) result = allowed;
    }
    return result;
}

int32_t TvxParam::stringIndex(const std::string& value) const {
    for (size_t i = 0; i < allowed_.size(); ++i) {
        if (allowed_[i].first == "*") TVX_IPS_FATAL(kTvxParamSetUnit, -1);
        if (equalIgnoringCase(allowed_[i].first, value)) return int32_t(i);
    }
    return -1;
}

TvxParams::~TvxParams() {
    for (auto& [name, param] : params_) destroyAndFreeObject(&param);
    params_.clear();
}

template <class Setup>
int TvxParams::declare(const std::string& name, const std::string& shortText, const std::string& longText,
                       int32_t type, Setup&& setup) {
    TvxParam* param = nullptr;
    int status = createObject(&param, name, shortText, longText, currentCategory_);
    if (status != 0) return status;
    param->setType(type);
    status = ipsStatusOf([&] {
        setup(*param);
        return params_.emplace(name, param).second ? 0 : -1;
    });
    if (status != 0) destroyAndFreeObject(&param);
    return status;
}

int TvxParams::declareNumber(const std::string& name, const std::string& shortText, double defaultValue,
                             const std::string& longText) {
    return declare(name, shortText, longText, kParamNumber, [&](TvxParam& p) { p.setDefaultNumber(defaultValue); });
}

int TvxParams::declareNumberLower(const std::string& name, const std::string& shortText, double lower,
                                  int32_t lowerStrict, double defaultValue, const std::string& longText) {
    return declare(name, shortText, longText, kParamNumber, [&](TvxParam& p) {
        p.setDefaultNumber(defaultValue);
        p.setLowerBound(lower, lowerStrict);
    });
}

int TvxParams::declareNumberUpper(const std::string& name, const std::string& shortText, double upper,
                                  int32_t upperStrict, double defaultValue, const std::string& longText) {
    return declare(name, shortText, longText, kParamNumber, [&](TvxParam& p) {
        p.setDefaultNumber(defaultValue);
        p.setUpperBound(upper, upperStrict);
    });
}

int TvxParams::declareNumberRange(const std::string& name, const std::string& shortText, double lower,
                                  int32_t lowerStrict, double upper, int32_t upperStrict, double defaultValue,
                                  const std::string& longText) {
    return declare(name, shortText, longText, kParamNumber, [&](TvxParam& p) {
        p.setDefaultNumber(defaultValue);
        p.setLowerBound(lower, lowerStrict);
        p.setUpperBound(upper, upperStrict);
    });
}

int TvxParams::declareInteger(const std::string& name, const std::string& shortText, int32_t defaultValue,
                              const std::string& longText) {
    return declare(name, shortText, longText, kParamInteger, [&](TvxParam& p) { p.setDefaultInteger(defaultValue); });
}

int TvxParams::declareIntegerLower(const std::string& name, const std::string& shortText, int32_t lower,
                                   int32_t defaultValue, const std::string& longText) {
    return declare(name, shortText, longText, kParamInteger, [&](TvxParam& p) {
        p.setDefaultInteger(defaultValue);
        p.setLowerBoundInt(lower);
    });
}

int TvxParams::declareIntegerUpper(const std::string& name, const std::string& shortText, int32_t upper,
                                   int32_t defaultValue, const std::string& longText) {
    return declare(name, shortText, longText, kParamInteger, [&](TvxParam& p) {
        p.setDefaultInteger(defaultValue);
        p.setUpperBoundInt(upper);
    });
}

int TvxParams::declareIntegerRange(const std::string& name, const std::string& shortText, int32_t lower,
                                   int32_t upper, int32_t defaultValue, const std::string& longText) {
    return declare(name, shortText, longText, kParamInteger, [&](TvxParam& p) {
        p.setDefaultInteger(defaultValue);
        p.setLowerBoundInt(lower);
        p.setUpperBoundInt(upper);
    });
}

int TvxParams::declareStringList(const std::string& name, const std::string& shortText,
                                 const std::string& defaultValue, const std::vector<std::string>& values,
                                 const std::vector<std::string>& descriptions, const std::string& longText) {
    return declare(name, shortText, longText, kParamString, [&](TvxParam& p) {
        p.setDefaultString(defaultValue);
        for (size_t i = 0; i < values.size(); ++i)
            p.addAllowedValue(values[i], i < descriptions.size() ? descriptions[i] : std::string());
    });
}

int TvxParams::declareString(const std::string& name, const std::string& shortText,
                             const std::string& defaultValue, const std::string& longText) {
    return declareStringValues(name, shortText, defaultValue, {}, longText);
}

int TvxParams::declareStringValues(const std::string& name, const std::string& shortText,
                                   const std::string& defaultValue, const AllowedValues& pairs,
                                   const std::string& longText) {
    return declare(name, shortText, longText, kParamString, [&](TvxParam& p) {
        p.setDefaultString(defaultValue);
        for (const auto& [value, description] : pairs) p.addAllowedValue(value, description);
    });
}

TvxParam* TvxParams::findParam(const std::string& name) const {
    const size_t dot = name.rfind('.');
    const auto it = params_.find(dot == std::string::npos ? name : name.substr(dot + 1));
    return it == params_.end() ? nullptr : it->second;
}

int createParams(TvxParams** out) { return createObject(out); }

}  // namespace Tarvo

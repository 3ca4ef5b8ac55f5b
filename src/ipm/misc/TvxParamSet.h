#pragma once
// The parameter set of the interior-point framework: declarations (TvxParam, owned by the
// registry TvxParams) and values (TvxParamsList), separate from the solver-wide parameter
// table. Names are path-like ("Model/TimeLimit", "Ips/Action/StopLinear/PrimFeas").
//
// Values are stored as text under the lower-cased name and checked against the declaration
// (found case-sensitively) when set. A value may forbid later replacement ("clobbering"):
// values read from a parameter stream win over the ones the driver computes afterwards.
// Every successful lookup is counted for the usage reports.
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tarvo {

class TvxMessenger;

inline constexpr const char* kTvxParamSetUnit = "src/Ips/Util/Misc/TvxParamSet";

enum ParamType : int32_t { kParamNumber = 0, kParamInteger = 1, kParamString = 2, kParamUnset = 3 };

// Status codes of the set operations and of readStream.
enum ParamStatus : int {
    kParamOk = 0,
    kParamNotDeclared = -1100,  // no declaration, or a stream value is missing
    kParamWrongType = -1101,    // another type, or a stream text is not a number
    kParamNotAdmitted = -1102,  // outside the bounds / allowed values, or no valid type
};

// One declared parameter.
class TvxParam {
public:
    // Type unset, no bounds, no allowed values; takes the next declaration number.
    TvxParam(std::string name, std::string shortDescription, std::string longDescription,
             std::string category);

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getShortDescription() const { return shortDescription_; }
    const std::string& getLongDescription() const { return longDescription_; }
    void setShortDescription(const std::string& text) { shortDescription_ = text; }
    void setLongDescription(const std::string& text) { longDescription_ = text; }
    const std::string& getCategory() const { return category_; }
    void setCategory(const std::string& category) { category_ = category; }
    int32_t getType() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    int32_t getSerial() const { return serial_; }

    int32_t hasLowerBound() const { return hasLower_; }
    int32_t isLowerStrict() const { return lowerStrict_; }
    double getLowerBound() const { return lower_; }
    void setLowerBound(double value, int32_t strict);
    int32_t getLowerBoundInt() const { return int32_t(lower_); }
    void setLowerBoundInt(int32_t value);
    int32_t hasUpperBound() const { return hasUpper_; }
    int32_t isUpperStrict() const { return upperStrict_; }
    double getUpperBound() const { return upper_; }
    void setUpperBound(double value, int32_t strict);
    int32_t getUpperBoundInt() const { return int32_t(upper_); }
    void setUpperBoundInt(int32_t value);

    void addAllowedValue(const std::string& value, const std::string& description);
    double getDefaultNumber() const { return defaultValue_; }
    void setDefaultNumber(double value) { defaultValue_ = value; }
    int32_t getDefaultInteger() const { return int32_t(defaultValue_); }
    void setDefaultInteger(int32_t value) { defaultValue_ = value; }
    std::string getDefaultString() const { return defaultString_; }
    int32_t defaultStringIndex() const { return stringIndex(defaultString_); }
    void setDefaultString(const std::string& value) { defaultString_ = value; }
    const std::vector<std::pair<std::string, std::string>>& getAllowedValues() const { return allowed_; }

    // Bounds of a number: a strict bound excludes itself (a flag other than 0 or 1 imposes
    // no limit on its side).
    bool isValidNumber(double value) const;
    // Both bounds inclusive.
    bool isValidInteger(int32_t value) const;
    // An allowed value "*" admits every text; others admit their own spelling in any case.
    bool isValidString(const std::string& value) const;
    // The allowed value's own spelling (value itself for "*"); the last match decides; "" when
    // none matches.
    std::string canonicalValue(const std::string& value) const;
    // -1 when no allowed value matches (the position of a matching one otherwise); a "*"
    // list has no index: fatal.
    int32_t stringIndex(const std::string& value) const;

    // Documentation through the messenger (category 0, level 3).
    void printBlock(TvxMessenger& messenger) const;
    void printLine(TvxMessenger& messenger) const;
    void printLatex(TvxMessenger& messenger) const;

private:
    std::string name_, shortDescription_, longDescription_, category_;
    int32_t type_ = kParamUnset;
    int32_t hasLower_ = 0, lowerStrict_ = 0;
    double lower_ = 0.0;
    int32_t hasUpper_ = 0, upperStrict_ = 0;
    double upper_ = 0.0;
    double defaultValue_ = 0.0;
    std::vector<std::pair<std::string, std::string>> allowed_;
    std::string defaultString_;
    int32_t serial_;
};

// The registry: creates and owns the declarations, keyed by their exact name.
class TvxParams {
public:
    using Map = std::map<std::string, TvxParam*>;
    using AllowedValues = std::vector<std::pair<std::string, std::string>>;

    TvxParams() = default;
    virtual ~TvxParams();
    TvxParams(const TvxParams&) = delete;
    TvxParams& operator=(const TvxParams&) = delete;

    // Every following declaration takes this category ("Uncategorized" at first).
    void setCurrentCategory(const std::string& category) { currentCategory_ = category; }
    std::string getCurrentCategory() const { return currentCategory_; }

    // Each returns 0, -2 when memory is short, -1 when the name is declared already (the
    // first declaration stays), or the code of a failure while constructing. Defaults are not
    // checked against bounds or allowed values.
    int declareNumber(const std::string& name, const std::string& shortText, double defaultValue,
                      const std::string& longText);
    int declareNumberLower(const std::string& name, const std::string& shortText, double lower,
                           int32_t lowerStrict, double defaultValue, const std::string& longText);
    int declareNumberUpper(const std::string& name, const std::string& shortText, double upper,
                           int32_t upperStrict, double defaultValue, const std::string& longText);
    int declareNumberRange(const std::string& name, const std::string& shortText, double lower,
                           int32_t lowerStrict, double upper, int32_t upperStrict,
                           double defaultValue, const std::string& longText);
    int declareInteger(const std::string& name, const std::string& shortText, int32_t defaultValue,
                       const std::string& longText);
    int declareIntegerLower(const std::string& name, const std::string& shortText, int32_t lower,
                            int32_t defaultValue, const std::string& longText);
    int declareIntegerUpper(const std::string& name, const std::string& shortText, int32_t upper,
                            int32_t defaultValue, const std::string& longText);
    int declareIntegerRange(const std::string& name, const std::string& shortText, int32_t lower,
                            int32_t upper, int32_t defaultValue, const std::string& longText);
    // values[i] is described by descriptions[i] (missing descriptions are empty).
    int declareStringList(const std::string& name, const std::string& shortText,
                          const std::string& defaultValue, const std::vector<std::string>& values,
                          const std::vector<std::string>& descriptions, const std::string& longText);
    // No allowed values: the checked setters admit nothing.
    int declareString(const std::string& name, const std::string& shortText,
                      const std::string& defaultValue, const std::string& longText);
    // Allowed (value, description) pairs in order.
    int declareStringValues(const std::string& name, const std::string& shortText,
                            const std::string& defaultValue, const AllowedValues& pairs,
                            const std::string& longText);

    // Case-sensitive; a name with a '.' is looked up by the part after the last '.'.
    TvxParam* findParam(const std::string& name) const;
    const Map& getParams() const { return params_; }

    // The blocks of the declarations of each listed category, in declaration order.
    void printText(TvxMessenger& messenger, const std::vector<std::string>& categories) const;
    // LaTeX of the listed parameters; an entry "#Title" writes a subsection; an empty list
    // prints every declaration in name order.
    void printLatex(TvxMessenger& messenger, const std::vector<std::string>& entries) const;

private:
    template <class Setup>
    int declare(const std::string& name, const std::string& shortText, const std::string& longText,
                int32_t type, Setup&& setup);

    std::string currentCategory_ = "Uncategorized";
    Map params_;
};

int createParams(TvxParams** out);

// The stored value of one parameter.
struct ParamValue {
    std::string value;
    int32_t timesUsed = 0;
    int32_t isSet = 0;
    int32_t allowClobber = 1;
    int32_t hidden = 0;
};

// The values of the declared parameters.
class TvxParamsList {
public:
    TvxParamsList() = default;
    virtual ~TvxParamsList() = default;
    TvxParamsList(const TvxParamsList&) = delete;
    TvxParamsList& operator=(const TvxParamsList&) = delete;

    // Copies other's values, registry and messenger.
    void copyValues(const TvxParamsList& other);
    void clearValues() { values_.clear(); }
    void setDeclarations(TvxParams* declarations) { declarations_ = declarations; }
    void setMessenger(TvxMessenger* messenger) { messenger_ = messenger; }
    TvxParams* declarations() const { return declarations_; }

    // Set operations: 0 (also when a protected value refused the change, with a warning),
    // -1100 undeclared, -1101 wrong type, -1102 not admitted. allowClobber 0 protects the new
    // value; hidden leaves it out of usedReport.
    int setStringUnchecked(const std::string& name, const std::string& value, int32_t allowClobber, int32_t hidden);
    int setString(const std::string& name, const std::string& value, int32_t allowClobber, int32_t hidden);
    int setBool(const std::string& name, int32_t flag, int32_t allowClobber, int32_t hidden);
    // Stored as "%g" (six significant digits).
    int setNumber(const std::string& name, double value, int32_t allowClobber, int32_t hidden);
    int setInteger(const std::string& name, int32_t value, int32_t allowClobber, int32_t hidden);
    // Only when no value is stored (the lookup counts as a use).
    int setStringIfUnset(const std::string& name, const std::string& value, int32_t allowClobber, int32_t hidden);
    int setNumberIfUnset(const std::string& name, double value, int32_t allowClobber, int32_t hidden);
    int setIntegerIfUnset(const std::string& name, int32_t value, int32_t allowClobber, int32_t hidden);

    // Getters: 1 when a stored value was used (prefix + name tried first when prefix is not
    // empty), 0 when the declared default was returned. An undeclared name, a wrong type or
    // a stored text that does not convert is fatal.
    int getString(const std::string& name, std::string& out, const std::string& prefix = "");
    int getStringCanonical(const std::string& name, std::string& out, const std::string& prefix = "");
    int getIndex(const std::string& name, int32_t& out, const std::string& prefix = "");
    int getBool(const std::string& name, int32_t& out, const std::string& prefix = "");
    // 'd' and 'D' serve as exponent letters.
    int getNumber(const std::string& name, double& out, const std::string& prefix = "");
    int getInteger(const std::string& name, int32_t& out, const std::string& prefix = "");

    // Every stored value with its use count / the visible ones with "yes" or "no".
    void usageReport(std::string& out) const;
    void usedReport(std::string& out) const;

    // Reads pairs of name and value (white space between, '#' comments, double quotes around
    // values with white space, d/D exponents); values are stored protected and visible.
    // Messages at category 0, level 5 through messenger (may be null).
    int readStream(TvxMessenger* messenger, std::istream& in);

    const std::map<std::string, ParamValue>& values() const { return values_; }

private:
    int storeValue(const std::string& name, const std::string& text, int32_t allowClobber, int32_t hidden);
    const TvxParam& declarationFor(const std::string& name, int32_t type) const;
    bool findValue(const std::string& name, const std::string& prefix, std::string& out);
    const std::string& makeKey(const std::string& name);

    std::map<std::string, ParamValue> values_;
    TvxParams* declarations_ = nullptr;
    TvxMessenger* messenger_ = nullptr;
    std::string keyBuffer_;
};

int createParamsList(TvxParamsList** out);

// Reads one token of a parameter stream into out: white space and '#' comments are
// skipped; a double quote starts a quoted part in which white space belongs to the token.
// 1 when a token was found (also one ended by the end of the stream), 0 when the stream
// held none.
int readParamToken(std::istream& in, std::string& out);

// Text helpers of the parameter printouts.
std::string latexEscape(const std::string& text);
std::string latexNumber(double value);

}  // namespace Tarvo

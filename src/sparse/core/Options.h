#pragma once
// The tunable constants of the quarn library as named options: process-wide objects that a
// front end can list (help) and set from command-line style arguments (-name=value for
// integer and double options, -name or -no-name for booleans). The library defines twelve,
// all in the category "FACTOR", registered at load time in this order: init_detect_beta,
// inv_growth_factor, mu, nu, epsilon, max_quasi_col, max_definite_col, split_super,
// quasi_split_bar, quasi_extern_chol, padding_diag_value, save_matrix. The library reads
// their values only when it constructs a FactorParameter.
//
// The registry and the values are not synchronised: parse them before library calls run on
// other threads.
#include <cstdint>
#include <string>
#include <vector>

namespace Tarvo::quarn {

class Option {
public:
    // Registers the option, unless one of the same category and name is registered: then
    // this object takes over that option's texts and stays out of the registry.
    Option(const char* name, const char* description, const char* category, const char* typeName);
    virtual ~Option();  // leaves the registry when registered
    Option(const Option&) = delete;
    Option& operator=(const Option&) = delete;

    // True when the argument was meant for this option and its value was taken. A value out
    // of range prints "ERROR! value <v> is too large for option \"name\".\n" (or "too small")
    // to standard error, stores the same text in *error when given, and returns false with the
    // value unchanged; ending the process is left to a command-line front end. Any other
    // argument returns false and changes nothing.
    virtual bool parse(const char* argument, std::string* error = nullptr) = 0;
    // Prints the help line to standard error; verbose adds the description.
    virtual void help(bool verbose) const = 0;

    const char* name;
    const char* description;
    const char* category;
    const char* typeName;
};

class BoolOption : public Option {
public:
    BoolOption(const char* name, const char* description, const char* category, bool value);
    bool parse(const char* argument, std::string* error = nullptr) override;
    void help(bool verbose) const override;

    bool value;
};

class IntOption : public Option {
public:
    IntOption(const char* name, const char* description, const char* category, int32_t value,
              int32_t rangeBegin, int32_t rangeEnd);
    bool parse(const char* argument, std::string* error = nullptr) override;
    void help(bool verbose) const override;

    int32_t rangeBegin, rangeEnd;  // both ends accepted
    int32_t value;
};

class DoubleOption : public Option {
public:
    DoubleOption(const char* name, const char* description, const char* category, double value,
                 double rangeBegin, bool beginInclusive, double rangeEnd, bool endInclusive);
    bool parse(const char* argument, std::string* error = nullptr) override;
    void help(bool verbose) const override;

    double rangeBegin, rangeEnd;
    bool beginInclusive, endInclusive;
    double value;
};

// The registered options in registration order (owns nothing).
std::vector<Option*>& optionRegistry();

// The twelve FACTOR options.
namespace factorOptions {
extern DoubleOption initDetectBeta;    // "init_detect_beta" [0, 100], 0
extern DoubleOption invGrowthFactor;   // "inv_growth_factor" [0, 1], 1e-4
extern DoubleOption mu;                // "mu" (1, 100], 2.5
extern DoubleOption nu;                // "nu" [0, 1), 0.6
extern DoubleOption epsilon;           // "epsilon" [0, 1], 1e-11
extern IntOption maxQuasiCol;          // "max_quasi_col" [8, 1048576], 512
extern IntOption maxDefiniteCol;       // "max_definite_col" [8, 1048576], 8192
extern BoolOption splitSuper;          // "split_super", true
extern DoubleOption quasiSplitBar;     // "quasi_split_bar" [0.1, 10], 1.0
extern DoubleOption quasiExternChol;   // "quasi_extern_chol" [0.1, 10], 1.2
extern DoubleOption paddingDiagValue;  // "padding_diag_value" [1e100, 1e300], 1e128
extern BoolOption saveMatrix;          // "save_matrix", false
}  // namespace factorOptions

}  // namespace Tarvo::quarn

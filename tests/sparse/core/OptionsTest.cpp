#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sparse/core/FactorParameter.h"
#include "sparse/core/Options.h"

namespace {

using namespace Tarvo::quarn;

// Restores an option's value when the test ends.
template <class O>
struct Restore {
    O& option;
    decltype(O::value) saved;
    explicit Restore(O& o) : option(o), saved(o.value) {}
    ~Restore() { option.value = saved; }
};

TEST(QuarnOptions, RegistryHoldsTheTwelveInLoadOrder) {
    std::vector<std::string> names;
    for (const Option* option : optionRegistry())
        if (std::string(option->category) == "FACTOR") names.push_back(option->name);
    EXPECT_EQ(names, (std::vector<std::string>{"init_detect_beta", "inv_growth_factor", "mu", "nu", "epsilon",
                                               "max_quasi_col", "max_definite_col", "split_super", "quasi_split_bar",
                                               "quasi_extern_chol", "padding_diag_value", "save_matrix"}));
    EXPECT_STREQ(factorOptions::paddingDiagValue.description, "Fill value when diag  value is ill");
}

TEST(QuarnOptions, SecondOptionOfSameCategoryAndNameDoesNotRegister) {
    const size_t before = optionRegistry().size();
    DoubleOption duplicate("nu", "another text", "FACTOR", 0.5, 0.0, true, 1.0, true);
    EXPECT_EQ(optionRegistry().size(), before);
    EXPECT_STREQ(duplicate.description, "Beta decrease rate");  // the registered option's texts
    // Parsing through the registry never reaches it.
    Restore<DoubleOption> keep(factorOptions::nu);
    for (Option* option : optionRegistry()) option->parse("-nu=0.25");
    EXPECT_EQ(factorOptions::nu.value, 0.25);
    EXPECT_EQ(duplicate.value, 0.5);
}

TEST(QuarnOptions, OutOfRangeValuesAreReturnedNotFatal) {
    Restore<DoubleOption> keepNu(factorOptions::nu);
    Restore<DoubleOption> keepMu(factorOptions::mu);
    Restore<IntOption> keepQuasi(factorOptions::maxQuasiCol);
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(factorOptions::nu.parse("-nu=1", &error));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "ERROR! value <1> is too large for option \"nu\".\n");
    EXPECT_EQ(printed, error);
    EXPECT_EQ(factorOptions::nu.value, 0.6);

    struct Case {
        Option& option;
        const char* argument;
        bool accepted;
        const char* error;
    };
    const Case cases[] = {
        {factorOptions::nu, "-nu=0", true, ""},
        {factorOptions::mu, "-mu=1", false, "ERROR! value <1> is too small for option \"mu\".\n"},
        {factorOptions::mu, "-mu=100", true, ""},
        {factorOptions::mu, "-mu=abc", false, "ERROR! value <abc> is too small for option \"mu\".\n"},
        {factorOptions::maxQuasiCol, "-max_quasi_col=7", false,
         "ERROR! value <7> is too small for option \"max_quasi_col\".\n"},
        {factorOptions::maxQuasiCol, "-max_quasi_col=8", true, ""},
        {factorOptions::maxQuasiCol, "-max_quasi_col=99999999999", false,
         "ERROR! value <99999999999> is too large for option \"max_quasi_col\".\n"},
        {factorOptions::nu, "-nu", false, ""},
        {factorOptions::nu, "nu=0.5", false, ""},
        {factorOptions::nu, "-nux=0.5", false, ""},
        {factorOptions::nu, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        error.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.option.parse(c.argument, &error), c.accepted) << (c.argument ? c.argument : "null");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(factorOptions::nu.value, 0.0);
    EXPECT_EQ(factorOptions::mu.value, 100.0);
    EXPECT_EQ(factorOptions::maxQuasiCol.value, 8);
}

TEST(QuarnOptions, BooleanForms) {
    Restore<BoolOption> keep(factorOptions::splitSuper);
    EXPECT_TRUE(factorOptions::splitSuper.parse("-no-split_super"));
    EXPECT_FALSE(factorOptions::splitSuper.value);
    EXPECT_FALSE(factorOptions::splitSuper.parse("-split_superX"));
    EXPECT_FALSE(factorOptions::splitSuper.parse("split_super"));
    EXPECT_FALSE(factorOptions::splitSuper.value);
    EXPECT_TRUE(factorOptions::splitSuper.parse("-split_super"));
    EXPECT_TRUE(factorOptions::splitSuper.value);
}

TEST(QuarnOptions, HelpLines) {
    auto help = [](const Option& option, bool verbose) {
        testing::internal::CaptureStderr();
        option.help(verbose);
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(help(factorOptions::nu, false), "  -nu           = <double> [   0 ..    1) (default: 0.6)\n");
    EXPECT_EQ(help(factorOptions::mu, false), "  -mu           = <double> (   1 .. 1e+02] (default: 2.5)\n");
    EXPECT_EQ(help(factorOptions::maxQuasiCol, false),
              "  -max_quasi_col = <int32>  [   8 .. 1048576] (default: 512)\n");
    EXPECT_EQ(help(factorOptions::splitSuper, false),
              std::string("  -split_super, -no-split_super") + std::string(10, ' ') + " (default: on)\n");
    EXPECT_EQ(help(factorOptions::saveMatrix, true),
              std::string("  -save_matrix, -no-save_matrix") + std::string(10, ' ') +
                  " (default: off)\n\n        Save matrix to COO format\n\n");
}

TEST(QuarnFactorParameter, TakesOptionValuesAtConstruction) {
    Restore<DoubleOption> keep(factorOptions::initDetectBeta);
    const FactorParameter before;
    EXPECT_EQ(before.betaOffset, 0.0);
    EXPECT_EQ(before.mu, 2.5);
    EXPECT_EQ(before.max_definite_col, 8192);
    EXPECT_EQ(before.padding_diag_value, 1e128);
    EXPECT_TRUE(before.split_super);
    EXPECT_EQ(before.maxAttempts, 21);
    ASSERT_TRUE(factorOptions::initDetectBeta.parse("-init_detect_beta=2"));
    const FactorParameter after;
    EXPECT_EQ(after.betaOffset, 2.0);
    EXPECT_EQ(before.betaOffset, 0.0);
}

TEST(QuarnFactorParameter, InitialBeta) {
    MatrixCommon common;
    Factor* L = allocateFactor(3, common);
    ASSERT_NE(L, nullptr);
    FactorParameter p;
    p.betaOffset = 0;
    const double unit[2] = {1, 1};
    L->xsize = 0;
    EXPECT_DOUBLE_EQ(p.computeInitialBeta(unit, *L), 1e-6);
    // lo = 0: d = 0, e = 1, the offset alone.
    const double zero[2] = {0, 5};
    EXPECT_EQ(p.computeInitialBeta(zero, *L), 0.0);
    p.betaOffset = 3;
    p.betaScale = 2;
    EXPECT_DOUBLE_EQ(p.computeInitialBeta(zero, *L), 6.0);
    // hi / lo = 1e12: e = 1000, d = 0.01 * min(1e-4 * 1e12, 1) = 0.01; g = 6 for xsize 1e6.
    p.betaOffset = 0;
    p.betaScale = 1;
    L->xsize = 1000000;
    const double wide[2] = {1, 1e12};
    EXPECT_DOUBLE_EQ(p.computeInitialBeta(wide, *L), 6.0 * (0.01 / 1000.0));
    p.betaCoefficient = 2;
    p.betaOffset = 4;
    p.scaleBeta(0.5);
    EXPECT_EQ(p.betaCoefficient, 1.0);
    EXPECT_EQ(p.betaOffset, 2.0);
    freeFactor(&L, common);
}

}  // namespace

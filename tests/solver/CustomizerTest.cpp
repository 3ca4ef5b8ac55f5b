#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>

#include "solver/Customizer.h"
#include "SolverTestSupport.h"
#include "core/ParameterTable.h"
#include "core/Plugins.h"

using namespace Tarvo;
using Tarvo::testing::CapturingLogger;
using Tarvo::testing::ItemsFile;
using Tarvo::testing::kItemsDirectory;
using Tarvo::testing::ScopedEnv;
using Tarvo::testing::item;

namespace {

// The lines of one customizer run; the one-time line naming the loaded library is checked
// and left out.
std::vector<std::string> runCustomizer(ParameterTable& table) {
    CapturingLogger logger;
    loadCustomizer(logger, table);
    if (!logger.lines.empty() && logger.lines.front().rfind("Customizer loaded from ", 0) == 0) {
        EXPECT_EQ(logger.lines.front(), "Customizer loaded from " + kItemsDirectory + "/libtarvexcustomizer.so");
        logger.lines.erase(logger.lines.begin());
    }
    return logger.lines;
}

}  // namespace

TEST(CustomizerItems, ApplyEachItemToTheFirstSetterThatTakesIt) {
    struct Case {
        std::string name, value;
        bool known;
        std::function<bool(const ParameterTable&)> holds;
    };
    const Case cases[] = {
        {"Method", "2", true, [](auto& t) { return t.intValue(kGeneralGroup, GenInt::Method) == 2; }},
        {"\"Method\"", "1", true, [](auto& t) { return t.intValue(kGeneralGroup, GenInt::Method) == 1; }},
        {"Method", "2.7", true, [](auto& t) { return t.intValue(kGeneralGroup, GenInt::Method) == 2; }},
        // A whole number in exponent form is read whole, not as its leading digits.
        {"SPX/MaxIterations", "1e9", true,
         [](auto& t) { return t.spxInt(SpxInt::MaxIterations).value == 1000000000; }},
        {"SPX/PrimalTolerance", "1e-9", true, [](auto& t) { return t.spxReal(SpxReal::PrimalTolerance).value == 1e-9; }},
        {"MaxTime", " 12.5 ", true, [](auto& t) { return t.realValue(kGeneralGroup, GenReal::MaxTime) == 12.5; }},
        {"Remote/Server", "https://example.org/solve", true,
         [](auto& t) { return t.stringDef(kGeneralGroup, GenString::RemoteServer).value == "https://example.org/solve"; }},
        {"Remote/Token", "12345", true,
         [](auto& t) { return t.stringDef(kGeneralGroup, GenString::RemoteToken).value == "12345"; }},
        // Refused by every setter: outside the range, not a number, no such parameter.
        {"Method", "7", false, nullptr},
        {"Method", "abc", false, nullptr},
        {"Method", "2x", false, nullptr},
        {"MaxTime", "abc", false, nullptr},
        {"MaxTime", "nan", false, nullptr},
        {"SPX/MaxIterations", "1e12", false, nullptr},
        {"NoSuchParameter", "1", false, nullptr},
        // Definitions without a published name are never reached by name.
        {"", "5", false, nullptr},
        {"CorvanthCloud", "0", false, nullptr},
        {"\"CorvanthCloud\"", "0", false, nullptr},
    };
    const ParameterTable defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " = " + c.value);
        ParameterTable table;
        const CustomizerOutcome outcome = applyCustomizerItems({item(c.name, c.value)}, table);
        EXPECT_EQ(outcome.unknownItems, c.known ? 0 : 1);
        if (c.known) {
            EXPECT_TRUE(c.holds(table));
            continue;
        }
        auto ints = table.listAllInts();
        auto defaultInts = const_cast<ParameterTable&>(defaults).listAllInts();
        for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(ints[i].get().value, defaultInts[i].get().value) << i;
        auto reals = table.listAllDoubles();
        auto defaultReals = const_cast<ParameterTable&>(defaults).listAllDoubles();
        for (size_t i = 0; i < reals.size(); ++i) EXPECT_EQ(reals[i].get().value, defaultReals[i].get().value) << i;
    }
}

TEST(CustomizerItems, VersionItemsAndOrder) {
    ParameterTable table;
    const CustomizerOutcome outcome = applyCustomizerItems(
        {item("MAJOR_VERSION", "3"), item("Method", "0"), item("MINOR_VERSION", "7"), item("Method", "1"),
         item("Bogus", "1")},
        table);
    EXPECT_EQ(outcome.majorVersion, 3);
    EXPECT_EQ(outcome.minorVersion, 7);
    EXPECT_EQ(outcome.unknownItems, 1);
    EXPECT_EQ(table.intValue(kGeneralGroup, GenInt::Method), 1);  // the later item wins
    // Version texts are read whole: "1e1" is 10, not 1; a text that is no number (or only
    // starts with one) leaves the version undelivered.
    const CustomizerOutcome whole =
        applyCustomizerItems({item("MAJOR_VERSION", "1e1"), item("MINOR_VERSION", "24abc")}, table);
    EXPECT_EQ(whole.majorVersion, 10);
    EXPECT_EQ(whole.minorVersion, -1);
    // Names that were not scrambled do not read as parameter names.
    ParameterTable plain;
    EXPECT_EQ(applyCustomizerItems({{"Method", "2"}}, plain).unknownItems, 1);
}

TEST(CustomizerItems, NumberTexts) {
    const std::pair<std::string, std::optional<int>> integers[] = {
        {"2", 2}, {"2.7", 2}, {"-2.7", -2}, {"+3", 3}, {"1e9", 1000000000}, {" 4 ", 4}, {"2147483647", 2147483647},
        {"2147483648", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"0x10", std::nullopt},
        {"inf", std::nullopt}, {"1,5", std::nullopt}, {"5 5", std::nullopt}, {"++1", std::nullopt}};
    for (const auto& [text, expected] : integers) {
        int value = -99;
        EXPECT_EQ(parseTruncatedInteger(text, value), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(value, *expected) << text;
        }
    }
    double real = 0.0;
    EXPECT_TRUE(parseFiniteNumber("1e-9", real));
    EXPECT_EQ(real, 1e-9);
    EXPECT_FALSE(parseFiniteNumber("1e400", real));
    EXPECT_FALSE(parseFiniteNumber("-inf", real));
}

TEST(CustomizerLoad, NothingWithoutEitherVariable) {
    ScopedEnv home("TARVEX_HOME", nullptr);
    ScopedEnv path("TARVEX_CUSTOMIZER_PATH", nullptr);
    ItemsFile items({item("Method", "2")});
    ParameterTable table;
    EXPECT_TRUE(runCustomizer(table).empty());
    EXPECT_EQ(table.intValue(kGeneralGroup, GenInt::Method), -1);
}

TEST(CustomizerLoad, KnownItemsLogThreeLines) {
    ScopedEnv home("TARVEX_HOME", nullptr);
    ScopedEnv path("TARVEX_CUSTOMIZER_PATH", kItemsDirectory.c_str());
    ItemsFile items({item("MAJOR_VERSION", "0"), item("Method", "2"), item("SPX/MaxIterations", "1e9")});
    ParameterTable table;
    const auto lines = runCustomizer(table);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Customizer started.");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Customizer terminated\. Time : \d+\.\d{3}s)"))) << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(table.intValue(kGeneralGroup, GenInt::Method), 2);
    EXPECT_EQ(table.spxInt(SpxInt::MaxIterations).value, 1000000000);
}

TEST(CustomizerLoad, UnknownItemsWarnWithTheVersions) {
    ScopedEnv home("TARVEX_HOME", nullptr);
    ScopedEnv path("TARVEX_CUSTOMIZER_PATH", kItemsDirectory.c_str());
    struct Case {
        std::vector<CustomizerItem> items;
        const char* count;
        const char* version;
    };
    const Case cases[] = {
        {{item("Method", "1"), item("NoSuchParameter", "3")}, "1", "-1.-1"},
        {{item("MAJOR_VERSION", "0"), item("MINOR_VERSION", "24"), item("A", "1"), item("B", "2")}, "2", "0.24"},
    };
    for (const Case& c : cases) {
        ItemsFile items(c.items);
        ParameterTable table;
        const auto lines = runCustomizer(table);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2], std::string("[WARN ] [") + c.count + "] unknown items were detected.");
        EXPECT_EQ(lines[3], std::string("[WARN ] The customizer was created for Tarvex Version ") + c.version +
                                ".x. Current Tarvex Verion is 0.25.1.");
        EXPECT_EQ(lines[4], "");
    }
}

// Run in a process of its own, where no library is loaded yet: the installation directory
// lacks the library, the second attempt takes the customizer path, and the path of the
// library is reported on the first run only.
bool firstLoadInFreshProcess() {
    ScopedEnv home("TARVEX_HOME", "/nonexistent/tarvex");
    ScopedEnv path("TARVEX_CUSTOMIZER_PATH", kItemsDirectory.c_str());
    ItemsFile items({item("Method", "2")});
    ParameterTable first, second;
    CapturingLogger firstLog, secondLog;
    loadCustomizer(firstLog, first);
    loadCustomizer(secondLog, second);
    return first.intValue(kGeneralGroup, GenInt::Method) == 2 && firstLog.lines.size() == 4 &&
           firstLog.lines[0] == "Customizer loaded from " + kItemsDirectory + "/libtarvexcustomizer.so" &&
           firstLog.lines[1] == "Customizer started." && secondLog.lines.size() == 3 &&
           secondLog.lines[0] == "Customizer started.";
}

TEST(CustomizerLoad, SecondDirectoryAndPathReportedOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(firstLoadInFreshProcess() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

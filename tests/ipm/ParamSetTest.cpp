// Parameter declarations and values: admission rules, lookups, the clobber rule, usage
// reports and parameter streams.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "IpmTestSupport.h"

using namespace Tarvo;
using ipmtest::expectFatal;

namespace {

struct ParamFixture : ::testing::Test {
    TvxParams* params = nullptr;
    TvxParamsList* list = nullptr;
    TvxMessenger* messenger = nullptr;
    ipmtest::CaptureSink* warnings = nullptr;

    void SetUp() override {
        ASSERT_EQ(createParams(&params), 0);
        ASSERT_EQ(createParamsList(&list), 0);
        ASSERT_EQ(createMessenger(&messenger), 0);
        warnings = ipmtest::addCapture(*messenger, 5);
        list->setDeclarations(params);
        list->setMessenger(messenger);
        params->setCurrentCategory("Model/Misc");
        ASSERT_EQ(params->declareIntegerRange("Model/Solver", "solver", 0, 6, 0, ""), 0);
        ASSERT_EQ(params->declareNumberRange("Model/Eps", "eps", 0.0, 1, 1.0, 1, 1e-16, ""), 0);
        ASSERT_EQ(params->declareNumberRange("T/Unit", "unit", 0.0, 1, 1.0, 0, 0.5, ""), 0);
        ASSERT_EQ(params->declareStringValues("T/Str", "string", "x", {{"*", "anything"}}, ""), 0);
        ASSERT_EQ(params->declareStringValues("T/Flag", "flag", "no", {{"yes", "on"}, {"no", "off"}}, ""), 0);
        ASSERT_EQ(params->declareString("T/Closed", "no values", "", ""), 0);
        ASSERT_EQ(params->declareIntegerRange("T/Int", "int", 1, 100, 5, ""), 0);
    }
    void TearDown() override {
        destroyAndFreeObject(&list);
        destroyAndFreeObject(&params);
        destroyAndFreeObject(&messenger);
    }
    std::string stored(const std::string& key) const {
        const auto it = list->values().find(key);
        return it == list->values().end() ? "<none>" : it->second.value;
    }
};

TEST_F(ParamFixture, AdmissionRulesOfTheDeclarations) {
    const TvxParam* unit = params->findParam("T/Unit");  // (0 strict, 1 inclusive]
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->isValidNumber(0.0));
    EXPECT_FALSE(unit->isValidNumber(1.5));
    EXPECT_TRUE(unit->isValidNumber(1e-300));
    EXPECT_TRUE(unit->isValidNumber(1.0));
    EXPECT_EQ(list->setNumber("T/Unit", 1e-300, 1, 0), 0);
    EXPECT_EQ(stored("t/unit"), "1e-300");

    const TvxParam* integer = params->findParam("T/Int");
    EXPECT_TRUE(integer->isValidInteger(1));
    EXPECT_TRUE(integer->isValidInteger(100));
    EXPECT_FALSE(integer->isValidInteger(0));

    const TvxParam* flag = params->findParam("T/Flag");
    EXPECT_TRUE(flag->isValidString("YES"));
    EXPECT_TRUE(flag->isValidString("nO"));
    EXPECT_FALSE(flag->isValidString("yess"));
    EXPECT_EQ(flag->canonicalValue("YES"), "yes");
    EXPECT_EQ(flag->stringIndex("NO"), 1);
    EXPECT_EQ(flag->stringIndex("maybe"), -1);
    EXPECT_EQ(params->findParam("T/Str")->canonicalValue("Free Text"), "Free Text");
    expectFatal([&] { params->findParam("T/Str")->stringIndex("a"); }, kTvxParamSetUnit, 0, -1);
    EXPECT_EQ(list->setString("T/Closed", "", 1, 0), kParamNotAdmitted);  // no values: nothing admitted
}

TEST_F(ParamFixture, DeclarationsAreUniqueCaseSensitiveAndFoundAfterADot) {
    EXPECT_EQ(params->declareInteger("Model/Solver", "again", 3, ""), -1);
    const TvxParam* solver = params->findParam("Model/Solver");
    EXPECT_EQ(solver->getShortDescription(), "solver");
    EXPECT_EQ(solver->getDefaultInteger(), 0);
    EXPECT_EQ(solver->getCategory(), "Model/Misc");
    EXPECT_EQ(params->findParam("p.Model/Solver"), solver);
    EXPECT_EQ(params->findParam("a.b.Model/Solver"), solver);
    EXPECT_EQ(params->findParam("model/solver"), nullptr);
    EXPECT_EQ(params->findParam("Model/Solver."), nullptr);  // looks up the empty name
    EXPECT_EQ(params->declareInteger("model/solver", "other case", 1, ""), 0);
    EXPECT_NE(params->findParam("model/solver"), solver);
    EXPECT_GT(params->findParam("model/solver")->getSerial(), solver->getSerial());
}

TEST(ParamSerial, DeclarationNumbersStayUniqueAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<std::vector<int32_t>> serials(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &serials] {
            TvxParams* registry = nullptr;
            ASSERT_EQ(createParams(&registry), 0);
            for (int i = 0; i < 500; ++i) registry->declareInteger("P" + std::to_string(i), "", 0, "");
            for (const auto& [name, param] : registry->getParams()) serials[size_t(t)].push_back(param->getSerial());
            destroyAndFreeObject(&registry);
        });
    }
    for (auto& th : threads) th.join();
    std::set<int32_t> all;
    for (const auto& s : serials) all.insert(s.begin(), s.end());
    EXPECT_EQ(all.size(), 2000u);
}

TEST_F(ParamFixture, SetOperationsReportTheirCodesAndFormatValues) {
    EXPECT_EQ(list->setInteger("Nope", 1, 1, 0), kParamNotDeclared);
    EXPECT_EQ(list->setNumber("Model/Solver", 1.0, 1, 0), kParamWrongType);
    EXPECT_EQ(list->setInteger("Model/Solver", 7, 1, 0), kParamNotAdmitted);
    EXPECT_EQ(list->setStringUnchecked("Model/Solver", "x", 1, 0), kParamWrongType);
    EXPECT_TRUE(list->values().empty());
    EXPECT_EQ(list->setNumber("T/Unit", 0.1234567, 1, 0), 0);
    EXPECT_EQ(stored("t/unit"), "0.123457");
    EXPECT_EQ(list->setStringUnchecked("T/Flag", "maybe", 1, 0), 0);  // unchecked path
    EXPECT_EQ(stored("t/flag"), "maybe");
    EXPECT_EQ(list->setBool("T/Flag", 1, 1, 0), 0);
    EXPECT_EQ(stored("t/flag"), "YES");
    int32_t on = -1;
    EXPECT_EQ(list->getBool("T/Flag", on), 1);
    EXPECT_EQ(on, 1);
}

TEST_F(ParamFixture, GettersCountUsesFallBackToDefaultsAndRejectBadText) {
    int32_t solver = -1;
    EXPECT_EQ(list->getInteger("Model/Solver", solver), 0);
    EXPECT_EQ(solver, 0);
    double eps = 0.0;
    EXPECT_EQ(list->getNumber("Model/Eps", eps), 0);
    EXPECT_EQ(eps, 1e-16);

    // Names differing only in case share one stored value.
    ASSERT_EQ(params->declareInteger("t/int", "lower-case twin", 0, ""), 0);
    EXPECT_EQ(list->setInteger("T/Int", 9, 1, 0), 0);
    EXPECT_EQ(list->setInteger("t/int", 11, 1, 0), 0);
    int32_t value = 0;
    EXPECT_EQ(list->getInteger("T/Int", value), 1);
    EXPECT_EQ(value, 11);

    // A prefix is tried first.
    EXPECT_EQ(list->setInteger("Model/Solver", 2, 1, 0), 0);
    EXPECT_EQ(list->getInteger("Model/Solver", value, "Prefixed."), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(list->values().at("model/solver").timesUsed, 1);

    expectFatal([&] { list->getNumber("T/Str", eps); }, kTvxParamSetUnit, 0, -1);  // wrong type
    // A string twin of a number shares its key: the number getter then reads raw texts.
    ASSERT_EQ(params->declareStringValues("t/unit", "twin", "", {{"*", ""}}, ""), 0);
    const std::pair<const char*, double> texts[] = {{"1.5d-3", 0.0015}, {"2D1 ", 20.0}, {"", 0.0}};
    for (const auto& [text, number] : texts) {
        EXPECT_EQ(list->setString("t/unit", text, 1, 0), 0);
        EXPECT_EQ(list->getNumber("T/Unit", eps), 1);
        EXPECT_EQ(eps, number) << text;
    }
    EXPECT_EQ(list->setString("t/unit", "1.5x", 1, 0), 0);
    expectFatal([&] { list->getNumber("T/Unit", eps); }, kTvxParamSetUnit, 0, -1);
    expectFatal([&] { list->getInteger("Missing", value); }, kTvxParamSetUnit, 0, -1);
    std::istringstream bad("T/Unit 1.5x\n");
    EXPECT_EQ(list->readStream(messenger, bad), kParamWrongType);

    // "Yes" is fatal for getBool unless the declaration lists "yes".
    EXPECT_EQ(list->setString("T/Str", "Yes", 1, 0), 0);
    int32_t flag = -1;
    expectFatal([&] { list->getBool("T/Str", flag); }, kTvxParamSetUnit, 0, -1);
    EXPECT_EQ(list->setString("T/Flag", "Yes", 1, 0), 0);
    EXPECT_EQ(list->getBool("T/Flag", flag), 1);
    EXPECT_EQ(flag, 1);

    // IfUnset: a stored value stays; an undeclared name is fatal.
    EXPECT_EQ(list->setIntegerIfUnset("Model/Solver", 4, 1, 0), 0);
    EXPECT_EQ(stored("model/solver"), "2");
    EXPECT_EQ(list->setNumberIfUnset("Model/Eps", 1e-10, 1, 0), 0);
    EXPECT_EQ(stored("model/eps"), "1e-10");
    expectFatal([&] { list->setStringIfUnset("Nope", "x", 1, 0); }, kTvxParamSetUnit, 0, -1);
}

TEST_F(ParamFixture, StreamValuesAreProtectedAgainstLaterWrites) {
    std::istringstream in("Model/Solver 3\n# comment Model/Solver 5\nT/Str \"a b\"\nModel/Eps 1.5d-3\n");
    EXPECT_EQ(list->readStream(messenger, in), 0);
    EXPECT_EQ(stored("model/solver"), "3");
    EXPECT_EQ(stored("t/str"), "a b");
    EXPECT_EQ(stored("model/eps"), "0.0015");
    EXPECT_EQ(list->values().at("model/solver").allowClobber, 0);

    warnings->text.clear();
    EXPECT_EQ(list->setInteger("Model/Solver", 0, 1, 0), 0);
    EXPECT_EQ(stored("model/solver"), "3");
    EXPECT_EQ(warnings->text,
              "WARNING: Tried to set param \"Model/Solver\" to a value of \"0\",\n"
              "         but the previous value is set to disallow clobbering.\n"
              "         The setting will remain as: \"Model/Solver 3\"\n");
    std::string report;
    list->usageReport(report);
    EXPECT_NE(report.find("                            model/solver = 3                         1\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.rfind("                                    Name   getValue             # times used\n", 0), 0u);
}

TEST_F(ParamFixture, StreamTokensQuotesCommentsAndTheLastTokenWithoutLineEnd) {
    std::istringstream in("  T/Str a#b  # trailing comment\nModel/Solver 4");  // no line end at the end
    EXPECT_EQ(list->readStream(messenger, in), 0);
    EXPECT_EQ(stored("t/str"), "a#b");
    EXPECT_EQ(stored("model/solver"), "4");

    std::istringstream missing("Model/Solver");
    EXPECT_EQ(list->readStream(messenger, missing), kParamNotDeclared);  // value missing
    std::istringstream unknown("No/Such 1\n");
    EXPECT_EQ(list->readStream(messenger, unknown), kParamNotDeclared);
    std::istringstream huge("Model/Solver 99999999999\n");
    EXPECT_EQ(list->readStream(messenger, huge), kParamWrongType);
    // Only a leading quote opens a quoted part; a later quote is an ordinary character.
    std::string token;
    std::istringstream quoted("\"x y\"z\"w rest");
    EXPECT_EQ(readParamToken(quoted, token), 1);
    EXPECT_EQ(token, "x yz\"w");
    std::istringstream empty("   # only a comment");
    EXPECT_EQ(readParamToken(empty, token), 0);
    std::istringstream quotedEmpty("\"\"");
    EXPECT_EQ(readParamToken(quotedEmpty, token), 1);
    EXPECT_EQ(token, "");
}

TEST_F(ParamFixture, StreamMessagesAndAVeryLongToken) {
    const std::string big(100000, 'v');
    std::istringstream in("T/Str " + big + "\n");
    warnings->text.clear();
    EXPECT_EQ(list->readStream(messenger, in), 0);
    EXPECT_EQ(stored("t/str"), big);
    EXPECT_EQ(warnings->text, "Start reading parameters from stream.\nAdding parameter \"T/Str\" with value \"" +
                                  big + "\" to TvxParamsList.\nFinished reading options from file.\n");
}

TEST_F(ParamFixture, UsedReportLeavesHiddenValuesOut) {
    EXPECT_EQ(list->setInteger("Model/Solver", 1, 1, 1), 0);  // hidden
    EXPECT_EQ(list->setInteger("T/Int", 2, 1, 0), 0);
    int32_t v = 0;
    list->getInteger("T/Int", v);
    std::string report;
    list->usedReport(report);
    EXPECT_EQ(report, std::string("                                    Name   getValue             used\n") +
                          "                                   t/int = 2                     yes\n");
    TvxParamsList* copy = nullptr;
    ASSERT_EQ(createParamsList(&copy), 0);
    copy->copyValues(*list);
    EXPECT_EQ(copy->values().size(), 2u);
    EXPECT_EQ(copy->declarations(), params);
    copy->clearValues();
    EXPECT_TRUE(copy->values().empty());
    destroyAndFreeObject(&copy);
}

}  // namespace

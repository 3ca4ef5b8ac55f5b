// The public header says what the functions read: arrays of starts hold count + 1 entries,
// and which attributes a host may ask.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ApiFixture.h"

namespace {

std::string headerText() {
    std::ifstream in(TARVEX_PUBLIC_HEADER);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The comment lines right above the declaration of `function`.
std::string commentAbove(const std::string& header, const std::string& function) {
    const size_t declaration = header.find(" " + function + "(");
    if (declaration == std::string::npos) return "";
    const size_t lineStart = header.rfind('\n', declaration);
    const size_t end = header.rfind("*/", lineStart);
    const size_t start = header.rfind("/*", end);
    if (end == std::string::npos || start == std::string::npos) return "";
    return header.substr(start, end - start);
}

TEST(Header, StartArraysAreDocumentedWithCountPlusOneEntries) {
    const std::string header = headerText();
    ASSERT_FALSE(header.empty());
    const std::pair<const char*, const char*> functions[] = {{"Tvx_loadModel", "numCols + 1 entries"},
                                                             {"Tvx_addCols", "count + 1 entries"},
                                                             {"Tvx_addRows", "count + 1 entries"},
                                                             {"Tvx_addIndicators", "count + 1"}};
    for (const auto& [function, words] : functions) {
        const std::string comment = commentAbove(header, function);
        EXPECT_NE(comment.find(words), std::string::npos) << function << ":\n" << comment;
        EXPECT_EQ(comment.find("the first entry of each"), std::string::npos) << function << ":\n" << comment;
    }
}

}  // namespace

// The header's attribute table names every attribute a host may ask, each with its type and
// forms, and each name is one its getter knows (a wrong case of it is not).
TEST(Header, AttributeTableNamesEveryAttributeItsGetterKnows) {
    const std::string header = headerText();
    const size_t from = header.find("---- Attributes");
    ASSERT_NE(from, std::string::npos);
    const size_t to = header.find("*/", from);
    std::map<std::string, std::string> listed;  // name -> "type forms"
    std::istringstream table(header.substr(from, to - from));
    for (std::string line; std::getline(table, line);) {
        const size_t open = line.find(" *   \"");
        if (open != 0) continue;
        const size_t close = line.find('"', 6);
        std::istringstream rest(line.substr(close + 1));
        std::string type, form;
        rest >> type >> form;
        if (!form.empty() && form.back() == ',') form.pop_back();  // "index, array"
        listed[line.substr(6, close - 6)] = type + " " + form;
    }
    const std::map<std::string, std::string> attributes = {
        {"ProbName", "string scalar"},       {"RowName", "string index"},       {"ColName", "string index"},
        {"MinSense", "integer scalar"},      {"HasSolution", "integer scalar"},  {"HasPrimalRay", "integer scalar"},
        {"HasDualRay", "integer scalar"},    {"NumVars", "integer scalar"},      {"NumConss", "integer scalar"},
        {"NumEnts", "integer scalar"},       {"SPX/NumIters", "integer scalar"}, {"IPM/NumIters", "integer scalar"},
        {"IsInteger", "integer index"},     {"ColBasis", "integer index"},     {"RowBasis", "integer index"},
        {"ColIIS", "integer index"},        {"RowIIS", "integer index"},       {"ObjConst", "real scalar"},
        {"PrimalObjVal", "real scalar"},     {"DualObjVal", "real scalar"},      {"PresolverTime", "real scalar"},
        {"SolverTime", "real scalar"},       {"SolutionTime", "real scalar"},    {"MIP/GapAbs", "real scalar"},
        {"MIP/GapRel", "real scalar"},       {"LB", "real index"},              {"UB", "real index"},
        {"Obj", "real index"},              {"LHS", "real index"},             {"RHS", "real index"},
        {"PrimalSoln", "real index"},       {"DualSoln", "real index"},        {"Activity", "real index"},
        {"ReducedCost", "real index"},      {"SymMatPrimalSoln", "real symmetric"}};
    EXPECT_EQ(listed, attributes);

    apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* model = nullptr;
    ASSERT_EQ(Tvx_createMdl(&model), 0);
    Tvx_setLogToConsole(model, 0);
    // A column, a row and a matrix variable, so that every getter looks at the name.
    const int column[] = {0};
    const double one[] = {1};
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 1, 0, nullptr, nullptr, "x", 0), 0);
    ASSERT_EQ(Tvx_addRow(model, 0, 1, 1, column, one, "r"), 0);
    ASSERT_EQ(Tvx_addSymMat(model, 1, "X"), 0);
    // The getter of the name's type and form, and its code for a name it does not know.
    const auto ask = [&](const std::string& name, const std::string& kind, TvxResult& unknown) {
        char text[64];
        int integer = 0;
        double real = 0;
        const char* n = name.c_str();
        const int zero[] = {0};
        if (kind == "string scalar") return unknown = -2010, Tvx_getStrAttr(model, n, sizeof text, text);
        if (kind == "string index") return unknown = -2010, Tvx_getStrAttrIndex(model, n, 0, sizeof text, text);
        if (kind == "integer scalar") return unknown = -2011, Tvx_getIntAttr(model, n, &integer);
        if (kind == "integer index") return unknown = -2011, Tvx_getIntAttrIndex(model, n, 0, &integer);
        if (kind == "real scalar") return unknown = -2012, Tvx_getRealAttr(model, n, &real);
        if (kind == "real index") return unknown = -2012, Tvx_getRealAttrIndex(model, n, 0, &real);
        return unknown = -2013, Tvx_getRealAttrSymMat(model, n, 0, 1, zero, zero, &real);
    };
    for (const auto& [name, kind] : listed) {
        TvxResult unknown = 0;
        EXPECT_NE(ask(name, kind, unknown), unknown) << name << " is not known to its getter";
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(ask(lower, kind, unknown), unknown) << lower;
    }
    Tvx_freeMdl(&model);
}

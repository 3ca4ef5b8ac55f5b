// The exact printouts of parameter declarations: text block, listing line and LaTeX.
#include <gtest/gtest.h>

#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "IpmTestSupport.h"

using namespace Tarvo;

namespace {

struct PrintFixture : ::testing::Test {
    TvxParams* params = nullptr;
    TvxMessenger* messenger = nullptr;
    ipmtest::CaptureSink* out = nullptr;

    void SetUp() override {
        ASSERT_EQ(createParams(&params), 0);
        ASSERT_EQ(createMessenger(&messenger), 0);
        out = ipmtest::addCapture(*messenger, 3);
        params->setCurrentCategory("Cat");
        ASSERT_EQ(params->declareNumber("T/Num", "a number", 0.5, ""), 0);
        ASSERT_EQ(params->declareIntegerLower("T/Int", "an integer", 1, 5, ""), 0);
        ASSERT_EQ(params->declareStringValues("T/Str", "a switch", "yes", {{"yes", "on"}, {"no", "off"}}, ""), 0);
        ASSERT_EQ(params->declareNumberRange("Ips/Model/x_y", "x_y bounded", 0.0, 1, 1e100, 0, 1e-6, ""), 0);
        params->setCurrentCategory("Other");
        ASSERT_EQ(params->declareInteger("A/First", "declared later, sorts first by name", 0, ""), 0);
    }
    void TearDown() override {
        destroyAndFreeObject(&params);
        destroyAndFreeObject(&messenger);
    }
    std::string take() {
        std::string text = out->text;
        out->text.clear();
        return text;
    }
};

TEST_F(PrintFixture, BlockForms) {
    params->findParam("T/Num")->printBlock(*messenger);
    EXPECT_EQ(take(), "\n### T/Num (real type) ###\nCategory: Cat\nDescription: a number\n-inf <= (0.5) <= +inf\n");
    params->findParam("T/Int")->printBlock(*messenger);
    EXPECT_EQ(take(), "\n### T/Int (integer type) ###\nCategory: Cat\nDescription: an integer\n1 <= (5) <= +inf\n");
    params->findParam("T/Str")->printBlock(*messenger);
    EXPECT_EQ(take(), "\n### T/Str (string type) ###\nCategory: Cat\nDescription: a switch\n"
                      "Valid Settings:\n\tyes (on)\n\tno (off)\nDefault: \"yes\"\n");
    params->findParam("Ips/Model/x_y")->printBlock(*messenger);
    EXPECT_EQ(take(), "\n### Ips/Model/x_y (real type) ###\nCategory: Cat\nDescription: x_y bounded\n"
                      "0 < (1e-06) <= 1e+100\n");
}

TEST_F(PrintFixture, ListingForms) {
    params->findParam("T/Num")->printLine(*messenger);
    EXPECT_EQ(take(), "T/Num                               -inf <  (        0.5) <  +inf      \n   a number\n\n");
    params->findParam("T/Int")->printLine(*messenger);
    EXPECT_EQ(take(), "T/Int                                  1 <= (          5) <  +inf      \n   an integer\n\n");
    params->findParam("T/Str")->printLine(*messenger);
    EXPECT_EQ(take(), "T/Str                         (\"yes\")\n   a switch\n   Possible values:\n"
                      "    - yes                     [on]\n    - no                      [off]\n\n");
    // A long short description wraps at 76 characters, later lines indented by three.
    std::string words;
    for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i % 10) + " ";
    words.pop_back();
    ASSERT_EQ(params->declareNumber("T/Long", words, 1.0, "long text"), 0);
    params->findParam("T/Long")->printLine(*messenger);
    const std::string text = take();
    const std::string firstLine = words.substr(0, words.rfind(' ', 76));
    EXPECT_NE(text.find("   " + firstLine + "\n   word"), std::string::npos) << text;
    EXPECT_NE(text.find("\n     long text\n\n"), std::string::npos) << text;
}

TEST_F(PrintFixture, LatexForms) {
    EXPECT_EQ(latexNumber(1e+100), "1 \\cdot 10^{+100}");
    EXPECT_EQ(latexNumber(1e-06), "1 \\cdot 10^{-06}");
    EXPECT_EQ(latexNumber(0.5), "0.5");
    EXPECT_EQ(latexEscape("a_b^c"), "a\\_b\\^c");

    params->findParam("T/Num")->printLatex(*messenger);
    EXPECT_EQ(take(), "\\paragraph{T/Num:}\\label{sec:T/Num} a number $\\;$ \\\\\n"
                      " The valid range for this real param is \n${\\tt -inf} <  {\\tt T/Num } <  {\\tt +inf}$\n"
                      "and its default value is $0.5$.\n\n\n");
    params->findParam("Ips/Model/x_y")->printLatex(*messenger);
    EXPECT_EQ(take(), "\\paragraph{Ips/Model/x\\_y:}\\label{sec:Ips/Model/x_y} x\\_y bounded $\\;$ \\\\\n"
                      " The valid range for this real param is \n$0 <  {\\tt Ips/Model/x\\_y } \\le 1 \\cdot 10^{+100}$\n"
                      "and its default value is $1 \\cdot 10^{-06}$.\n\n\n");
    params->findParam("T/Int")->printLatex(*messenger);
    EXPECT_EQ(take(), "\\paragraph{T/Int:}\\label{sec:T/Int} an integer $\\;$ \\\\\n"
                      " The valid range for this integer param is\n$1 \\le {\\tt T/Int } <  {\\tt +inf}$\n"
                      "and its default value is $5$.\n\n\n");
    params->findParam("T/Str")->printLatex(*messenger);
    EXPECT_EQ(take(), "\\paragraph{T/Str:}\\label{sec:T/Str} a switch $\\;$ \\\\\n"
                      "\nThe default value for this string param is \"yes\".\n\\\\ \nPossible values:\n"
                      "\\begin{itemize}\n   \\item yes: on\n   \\item no: off\n\\end{itemize}\n\n");
}

TEST_F(PrintFixture, RegistryPrintoutsByCategoryAndEntries) {
    params->printText(*messenger, {});
    EXPECT_EQ(take(), "");
    params->printText(*messenger, {"Other", "Cat"});
    const std::string text = take();
    EXPECT_EQ(text.rfind("\n### Other ###\n\n\n### A/First (integer type) ###", 0), 0u) << text;
    // Declaration order within a category, not name order.
    const size_t num = text.find("### T/Num"), integer = text.find("### T/Int"), str = text.find("### T/Str"),
                 xy = text.find("### Ips/Model/x_y");
    EXPECT_LT(num, integer);
    EXPECT_LT(integer, str);
    EXPECT_LT(str, xy);

    params->printLatex(*messenger, {"#Model", "T/Int", "No/Such"});
    const std::string latex = take();
    EXPECT_EQ(latex.rfind("\\subsection{Model}\n\n\\paragraph{T/Int:}", 0), 0u);
    EXPECT_EQ(latex.find("No/Such"), std::string::npos);
    params->printLatex(*messenger, {});
    const std::string all = take();
    EXPECT_LT(all.find("{A/First:}"), all.find("{Ips/Model/x\\_y:}"));  // name order
    EXPECT_LT(all.find("{Ips/Model/x\\_y:}"), all.find("{T/Int:}"));
}

}  // namespace

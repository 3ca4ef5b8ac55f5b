// The public header says what the functions read: arrays of starts hold count + 1 entries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

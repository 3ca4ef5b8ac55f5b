// The name index of the MPS reader: look-ups by view and by string (a word at a time for
// short names) give the same answers, whatever the string buffers hold behind the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/MpsFileModel.h"

using namespace Tarvo;

namespace {

// A string of the text whose buffer holds other characters behind it (behind the terminator,
// the filler): cut from a longer one.
std::string withGarbageBehind(const std::string& text, char filler = 'X') {
    std::string s = text + std::string(18, filler);
    s.resize(text.size());
    return s;
}

// Names of every length from 0 to 20 that differ from one another only in their last
// character or their length, around the word bounds 8 and 16.
std::vector<std::string> nameTable() {
    std::vector<std::string> names;
    for (size_t length = 0; length <= 20; ++length) {
        const std::string stem(length, 'r');
        names.push_back(withGarbageBehind(stem));
        if (length > 0) names.push_back(withGarbageBehind(stem.substr(0, length - 1) + "7"));
    }
    return names;
}

TEST(MpsNameIndex, ViewsAndStringsFindTheSameNames) {
    const std::vector<std::string> names = nameTable();
    MpsNameIndex index;
    index.build(names);
    for (size_t i = 0; i < names.size(); ++i) {
        // Probed out of order (the hint misses) and in order (it hits).
        const std::string& name = names[names.size() - 1 - i];
        const int32_t expected = static_cast<int32_t>(names.size() - 1 - i);
        EXPECT_EQ(index.find(std::string_view(name)), expected) << '"' << name << '"';
        EXPECT_EQ(index.findHeld(withGarbageBehind(name, 'Y')), expected) << '"' << name << '"';
    }
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.findHeld(names[i]), static_cast<int32_t>(i));
    for (const std::string& missing : {std::string(21, 'r'), std::string(7, 'r') + "8", std::string(15, 'r') + "8",
                                       std::string(16, 'r') + "8", std::string("R")}) {
        EXPECT_EQ(index.find(std::string_view(missing)), -1) << missing;
        EXPECT_EQ(index.findHeld(withGarbageBehind(missing, 'Y')), -1) << missing;
    }
}

TEST(MpsNameIndex, TheFirstOfEqualNamesWins) {
    const std::vector<std::string> names = {"c1", "c2", withGarbageBehind("c1"), "c3", "c2"};
    MpsNameIndex index;
    index.build(names);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(index.findHeld("c1"), 0);
        EXPECT_EQ(index.findHeld("c2"), 1);
        EXPECT_EQ(index.find(std::string_view("c2")), 1);
        EXPECT_EQ(index.findHeld("c3"), 3);
    }
    // Repeats one, eight and more names after the first (the index hashes names ahead).
    std::vector<std::string> many;
    for (int k = 0; k < 12; ++k) many.push_back("c" + std::to_string(k));
    for (const char* repeat : {"c11", "c5", "c0", "c12", "c12"}) many.push_back(repeat);
    index.build(many);
    for (const auto& [name, first] : {std::pair{"c11", 11}, {"c5", 5}, {"c0", 0}, {"c12", 15}, {"c7", 7}})
        EXPECT_EQ(index.findHeld(name), first) << name;
}

TEST(MpsNameIndex, PaddedComparisonAgreesWithThePlainOne) {
    const std::vector<std::string> names = nameTable();
    for (const std::string& a : names)
        for (const std::string& b : names) {
            const std::string heldA = withGarbageBehind(a, 'Y'), heldB = withGarbageBehind(b, 'Z');
            EXPECT_EQ(sameMpsNamePadded(heldA, heldB), sameMpsName(a, b)) << '"' << a << "\" \"" << b << '"';
        }
}

}  // namespace

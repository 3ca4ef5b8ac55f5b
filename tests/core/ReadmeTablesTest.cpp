// The README's tables against the code they describe: the parameter list holds every public
// parameter of the parameter table, in its order, with its type, default and bounds; the
// exit-code table gives each listed result code the exit status the program's 8 bits make of
// it. A failure prints the rows the table should hold.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ParameterTable.h"
#include "core/ResultCodes.h"

namespace {

// The rows of the table under the README heading `heading` (lines that begin with "| " up to
// the next heading), split into trimmed cells; the header and rule rows are left out.
std::vector<std::vector<std::string>> tableRows(const std::string& heading) {
    std::ifstream in(TARVEX_README);
    std::string line;
    bool inside = false;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inside = line == heading;
        if (!inside || line.rfind("| ", 0) != 0 || line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::stringstream split(line.substr(1));
        for (std::string cell; std::getline(split, cell, '|');) {
            const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
        }
        rows.push_back(cells);
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the header row
    return rows;
}

// A number as the README writes it: decimal, "1e-6", 1.7976931348623157e308.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The shortest text that reads back as v.
std::string shortest(double v) {
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end.ptr);
}

struct Expected {
    std::string name, type, value, minimum, maximum;
};

TEST(ReadmeTables, ParameterListIsThePublicParameterTable) {
    Tarvo::ParameterTable table;
    std::vector<Expected> expected;
    for (const Tarvo::IntParamDef& d : table.listPublicInts())
        expected.push_back({d.name, "integer", std::to_string(d.value), std::to_string(d.minimum),
                            std::to_string(d.maximum)});
    for (const Tarvo::RealParamDef& d : table.listPublicDoubles())
        expected.push_back({d.name, "real", shortest(d.value), shortest(d.minimum), shortest(d.maximum)});
    for (const Tarvo::StringParamDef& d : table.listPublicStrings()) expected.push_back({d.name, "text", d.value, "", ""});

    std::ostringstream wanted;
    for (const Expected& e : expected)
        wanted << "| \"" << e.name << "\" | " << e.type << " | " << (e.type == "text" ? "empty" : e.value) << " | "
               << (e.type == "text" ? "" : e.minimum + " to " + e.maximum) << " | ... |\n";
    const std::vector<std::vector<std::string>> rows = tableRows("## Parameters");
    ASSERT_EQ(rows.size(), expected.size()) << "the rows the list should hold:\n" << wanted.str();
    for (size_t k = 0; k < rows.size(); ++k) {
        const Expected& e = expected[k];
        const std::vector<std::string>& row = rows[k];
        SCOPED_TRACE(e.name);
        ASSERT_GE(row.size(), 5u);
        EXPECT_EQ(row[0], "\"" + e.name + "\"") << wanted.str();
        EXPECT_EQ(row[1], e.type);
        EXPECT_FALSE(row[4].empty()) << "no meaning given";
        if (e.type == "text") {
            EXPECT_EQ(row[2], "empty");
            continue;
        }
        EXPECT_EQ(number(row[2]), number(e.value)) << row[2];
        const size_t to = row[3].find(" to ");
        ASSERT_NE(to, std::string::npos) << row[3];
        EXPECT_EQ(number(row[3].substr(0, to)), number(e.minimum)) << row[3];
        EXPECT_EQ(number(row[3].substr(to + 4)), number(e.maximum)) << row[3];
    }
}

TEST(ReadmeTables, ExitStatusIsTheCodesLowByte) {
    const std::vector<std::vector<std::string>> rows = tableRows("## Exit codes of the tarvex program");
    ASSERT_GT(rows.size(), 10u);
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        const int code = std::atoi(row[0].c_str());
        const int status = std::atoi(row[1].c_str());
        EXPECT_EQ(status, code & 0xff);
        // Only a run without a failure code exits 0.
        EXPECT_EQ(status == 0, code == 0);
        if (code != 0) {
            EXPECT_STRNE(Tarvo::resultCodeText(code), "Unrecognized result code.");
        }
    }
}

}  // namespace

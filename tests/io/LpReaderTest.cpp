// LP reader: the grammar, its edges, file opening, and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "core/Exceptions.h"
#include "api/ApiFixture.h"
#include "io/LpTestSupport.h"

namespace Tarvo {
namespace {

using namespace iotest;
using Doubles = std::vector<double>;

Doubles objectiveOf(const LpFileModel& m) {
    return Doubles(m.objective(), m.objective() + m.columnCount());
}

// The coefficient of column j in row i (0 when absent).
double entry(LpFileModel& m, int32_t i, int32_t j) {
    const CompressedSparseMatrix* a = m.columnMatrix();
    for (int32_t e = a->columnStarts[j]; e < a->columnStarts[j + 1]; ++e)
        if (a->rowIndices[e] == i) return a->values[e];
    return 0.0;
}

TEST(LpReader, SmallMaximisingModel) {
    LpFileModel m;
    readLpText(m, "Maximize\n obj: 3 x + 2 y + 5\nsubject to\n c1: x + y <= 4\nend\n");
    EXPECT_TRUE(m.maximise());
    EXPECT_EQ(objectiveOf(m), (Doubles{-3, -2}));
    EXPECT_EQ(m.objectiveConstant(), 5);
    EXPECT_EQ(rowNames(m), (std::vector<std::string>{"c1", "obj"}));
    EXPECT_EQ(columnNames(m), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(m.rowLower()[0], -kLpInf);
    EXPECT_EQ(m.rowUpper()[0], 4);
    EXPECT_EQ(Doubles(m.columnLower(), m.columnLower() + 2), (Doubles{0, 0}));
    EXPECT_EQ(Doubles(m.columnUpper(), m.columnUpper() + 2), (Doubles{kLpInf, kLpInf}));
    EXPECT_EQ(m.columnTypes(), nullptr);
    // The same text on one line reads the same.
    LpFileModel one;
    readLpText(one, "Maximize obj: 3 x + 2 y + 5 subject to c1: x + y <= 4 end");
    EXPECT_EQ(objectiveOf(one), objectiveOf(m));
    EXPECT_EQ(one.objectiveConstant(), 5);
}

TEST(LpReader, TermsRelationsAndRowNames) {
    LpFileModel m;
    readLpText(m,
               "\\Problem name: ignored\nMIN\n obj: - x + 0 z\nST\n"
               " x + x - 3 y + y <= 2\n"
               " named : x >= -1.5\n"
               " 2 y = 3\n"
               " x + y <= 0\n"
               "Bounds\n x free\nEnd\n");
    EXPECT_FALSE(m.maximise());
    EXPECT_EQ(rowNames(m), (std::vector<std::string>{"cons0", "named", "cons2", "cons3", "obj"}));
    EXPECT_EQ(entry(m, 0, 0), 2);
    EXPECT_EQ(entry(m, 0, 2), -2);
    EXPECT_EQ(Doubles(m.rowLower(), m.rowLower() + 4), (Doubles{-kLpInf, -1.5, 3, -kLpInf}));
    EXPECT_EQ(Doubles(m.rowUpper(), m.rowUpper() + 4), (Doubles{2, kLpInf, 3, 0}));
    // Repeated columns: the sum stands at the first occurrence and zeros are left out.
    EXPECT_EQ(m.columnMatrix()->numNonzeros, 6);
    EXPECT_EQ(m.columnLower()[0], -kLpInf);
    EXPECT_EQ(m.columnUpper()[0], kLpInf);
}

TEST(LpReader, WrittenRangedRowsReadBackAsOneRow) {
    LpFileModel m;
    readLpText(m,
               "min\n obj: x\nst\n c1: x + y <= 4\n c1_low: x + y >= 0\n"
               " c2: x + y <= 4\n c2_low: x + 2 y >= 0\n c3: x <= 1\n other_low: x >= 0\nend");
    EXPECT_EQ(rowNames(m), (std::vector<std::string>{"c1", "c2", "c2_low", "c3", "other_low", "obj"}));
    EXPECT_EQ(Doubles(m.rowLower(), m.rowLower() + 5), (Doubles{0, -kLpInf, 0, -kLpInf, 0}));
    EXPECT_EQ(Doubles(m.rowUpper(), m.rowUpper() + 5), (Doubles{4, 4, kLpInf, 1, kLpInf}));
    EXPECT_EQ(entry(m, 2, 1), 2);
}

TEST(LpReader, WrittenModelReadsBack) {
    LpFileModel m;
    const uint8_t types[] = {1, 0, 3, 4, 0};
    loadDense(m, 3, 5, {1, 0.1, 0, -3, 0, 0, 1e-7, 2, 0, 0, 1, 1, 1, 1, 0},
              {0, -kLpInf, 1e-9, -2, 0}, {1, kLpInf, 7, 8, kLpInf}, {-1, 0, 1.0 / 3, 2, 0},
              {-1, 2.5, -kLpInf}, {4, 2.5, 1e30}, types);
    const char* rowNames[] = {"range", "fix", "cap", "profit"};
    const char* columnNames[] = {"a", "b", "c", "d", "unused"};
    m.setNames(rowNames, columnNames);
    m.setObjectiveConstant(-12.5);
    m.setMaximise(true);
    TempDir dir;
    writeLpFile(m, dir.file("model.lp"), true);
    LpFileModel back;
    readLp(back, dir.file("model.lp"));
    EXPECT_TRUE(back.maximise());
    EXPECT_EQ(back.objectiveConstant(), -12.5);
    EXPECT_EQ(iotest::rowNames(back), iotest::rowNames(m));
    EXPECT_EQ(iotest::columnNames(back), (std::vector<std::string>{"a", "c", "d", "b", "unused"}));
    const int order[] = {0, 2, 3, 1, 4};
    for (int k = 0; k < 5; ++k) {
        const int j = order[k];
        EXPECT_EQ(back.columnLower()[k], m.columnLower()[j]) << k;
        EXPECT_EQ(back.columnUpper()[k], m.columnUpper()[j]) << k;
        // The objective is stored negated for a maximising file.
        EXPECT_EQ(back.objective()[k], -m.objective()[j]) << k;
        EXPECT_EQ(back.columnTypes()[k], types[j]) << k;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(entry(back, i, k), entry(m, i, j)) << i << " " << k;
    }
    EXPECT_EQ(Doubles(back.rowLower(), back.rowLower() + 3), Doubles(m.rowLower(), m.rowLower() + 3));
    EXPECT_EQ(Doubles(back.rowUpper(), back.rowUpper() + 3), Doubles(m.rowUpper(), m.rowUpper() + 3));
}

// An explicit zero is no entry (the store holds none, and the model's counts agree with it);
// its column stays a column.
TEST(LpReader, ExplicitZerosAreNoEntries) {
    for (const char* row : {" r: 0 x + y >= 1", " r: - 0 x + y >= 1", " r: y - 0 x >= 1", " r: y + 0.0e5 x >= 1"}) {
        LpFileModel m;
        readLpText(m, std::string("min\n x + y\nst\n") + row + "\nend");
        EXPECT_EQ(m.columnCount(), 2) << row;
        EXPECT_EQ(m.columnMatrix()->numNonzeros, 1) << row;
        EXPECT_EQ(entry(m, 0, 0), 0) << row;
        EXPECT_EQ(entry(m, 0, 1), 1) << row;
    }
}

TEST(LpReader, SenseKeywordMustStandAlone) {
    LpFileModel m;
    readLpText(m, "min: x + y\nmax\n obj: z\nst\n r: z <= 1\nend");
    EXPECT_TRUE(m.maximise());
    EXPECT_EQ(columnNames(m), (std::vector<std::string>{"z"}));
    EXPECT_THROW(readLpText(m, "objective: x + y\nst\nend"), FormatException);
}

TEST(LpReader, BoundStatements) {
    LpFileModel m;
    readLpText(m,
               "min\n obj: a + b + c + d + e + f + g + h\nst\n r: a >= 0\nBounds\n"
               " -inf <= a <= 3\n 2 >= b >= -1\n c = 3\n d <= 5 d free\n 1 <= e\n"
               " 3 = f = 3.000001\n g >= - INFINITY\n h\n h <= +inf\nEnd");
    EXPECT_EQ(Doubles(m.columnLower(), m.columnLower() + 8),
              (Doubles{-kLpInf, -1, 3, -kLpInf, 1, 3, -kLpInf, 0}));
    EXPECT_EQ(Doubles(m.columnUpper(), m.columnUpper() + 8), (Doubles{3, 2, 3, 5, kLpInf, 3, kLpInf, kLpInf}));
    // After "x" a token that is no relation begins the next statement.
    readLpText(m, "min\n obj: x\nst\n r: x >= 0\nBounds\n x 5 <= z\nEnd");
    EXPECT_EQ(m.columnCount(), 2);
    EXPECT_EQ(Doubles(m.columnLower(), m.columnLower() + 2), (Doubles{0, 5}));
}

TEST(LpReader, BadStatementsFail) {
    const char* cases[] = {
        "min\n obj: x\nst\n r: x >= 0\nBounds\n 3 = x = 3.1\nEnd",
        "min\n obj: x\nst\n r: x >= 0\nBounds\n 1 <= x >= 4\nEnd",
        "min\n obj: x\nst\n r: x >= 0\nBounds\n 1 x\nEnd",
        "min\n obj: x\nst\n r: x >= 0\nBounds\n x <= y\nEnd",
        "min\n a: x\n b: y\n c: z\nst\n r: x >= 0\nend",
        "min\n obj: x\nsubject too\n r: x >= 0\nend",
        "min\n obj: x\nst\n r: x >=",
        "min\n obj: x\nst\n r: x + y",
        "min\n obj: x\nst\n r: x >= 0\n nonsense\nend",
        "min\n obj: x\nst\n r: x >= 0\n foo\n",
        "nothing here at all\n",
    };
    for (const char* text : cases) {
        LpFileModel m;
        EXPECT_THROW(readLpText(m, text), FormatException) << text;
    }
    // The text after "subject" must be "to"; end of input there reads the final "End".
    LpFileModel m;
    EXPECT_THROW(readLpText(m, "min\n obj: x\nsubject"), FormatException);
}

TEST(LpReader, CommentsAnywhere) {
    LpFileModel m;
    readLpText(m,
               "\\ leading comment\nmin \\ after the sense\n obj: x / slash comment\n + y\nst\n"
               " r: x \\ inside a row\n + y >= 1\n\\ before the end\nend");
    EXPECT_EQ(columnNames(m), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(entry(m, 0, 1), 1);
}

TEST(LpReader, SectionsAndNewColumns) {
    LpFileModel m;
    readLpText(m,
               "min\n obj: x + y\nst\n r: x + y >= 1\nBounds\n -3 <= y <= 7\n"
               "Integers\n x i1\nBinaries\n y b1\nSemi-continuous\n x s1\n"
               "Generals\n s1\nBounds\n 2 <= s1 <= 9\n");  // no "end": finished at the end of input
    EXPECT_EQ(columnNames(m), (std::vector<std::string>{"x", "y", "i1", "b1", "s1"}));
    const uint8_t* t = m.columnTypes();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(t, t + 5), (std::vector<uint8_t>{4, 1, 1, 1, 4}));
    EXPECT_EQ(Doubles(m.columnLower(), m.columnLower() + 5), (Doubles{0, 0, 0, 0, 2}));
    EXPECT_EQ(Doubles(m.columnUpper(), m.columnUpper() + 5), (Doubles{kLpInf, 1, kLpInf, 1, 9}));
    EXPECT_EQ(m.rowMatrix()->numRows, 5);
}

TEST(LpReader, NoConstraintsAndManyDeclaredColumns) {
    LpFileModel m;
    std::string text = "max\n obj: a\nst\nGenerals\n";
    for (int k = 0; k < 300; ++k) text += " g" + std::to_string(k);
    readLpText(m, text + "\nend");
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 301);
    EXPECT_STREQ(m.columnName(300), "g299");
}

TEST(LpReader, TwoObjectivesAndConstant) {
    LpFileModel m;
    readLpText(m, "min\n first: x + 2 y\n second: 3 x - 4\nst\n r: x >= 0\nend");
    EXPECT_EQ(m.objectiveCount(), 2);
    EXPECT_EQ(objectiveOf(m), (Doubles{1, 2}));
    EXPECT_EQ(Doubles(m.objective(1), m.objective(1) + 2), (Doubles{3, 0}));
    EXPECT_EQ(m.objectiveConstant(), -4);
    EXPECT_STREQ(m.rowName(1), "first");
    EXPECT_EQ(m.objectiveName(1), "second");
}

TEST(LpReader, SosSets) {
    LpFileModel m;
    readLpText(m,
               "min\n obj: a + b + c\nst\n r: a + b + c >= 1\nSOS\n"
               " s1: S1 :: a:3 b:1 c:2\n s2: S2:: c: 5 a:4\n"
               " bad: S3:: a:1 b:2\n dup: S1:: a:1 b:1 c:3\n unknown: S1:: a:1 zz:2\n"
               " S2:: b:7\nend");
    const auto& sets = m.sosSets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].type, 1);
    EXPECT_EQ(sets[0].members, (std::vector<int32_t>{1, 2, 0}));  // by increasing weight
    EXPECT_EQ(sets[0].weights, (Doubles{1, 2, 3}));
    EXPECT_EQ(sets[1].type, 2);
    EXPECT_EQ(sets[1].members, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(sets[2].members, (std::vector<int32_t>{1}));
}

TEST(LpReader, LongLinesAndTokens) {
    // A row of 400 terms on one line crosses many input pieces.
    std::string row = " r:";
    for (int k = 0; k < 400; ++k) row += " + " + std::to_string(k + 1) + " column_with_long_name_" + std::to_string(k);
    LpFileModel m;
    readLpText(m, "min\n obj: column_with_long_name_0\nst\n" + row + " <= 10\nend");
    ASSERT_EQ(m.columnCount(), 400);
    for (int k = 0; k < 400; ++k) ASSERT_EQ(entry(m, 0, k), k + 1) << k;
    EXPECT_EQ(columnNames(m)[399], "column_with_long_name_399");
    // A token longer than the limit fails cleanly.
    EXPECT_THROW(readLpText(m, "min\n obj: " + std::string(5000, 'x') + "\nst\nend"), FormatException);
}

TEST(LpReader, FileNamesAndCompression) {
    TempDir dir;
    const std::string text = "min\n obj: x\nst\n r: x >= 1\nend\n";
    LpFileModel m;
    writeGzip(dir.file("model.lp.gz"), text);
    readLp(m, dir.file("model.lp.gz"));
    EXPECT_EQ(m.rowLower()[0], 1);
    writeText(dir.file("plain.ilp"), text);
    EXPECT_NO_THROW(readLp(m, dir.file("plain.ilp")));
    writeText(dir.file("Model.LP"), text);
    EXPECT_THROW(readLp(m, dir.file("Model.LP")), FileReadException);
    EXPECT_THROW(readLp(m, dir.file("missing.lp")), FileReadException);
    EXPECT_THROW(readLp(m, dir.file("missing.lp.gz")), FileReadException);
    writeText(dir.file("model.txt"), text);
    EXPECT_THROW(readLp(m, dir.file("model.txt")), FileReadException);
}

// Damaged copies of a valid file: each is read or refused with the reader's exceptions, never
// anything worse.
// The message of the FormatException that reading the text raises.
std::string lpError(const std::string& text) {
    LpFileModel m;
    try {
        readLpText(m, text);
    } catch (const FormatException& e) {
        return e.what();
    }
    ADD_FAILURE() << "no FormatException: " << text;
    return "";
}

TEST(LpReader, ConstraintsKeywordCutAtEveryPieceBoundary) {
    // The objective line is cut into pieces of 1023 characters; the keyword is placed so that
    // the cut falls at each of its positions, with and without an objective constant before it.
    for (const std::string keyword : {"subject to", "s.t.", "ST.", "st"}) {
        for (const std::string objective : {" obj: x + y", " obj: x + y + 5"}) {
            for (size_t at = 0; at <= keyword.size(); ++at) {
                std::string line = objective;
                line.append(1023 - at - line.size() - 1, ' ');
                line += " " + keyword;
                LpFileModel m;
                readLpText(m, "min\n" + line + "\n c1: x + y >= 1\nend\n");
                const std::string where = keyword + " cut after " + std::to_string(at);
                ASSERT_EQ(m.columnCount(), 2) << where;
                EXPECT_EQ(objectiveOf(m), (Doubles{1, 1})) << where;
                EXPECT_EQ(m.objectiveConstant(), objective.back() == '5' ? 5.0 : 0.0) << where;
                EXPECT_EQ(rowNames(m), (std::vector<std::string>{"c1", "obj"})) << where;
            }
        }
    }
    // A name that merely begins like a keyword stays a name when the cut splits it.
    std::string line = " obj: x + y +";
    line.append(1023 - 2 - line.size() - 1, ' ');
    line += " stock";
    LpFileModel m;
    readLpText(m, "min\n" + line + "\nst\n c1: x + y >= 1\nend\n");
    EXPECT_EQ(columnNames(m), (std::vector<std::string>{"x", "y", "stock"}));
    EXPECT_EQ(objectiveOf(m), (Doubles{1, 1, 1}));
}

TEST(LpReader, NanAndBoundsWithoutAnyValueAreRefusedNamingTheLine) {
    const std::string head = "min\n obj: x + y + z\nst\n c1: x + y >= 1\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + " c2: x + y <= nan\nend\n", "LP file, line 5: NaN in [nan]."},
        {head + " c2: x - y >= -NaN\nend\n", "LP file, line 5: NaN in [-NaN]."},
        {head + "sos\n s1: S1:: x:1 y:nan\nend\n", "LP file, line 6: NaN in [nan]."},
        {head + "bounds\n x <= nan\nend\n", "LP file, line 6: [nan] where a bound value must stand."},
        {head + "bounds\n inf <= z\nend\n", "LP file: Column [z] has lower bound +infinity."},
        {head + "bounds\n z <= -infinity\nend\n", "LP file: Column [z] has upper bound -infinity."},
        {head + " c2: x >= inf\nend\n", "LP file: Row [c2] has lower bound +infinity."},
        {head + " c2: x = -infinity\nend\n", "LP file: Row [c2] has upper bound -infinity."},
    };
    for (const auto& c : cases) EXPECT_EQ(lpError(c.text), c.message) << c.text;
    // Bounds that cross stay a model (an infeasible one); the solve reports it.
    LpFileModel m;
    readLpText(m, head + "bounds\n 0 <= z <= -1e30\nend\n");
    EXPECT_EQ(m.columnUpper()[2], -1e30);
}

// The model as one line: the first objective's terms and constant, then each row as
// "name: lower <= terms <= upper", then the columns whose bounds are not [0, inf].
std::string modelLine(LpFileModel& m) {
    auto number = [](double v) {
        if (v >= kLpInf) return std::string("inf");
        if (v <= -kLpInf) return std::string("-inf");
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    auto term = [&](std::string& out, double c, const char* name) {
        if (out.empty() || out.back() == ' ') {
            out += c == 1 ? "" : (c == -1 ? "-" : number(c) + " ");
        } else {
            out += c < 0 ? " - " : " + ";
            out += std::fabs(c) == 1 ? "" : number(std::fabs(c)) + " ";
        }
        out += name;
    };
    std::string out;
    for (int32_t j = 0; j < m.columnCount(); ++j)
        if (m.objective()[j] != 0) term(out, m.objective()[j], m.columnName(j));
    if (m.objectiveConstant() != 0) out += " + " + number(m.objectiveConstant());
    const CompressedSparseMatrix& rows = *m.rowMatrix();
    for (int32_t i = 0; i < m.rowCount(); ++i) {
        out += std::string(" | ") + m.rowName(i) + ": " + number(m.rowLower()[i]) + " <= ";
        for (int32_t e = rows.columnStarts[i]; e < rows.columnStarts[i + 1]; ++e)
            term(out, rows.values[e], m.columnName(rows.rowIndices[e]));
        out += " <= " + number(m.rowUpper()[i]);
    }
    for (int32_t j = 0; j < m.columnCount(); ++j)
        if (m.columnLower()[j] != 0 || m.columnUpper()[j] < kLpInf)
            out += std::string(" | ") + m.columnName(j) + " in " + number(m.columnLower()[j]) + ".." +
                   number(m.columnUpper()[j]);
    for (int32_t j = 0; j < m.columnCount() && m.columnTypes(); ++j)
        if (m.columnTypes()[j] != 0) out += std::string(" | ") + m.columnName(j) + " type " + std::to_string(m.columnTypes()[j]);
    return out;
}

TEST(LpReader, LinesReadAsTheirRowsOrRefusedNamingTheToken) {
    using namespace std::string_literals;
    // Each text follows "min\n obj: x + y\nst\n" (line 4 on), unless it is a whole file.
    const std::string head = "min\n obj: x + y\nst\n";
    const struct {
        std::string text, outcome;
    } cases[] = {
        // Double-sided rows are ranged rows; <, =<, > and => are relations.
        {" r0: 1 <= x + y <= 4", "x + y | r0: 1 <= x + y <= 4"},
        {" r0: 4 >= x + y >= 1", "x + y | r0: 1 <= x + y <= 4"},
        {" r0: -inf <= x - y <= 4", "x + y | r0: -inf <= x - y <= 4"},
        {" r0: 2 = x + y = 2", "x + y | r0: 2 <= x + y <= 2"},
        {" r0: 1 <= x + y\n r1: x - y <= - 4", "x + y | r0: 1 <= x + y <= inf | r1: -inf <= x - y <= -4"},
        {" r0: x + y < 4", "x + y | r0: -inf <= x + y <= 4"},
        {" r0: x + y =< 4", "x + y | r0: -inf <= x + y <= 4"},
        {" r0: x + y > 1", "x + y | r0: 1 <= x + y <= inf"},
        {" r0: x + y => 1", "x + y | r0: 1 <= x + y <= inf"},
        {" r0: .5 x - 1e-3 y >= 1", "x + y | r0: 1 <= 0.5 x - 0.001 y <= inf"},
        {" r0: x >= 0\nbounds\n x < 5\n 1 =< y =< 2\n -1 =< x", "x + y | r0: 0 <= x <= inf | x in -1..5 | y in 1..2"},
        {"min\n obj: .5 x + 2 y + 5\n second: x\nst\n r0: x >= 0", "0.5 x + 2 y + 5 | r0: 0 <= x <= inf"},
        // Form feeds and vertical tabs are blanks; a lone carriage return ends a line.
        {" r0: x +\fy >= 1\n\v r1: x <= 3", "x + y | r0: 1 <= x + y <= inf | r1: -inf <= x <= 3"},
        {" r0: x + y >= 1\r r1: x <= 3", "x + y | r0: 1 <= x + y <= inf | r1: -inf <= x <= 3"},
        // What the grammar cannot take where it stands.
        {" r0: x y <= 4", "LP file, line 4: [y]: two terms with no sign between them."},
        {" r0: 2 x 3 y <= 4", "LP file, line 4: [3]: two terms with no sign between them."},
        {"min\n obj: x y\nst\n r0: x >= 0", "LP file, line 2: [y]: two terms with no sign between them."},
        {" r0: 2x + y <= 4", "x + y | r0: -inf <= 2 x + y <= 4"},
        {" r0: x + 2 3 <= 4", "LP file, line 4: [3] where a column name must stand: a name cannot begin with a digit."},
        {" r0: x + 2 .5 <= 4", "LP file, line 4: [.5] where a column name must stand: a name cannot begin with a number."},
        {" r0: x + 3 <= 4", "LP file, line 4: [<=] where a column name must stand: a relation is not a name."},
        {" r0: x + inf <= 4", "LP file, line 4: [inf] where a column name must stand: the infinity word is not a name."},
        {" r0: x + y<=4", "x + y | r0: -inf <= x + y <= 4"},
        {" r0: x - - y >= 1", "LP file, line 4: [-] where a column name must stand: a sign is not a name."},
        {" r0: x + r1: y >= 1", "LP file, line 4: [r1:] where a column name must stand: a row name stands only at the start of a row."},
        {" r0: x + y <= z", "LP file, line 4: [z] where the right-hand side of row [r0] must stand."},
        {" r0: 1 <= x + y >= 0", "LP file, line 4: two relations of different directions in row [r0]."},
        {" r0: 1 = x + y = 2", "LP file, line 4: two different values in row [r0]."},
        {" r0: x + y\nbounds\n x <= 1", "LP file, line 5: [bounds] where a term or a relation must stand: row [r0] has no relation."},
        {" r0: x >= 0\nbounds\n x < 5 <= y", "LP file, line 6: [<=] where a column name must stand: a relation is not a name."},
        {" r0: x >= 0\nbounds\n 2x <= 3", "LP file, line 6: [2x] is not a number."},
        {" r0: x >= 0\ngenerals\n x 2y", "LP file, line 6: [2] where a column name must stand: a name cannot begin with a digit."},
        // A value is a whole number: text glued to it makes it none (a number glued to a name in
        // a row is a coefficient and its column); the infinity words are infinite sides and bounds.
        {" r0: x + y <= 1e", "LP file, line 4: [1e] is not a number."},
        // An exponent with a sign and no digits is no coefficient of a column named "e".
        {"min\n obj: 1e+ x\nst\n r0: x >= 1", "LP file, line 2: [1e+] is not a number: its exponent has no digits."},
        {" r0: 1.5e- x >= 1", "LP file, line 4: [1.5e-] is not a number: its exponent has no digits."},
        {" r0: x + 2E+y >= 1", "LP file, line 4: [2E+y] is not a number: its exponent has no digits."},
        {" r0: x + 2e+3y >= 1", "x + y | r0: 1 <= x + 2000 y <= inf"},
        {" r0: x + y <= 0x10", "LP file, line 4: [0x10] is not a number."},
        {" r0: x + y <= 1.2.3", "LP file, line 4: [1.2.3] is not a number."},
        {" r0: x + y >= - 1d3", "LP file, line 4: [1d3] is not a number."},
        {" r0: x + y <= 4y", "LP file, line 4: [4y] is not a number."},
        {" r0: x + y <= Infinity", "x + y | r0: -inf <= x + y <= inf"},
        {" r0: x + y >= -inf", "x + y | r0: -inf <= x + y <= inf"},
        {" r0: x >= 0\nbounds\n x <= 1e", "LP file, line 6: [1e] is not a number."},
        {" r0: x >= 0\nbounds\n 0x10 <= x", "LP file, line 6: [0x10] is not a number."},
        {" r0: x >= 0\nbounds\n x >= -1.2.3", "LP file, line 6: [1.2.3] is not a number."},
        {" r0: x >= 0\nbounds\n -1 <= x <= 1d3", "LP file, line 6: [1d3] is not a number."},
        {" r0: x >= 0\nbounds\n x <= 3x", "LP file, line 6: [3x] is not a number."},
        {" r0: x >= 0\nbounds\n -inf<=x<=Infinity\n y>=-INF", "x + y | r0: 0 <= x <= inf | x in -inf..inf | y in -inf..inf"},
        {" r0: x >= 0\nsos\n s1: S1:: x:1e y:2", "LP file, line 6: [1e] is not a number."},
        // The constraints section must come, also when it holds no row.
        {"min\n obj: x + y\nbounds\n x <= 4", "LP file, line 3: [bounds] stands where the constraints must come: "
         "\"subject to\" (or \"st\") is missing after the objective; a model without constraints has it followed by no rows."},
        {"min\n obj: x + y\nst\nbounds\n x <= 4", "x + y | x in 0..4"},
        // Values no double holds, and bytes no text holds.
        {" r0: 1e400 x + y <= 4", "LP file, line 4: the value [1e400] is out of range (beyond 1.8e308)."},
        {" r0: x + y <= 1e400", "LP file, line 4: the value [1e400] is out of range (beyond 1.8e308)."},
        {" r0: x >= 0\nbounds\n x <= 1e400", "LP file, line 6: the value [1e400] is out of range (beyond 1.8e308)."},
        {" r0: x + y >= 1\n r1: x\0 <= 3\nbounds\n x <= 2"s, "LP file, line 5: a NUL byte (an LP file is text)."},
    };
    for (const auto& c : cases) {
        const std::string text = (c.text.rfind("min", 0) == 0 ? c.text : head + c.text) + "\nend\n";
        LpFileModel m;
        std::string outcome;
        try {
            readLpText(m, text);
            outcome = modelLine(m);
        } catch (const FormatException& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.text;
    }
    // Tiny values below the smallest double read as the nearest one, as before.
    LpFileModel m;
    readLpText(m, head + " r0: x + y >= 1e-400\nend\n");
    EXPECT_EQ(m.rowLower()[0], 0);
}

// LP files as people and other programs write them: each reads as the model it shows (the
// column count, then the model line), solved to its optimum when it is a plain LP, or is
// refused naming its line.
class LpFilesAsWritten : public apitest::ApiTest {
protected:
    // The optimum of the file solved through the interface.
    double optimum(const std::string& text) {
        const std::string file = dir.file("solved.lp");
        writeText(file, text);
        EXPECT_EQ(Tvx_readProb(model, file.c_str()), 0) << text;
        EXPECT_EQ(Tvx_solveProb(model), 0) << text;
        EXPECT_EQ(Tvx_getStatus(model), 1) << text;
        double value = std::nan("");
        EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &value), 0) << text;
        return value;
    }
    TempDir dir;
};

TEST_F(LpFilesAsWritten, TermsSectionsAndCharacters) {
    using namespace std::string_literals;
    const std::string row = "min\n obj: x + y\nst\n c1: x + y >= 1\n";
    // Refused files, and those left unsolved here (integer columns need the MILP plug-in).
    const double unsolved = std::nan("");
    const struct {
        std::string text, outcome;
        double optimum;
    } cases[] = {
        // Signs, relations and colons end the token before them; a number glued to a name is
        // its coefficient (the longest number that reads, so 2e1x is 20 x and 2e is 2 e).
        {"min\n obj: x+y\nst\n c1: x + y >= 1\nend", "2 columns: x + y | c1: 1 <= x + y <= inf", 1},
        {"min\n obj: x + y\nst\n c1:x+y>=1\nend", "2 columns: x + y | c1: 1 <= x + y <= inf", 1},
        {"min\n obj: x + y\nst\n c1: x + y >=1\nend", "2 columns: x + y | c1: 1 <= x + y <= inf", 1},
        {"min\n obj: 2x + 3y\nst\n c1: x + y >= 1\nend", "2 columns: 2 x + 3 y | c1: 1 <= x + y <= inf", 2},
        {"min\n obj: 3x1+2x2-x3\nst\n c1: x1 + x2 >= 4\n c2: x3 <= 0\nend",
         "3 columns: 3 x1 + 2 x2 - x3 | c1: 4 <= x1 + x2 <= inf | c2: -inf <= x3 <= 0", 8},
        {"min\n obj: 2e1x + 1.5E-1y + 2e\nst\n c1: x + y + e >= 1\nend",
         "3 columns: 20 x + 0.15 y + 2 e | c1: 1 <= x + y + e <= inf", 0.15},
        {"min\n obj: .x + .5y\nst\n c1: .x+y>=2\nend", "2 columns: .x + 0.5 y | c1: 2 <= .x + y <= inf", 1},
        {"min\n obj: x_1-x_2\nst\n c1: x_1-x_2>=-1\n c2: x_2<=3\nend",
         "2 columns: x_1 - x_2 | c1: -1 <= x_1 - x_2 <= inf | c2: -inf <= x_2 <= 3", -1},
        {row + "bounds\n-1<=x<=1\ny>=-inf\nend", "2 columns: x + y | c1: 1 <= x + y <= inf | x in -1..1 | y in -inf..inf", unsolved},
        // A row name may begin with a digit (it is then replaced as an invalid name is).
        {row + " 1c:x<=3\nend", "2 columns: x + y | c0: 1 <= x + y <= inf | c1: -inf <= x <= 3", 1},
        // "such that" heads the constraints; constants in the objective add up to its constant.
        {"min\n obj: x + y\nsuch that\n c1: x + y >= 1\nend", "2 columns: x + y | c1: 1 <= x + y <= inf", 1},
        {"min\n obj: 5 + x + y\nst\n c1: x + y >= 1\nend", "2 columns: x + y + 5 | c1: 1 <= x + y <= inf", 6},
        {"min\n obj: -2 + x + 4.5 + y\nst\n c1: x + y >= 1\nend", "2 columns: x + y + 2.5 | c1: 1 <= x + y <= inf", 3.5},
        {"min\n obj: x + y\nsuch as\n c1: x + y >= 1\nend", "LP file, line 3: \"such\" is not followed by \"that\".", unsolved},
        // A row holds one relation, or one on each side of its terms.
        {row + " c2: 1 <= x - y <= 0 <= 5\nend",
         "LP file, line 5: [<=] after the right-hand side of row [c2]: a row has one relation, or two around its terms.", unsolved},
        {row + " c2: x - y == 0\nend", "LP file, line 5: [==] in row [c2] is no relation: the relations are <=, >=, =, <, >, =< and =>.", unsolved},
        // A backslash begins a comment also inside a token.
        {row + " c2: x <= 3\\ a comment\nend", "2 columns: x + y | c1: 1 <= x + y <= inf | c2: -inf <= x <= 3", 1},
        // A section word on a line of its own after the bounds begins its section.
        {row + "bounds\n x <= 10\nbin\n y\nend", "2 columns: x + y | c1: 1 <= x + y <= inf | x in 0..10 | y in 0..1 | y type 1", unsolved},
        {row + "bounds\n x <= 10\ngen\n y\nend", "2 columns: x + y | c1: 1 <= x + y <= inf | x in 0..10 | y type 1", unsolved},
        {row + "bounds\n x <= 10\nsemi-continuous\n x\nend", "2 columns: x + y | c1: 1 <= x + y <= inf | x in 0..10 | x type 3", unsolved},
        // Control characters other than blanks are refused inside a line; a UTF-8 byte-order
        // mark at the start is skipped.
        {row + " c2: x + y\x01 >= 3\nend", "LP file, line 5: a control character (byte 0x01) (an LP file is text).", unsolved},
        {row + " c2: x\x1f + y >= 3\nend", "LP file, line 5: a control character (byte 0x1F) (an LP file is text).", unsolved},
        {row + " c2: x + y >= 3\x7f\nend", "LP file, line 5: a control character (byte 0x7F) (an LP file is text).", unsolved},
        {row + " c2: x + y\x01\n >= 3\nend", "2 columns: x + y | c1: 1 <= x + y <= inf | c2: 3 <= x + y <= inf", 3},
        {"\xEF\xBB\xBF" + row + "end", "2 columns: x + y | c1: 1 <= x + y <= inf", 1},
    };
    testing::internal::CaptureStdout();  // the warning of the invalid row name
    for (const auto& c : cases) {
        LpFileModel m;
        std::string outcome;
        try {
            readLpText(m, c.text);
            outcome = std::to_string(m.columnCount()) + " columns: " + modelLine(m);
        } catch (const FormatException& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.text;
        if (!std::isnan(c.optimum)) {
            EXPECT_NEAR(optimum(c.text), c.optimum, 1e-9) << c.text;
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(LpReader, TruncatedAndBitFlippedFilesNeverCrash) {
    const std::string text =
        "\\Problem name: damaged\n\nMaximize\nobj: 3 x + 2 y - z + 5\nSubject To\n"
        "c1:  x + y <= 4\nc1_low: x + y >= 0\nc2: 2 x - 3.5 z = 1\nBounds\n y Free\n"
        " -5 <= z <= inf\n 0 <= w <= 1e+30\nIntegers\nx w \nSOS\ns1: S1:: x:1 y:2\nEnd\n";
    std::mt19937 random(2024);
    std::vector<std::string> copies;
    for (size_t cut = 0; cut <= text.size(); ++cut) copies.push_back(text.substr(0, cut));
    for (int k = 0; k < 400; ++k) {
        std::string flipped = text;
        for (int f = 0; f <= k % 4; ++f) flipped[random() % flipped.size()] ^= char(1 << (random() % 8));
        copies.push_back(flipped);
    }
    int accepted = 0, refused = 0;
    TempDir dir;
    testing::internal::CaptureStdout();
    for (const auto& copy : copies) {
        LpFileModel m;
        try {
            writeText(dir.file("damaged.lp"), copy);
            readLp(m, dir.file("damaged.lp"));
            ++accepted;
            // Whatever was accepted can be written again.
            writeLpFile(m, dir.file("again.lp"), true);
        } catch (const FormatException&) {
            ++refused;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bad fscanf");
            ++refused;
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace Tarvo

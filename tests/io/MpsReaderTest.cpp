#include "io/MpsReader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "io/IoTestSupport.h"
#include "io/MpsCardReader.h"
#include "io/MpsFileModel.h"
#include "io/MpsNumbers.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

using namespace iotest;

constexpr double kMax = std::numeric_limits<double>::max();

// Reads MPS text through a temporary file; returns the faulty-line count.
int32_t readText(MpsFileModel& m, const std::string& text) {
    TempDir dir;
    writeText(dir.file("m.mps"), text);
    return readMps(m, dir.file("m.mps"));
}

std::unique_ptr<ProblemData> readData(const std::string& text) {
    TempDir dir;
    writeText(dir.file("m.mps"), text);
    return readMpsProblemData(dir.file("m.mps"));
}

// The message of the FormatException that reading the text raises.
std::string readError(const std::string& text) {
    MpsFileModel m;
    try {
        readText(m, text);
    } catch (const FormatException& e) {
        EXPECT_EQ(e.resultCode(), -1100);
        EXPECT_EQ(m.errorLog, e.what());
        return e.what();
    }
    ADD_FAILURE() << "no FormatException";
    return "";
}

const char* const kHead =
    "NAME          TEST\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    " E  MYEQN\n"
    "COLUMNS\n"
    "    X         COST         1.0   LIM1         1.0\n"
    "    X         LIM2         1.0\n"
    "    Y         COST         2.0   LIM1         1.0\n"
    "    Y         MYEQN       -1.0\n";

TEST(MpsReader, FixedFormReadsAllSections) {
    MpsFileModel m;
    const int32_t faulty = readText(m, std::string(kHead) +
                                           "RHS\n"
                                           "    RHS       LIM1         4.0   LIM2         1.0\n"
                                           "    RHS       MYEQN        7.0   COST         5.0\n"
                                           "RANGES\n"
                                           "    RNG       LIM1         2.5   MYEQN       -3.0\n"
                                           "BOUNDS\n"
                                           " UP BND       X            4.0\n"
                                           " MI BND       Y\n"
                                           "ENDATA\n");
    EXPECT_EQ(faulty, 0);
    EXPECT_EQ(m.problemName, "TEST");
    EXPECT_EQ(m.objectiveName, "COST");
    EXPECT_EQ(m.rhsName, "RHS");
    EXPECT_EQ(m.rangeName, "RNG");
    EXPECT_EQ(m.boundName, "BND");
    ASSERT_EQ(m.numberRows, 3);
    ASSERT_EQ(m.numberColumns, 2);
    EXPECT_EQ(m.numberElements, 4);
    EXPECT_EQ(m.objective, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(m.objectiveOffset, 5.0);
    EXPECT_EQ(m.rowLower, (std::vector<double>{1.5, 1.0, 4.0}));
    EXPECT_EQ(m.rowUpper, (std::vector<double>{4.0, kMax, 7.0}));
    EXPECT_EQ(m.columnLower, (std::vector<double>{0.0, -kMax}));
    EXPECT_EQ(m.columnUpper, (std::vector<double>{4.0, kMax}));
    EXPECT_STREQ(m.rowName(2), "MYEQN");
    EXPECT_STREQ(m.columnName(1), "Y");
    EXPECT_EQ(m.rowName(3), nullptr);
    EXPECT_EQ(m.columnName(-1), nullptr);
    EXPECT_TRUE(m.integerType.empty());
    EXPECT_EQ(m.matrix->columnStarts, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(m.matrix->rowIndices, (std::vector<int32_t>{0, 1, 0, 2}));
}

TEST(MpsReader, BlankRhsSetNameInFixedAndFreeForm) {
    const std::string body = std::string(kHead).substr(std::string(kHead).find("ROWS")) +
                             "RHS\n"
                             "              LIM1         4.0\n"
                             "ENDATA\n";
    MpsFileModel fixed;
    EXPECT_EQ(readText(fixed, "NAME          TEST\n" + body), 0);
    EXPECT_EQ(fixed.rhsName, " ");
    EXPECT_EQ(fixed.rowUpper[0], 4.0);
    // In a FREE file the row name is the set name and the value is missing: the only RHS
    // line is skipped, and a file read without its whole RHS section is refused.
    EXPECT_EQ(readError("NAME          TEST FREE\n" + body),
              "[MPS ERROR]: Every line of the RHS Section is faulty (line 13: fields missing).\n");
}

TEST(MpsReader, SectionErrors) {
    EXPECT_EQ(readError(std::string(kHead) + "ENDATA\n"),
              "[MPS ERROR]: RHS Section is missing (line 12: [ENDATA] stands where RHS must come; the sections come "
              "in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, SOS, QUADOBJ or QMATRIX, QCMATRIX, "
              "INDICATORS, CSECTION, ENDATA).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nBOUNDS\n UP BND       Z            4.0\nENDATA\n"),
              "[MPS ERROR]: line 14: Undefined column [Z] in BOUNDS Section.\n");
    EXPECT_EQ(readError("NAME x\nCOLUMNS\n"),
              "[MPS ERROR]: ROW Section is missing (line 2: [COLUMNS] stands where ROWS must come; the sections "
              "come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, SOS, QUADOBJ or QMATRIX, "
              "QCMATRIX, INDICATORS, CSECTION, ENDATA).\n");
    EXPECT_EQ(readError("NAME x\nROWS\n N obj\nRHS\n"),
              "[MPS ERROR]: COLUMN Section is missing (line 4: [RHS] stands where COLUMNS must come; the sections "
              "come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, SOS, QUADOBJ or QMATRIX, "
              "QCMATRIX, INDICATORS, CSECTION, ENDATA).\n");
    EXPECT_EQ(readError(""), "[MPS ERROR]: Unknown error in MPS reader. The file holds no NAME line (it is empty).\n");
    EXPECT_EQ(readError("* only a comment\n\n"),
              "[MPS ERROR]: Unknown error in MPS reader. The file holds no NAME line (only comments and empty "
              "lines).\n");
    EXPECT_EQ(readError("\n   leading blank\n"),
              "[MPS ERROR]: Unknown error in MPS reader. Line 2 begins with a blank where the NAME line must come "
              "first.\n");
    EXPECT_EQ(readError("GARBAGE line\n"), "[MPS ERROR]: Unrecognized section : GARBAGE line\n");
    EXPECT_EQ(readError("ROWS\n"),
              "[MPS ERROR]: Supposed to be an EOF section (line 1: [ROWS] stands where NAME must come; the sections "
              "come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, SOS, QUADOBJ or QMATRIX, "
              "QCMATRIX, INDICATORS, CSECTION, ENDATA).\n");
    EXPECT_EQ(readError("NAME x\nROWS\n N obj\n L r\nCOLUMNS\n"
                        "    MARKER                 'MARKER'                 'SOSORG'\n"),
              "[MPS ERROR]: MARKER [SOSORG, SOSEND] are no longer supported. Please input "
              "special ordered set with [SOS] Section.\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nSOS\n S1 SOS\n    Z  1\nENDATA\n"),
              "[MPS ERROR]: line 15: Undefined column [Z] in SOS Section\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nFOO\nENDATA\n"),
              "Unkown section [FOO].\n[MPS ERROR]: Section out of order, or ENDATA is missing (line 13: [FOO] "
              "stands where RANGES, BOUNDS, SOS, QUADOBJ, QMATRIX, QCMATRIX, INDICATORS, CSECTION or ENDATA must "
              "come; it is no section of a model file).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\n"),
              "[MPS ERROR]: Section out of order, or ENDATA is missing (the file ends after line 12, where RANGES, "
              "BOUNDS, SOS, QUADOBJ, QMATRIX, QCMATRIX, INDICATORS, CSECTION or ENDATA must come).\n");
    // Sections after the linear ones.
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nINDICATORS\n IF LIM1 X 1\nQCMATRIX   LIM1\nENDATA\n"),
              "[MPS ERROR]: Failed to process INDICATOR section (line 15: [QCMATRIX   LIM1] stands where CSECTION "
              "or ENDATA must come; the sections come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, "
              "BOUNDS, SOS, QUADOBJ or QMATRIX, QCMATRIX, INDICATORS, CSECTION, ENDATA).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nINDICATORS\n IF NOPE X 1\nENDATA\n"),
              "[MPS ERROR]: Failed to process INDICATOR section (line 14: undefined row [NOPE]).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nCSECTION K1 0 QUAD\nENDATA\n"),
              "[MPS ERROR]: Failed to process CONIC section (its cones have no member: the cone of line 13 is "
              "empty).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nCSECTION K1 0 QUAD\n    Z\nENDATA\n"),
              "[MPS ERROR]: Failed to process CONIC section (line 14: undefined column [Z]).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nQCMATRIX   LIM1\n    X Z 1\nENDATA\n"),
              "[MPS ERROR]: Failed to process QCMATRIX section (line 14: undefined column [Z]).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nQCMATRIX   NOPE\n    X X 1\nENDATA\n"),
              "[MPS ERROR]: Failed to process QCMATRIX section (line 13: undefined row [NOPE]).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nQUADOBJ\n    X X 1\nRANGES\nENDATA\n"),
              "[MPS ERROR]: Failed to process QUADOBJ section (line 15: [RANGES] stands where QCMATRIX, "
              "INDICATORS, CSECTION or ENDATA must come; the sections come in the order NAME, OBJSENSE, ROWS, "
              "COLUMNS, RHS, RANGES, BOUNDS, SOS, QUADOBJ or QMATRIX, QCMATRIX, INDICATORS, CSECTION, ENDATA).\n");
    EXPECT_EQ(readError(std::string(kHead) + "RHS\nCSECTION K1 0 QUAD\nCSECTION K2 0 QUAD\n    X\nENDATA\n"),
              "[MPS ERROR]: Failed to process CONIC section (line 14: the cone of line 13 has no member).\n");
    MpsFileModel m;
    EXPECT_THROW(readMps(m, "/no/such/file.mps"), FileReadException);
}

TEST(MpsReader, RhsFollowedByBoundsAndSecondSets) {
    MpsFileModel m;
    const int32_t faulty = readText(m, std::string(kHead) +
                                           "RHS\n"
                                           "    RHS1      LIM1         4.0\n"
                                           "    RHS2      LIM1         9.0\n"
                                           "    RHS1      LIM2         9.0\n"
                                           "BOUNDS\n"
                                           " UP B1        X            4.0\n"
                                           " UP B2        Y            4.0\n"
                                           "ENDATA\n");
    EXPECT_EQ(faulty, 0);
    EXPECT_EQ(m.rowUpper[0], 4.0);
    EXPECT_EQ(m.rowLower[1], 0.0);
    EXPECT_EQ(m.columnUpper[0], 4.0);
    EXPECT_EQ(m.columnUpper[1], kMax);
    MpsFileModel empty;
    EXPECT_EQ(readText(empty, std::string(kHead) + "RHS\nBOUNDS\n UP BND       X            4.0\nENDATA\n"), 0);
    EXPECT_EQ(empty.columnUpper[0], 4.0);
}

TEST(MpsReader, Numbers) {
    MpsFileModel m;
    const int32_t faulty = readText(m,
                                    "NAME          NUM\n"
                                    "ROWS\n"
                                    " N  COST\n"
                                    " L  R1\n"
                                    " L  R2\n"
                                    " L  R3\n"
                                    " L  R4\n"
                                    "COLUMNS\n"
                                    "    X         R1       1.5e300   R2      1e-15\n"
                                    "    Y         R1        - 2.5   R2    .5E+1\n"
                                    "    Y         R3    1.7976931348623157e308   R4  0.00000000000000000000001\n"
                                    "RHS\n"
                                    "    RHS       R1      -1e-400   R2   1.00000000000000000000001\n"
                                    "    RHS       R3   123456789012345678901234567890\n"
                                    "    RHS       R4   0.1E-299\n"
                                    "ENDATA\n");
    // 23 decimals and 30 integer digits are numbers (one more of either is none, and the file
    // is refused: NotANumberRefusesTheFileNamingTheLine); 1e-15 and 1e-23 are dropped.
    EXPECT_EQ(faulty, 0);
    EXPECT_EQ(m.tinyEntries.count, 2);
    // The largest double and a value below it, however large, read as themselves (a value
    // beyond it in the columns is refused: OutOfRangeValues).
    EXPECT_EQ(m.matrix->values, (std::vector<double>{1.5e300, -2.5, 5.0, kMax}));
    EXPECT_EQ(m.rowUpper[0], 0.0);
    EXPECT_TRUE(std::signbit(m.rowUpper[0]));
    EXPECT_EQ(m.rowUpper[1], 1.0);
    EXPECT_EQ(m.rowUpper[2], 123456789012345678901234567890.0);
    EXPECT_EQ(m.rowUpper[3], 1e-300);
    double x = 0;
    const char* text = "0.00000000000000000000001";
    ASSERT_TRUE(parseMpsDecimal(text, text + std::strlen(text), x));
    EXPECT_EQ(x, 1e-23);
}

// Values read exactly as the library's correctly rounded conversion gives them: at the edges of
// exact whole numbers (2^53), exact powers of ten (1e22), long digit strings, leading zeros and
// exponents that move the point both ways.
TEST(MpsReader, DecimalsAreCorrectlyRounded) {
    const char* cases[] = {"9007199254740992", "9007199254740993", "9007199254740995", "0.1",
                           "0.30000000000000004", "123456789.987654321", "1e22", "1e23", "9.999999999999999e22",
                           "4.35e-21", "0.000001234567", "1234567890123456789", "12345678901234567890",
                           "17.3e-5", "2.5E+10", ".5e1", "007.250", "3.", "1e-22", "1.7976931348623157e299", "3e23",
                           "1e300", "5.07566e306", "1.7976931348623157e308", "2.2250738585072014e-308", "4.9e-324",
                           "7e-24", "900719925474099.5", "900719925474099.7",
                           // whole numbers of up to 15 digits take a path of their own
                           "0", "7", "000000000000123", "999999999999999", "1000000000000000"};
    for (const char* text : cases) {
        double expected = 0.0, x = 0.0;
        std::from_chars(text, text + std::strlen(text), expected);
        ASSERT_TRUE(parseMpsDecimal(text, text + std::strlen(text), x)) << text;
        EXPECT_EQ(x, expected) << text;
        const std::string negative = std::string("-") + text;
        ASSERT_TRUE(parseMpsDecimal(negative.data(), negative.data() + negative.size(), x)) << negative;
        EXPECT_EQ(x, -expected) << negative;
    }
}

// Free-form values of the plain lines: whole numbers of up to eight digits (signed, with
// leading zeros) are read at once, longer ones and tokens with other characters (':' and '/'
// lie next to the digits, and such a token is no number: NotANumberRefusesTheFileNamingTheLine)
// go the general way; every value is the one the general parse gives.
TEST(MpsReader, ShortWholeValuesOfFreeLinesReadAsTheGeneralParse) {
    const std::vector<std::string> tokens = {"7",        "-0",        "+5",  "00000007", "12345678", "-12345678",
                                             "99999999", "123456789", "8.5", "-1"};
    std::string text = "NAME  SHORT FREE\nROWS\n N COST\n";
    for (size_t i = 0; i < tokens.size(); ++i) text += " L R" + std::to_string(i) + "\n";
    text += "COLUMNS\n";
    for (size_t i = 0; i < tokens.size(); ++i) text += " X R" + std::to_string(i) + " " + tokens[i] + "\n";
    text += "RHS\n";
    for (size_t i = 0; i < tokens.size(); ++i) text += " RHS R" + std::to_string(i) + " " + tokens[i] + "\n";
    text += "ENDATA\n";
    MpsFileModel m;
    const int32_t faulty = readText(m, text);
    EXPECT_EQ(faulty, 0);
    std::vector<double> entries;
    for (size_t i = 0; i < tokens.size(); ++i) {
        double expected = 0.0;
        const std::string& t = tokens[i];
        ASSERT_TRUE(parseMpsDecimal(t.data(), t.data() + t.size(), expected)) << t;
        EXPECT_EQ(m.rowUpper[i], expected) << t;
        EXPECT_EQ(std::signbit(m.rowUpper[i]), std::signbit(expected)) << t;
        if (expected != 0.0) entries.push_back(expected);
    }
    EXPECT_EQ(m.matrix->values, entries);
}

TEST(MpsReader, IntegerColumns) {
    MpsFileModel m;
    const int32_t faulty = readText(m,
                                    "NAME          INT\n"
                                    "ROWS\n"
                                    " N  COST\n"
                                    " L  R1\n"
                                    "COLUMNS\n"
                                    "    MARKER                 'MARKER'                 'INTORG'\n"
                                    "    A         R1         1.0\n"
                                    "    B         R1         1.0\n"
                                    "    C         R1         1.0\n"
                                    "    D         R1         1.0\n"
                                    "    MARKER                 'MARKER'                 'INTEND'\n"
                                    "    E         R1         1.0\n"
                                    "    F         R1         1.0\n"
                                    "RHS\n"
                                    "BOUNDS\n"
                                    " UP BND       B       2.999999\n"
                                    " UP BND       C         2.9999\n"
                                    " MI BND       D\n"
                                    " UI BND       D             5\n"
                                    " BV BND       E\n"
                                    " UP BND       F           -3.0\n"
                                    "ENDATA\n");
    EXPECT_EQ(faulty, 0);
    EXPECT_EQ(m.integerType, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(m.columnLower, (std::vector<double>{0, 0, 0, -kMax, 0, -kMax}));
    EXPECT_EQ(m.columnUpper, (std::vector<double>{1, 3, 2.9999, 5, 1, -3}));
}

TEST(MpsReader, FaultyLinesAreCountedAndSkipped) {
    MpsFileModel m;
    const int32_t faulty = readText(m,
                                    "NAME          BAD\n"
                                    "ROWS\n"
                                    " N  COST\n"
                                    " N  OTHER\n"
                                    " L  R1\n"
                                    " X  R2\n"
                                    "COLUMNS\n"
                                    "    X         R1         1.0   R9\n"
                                    "    X         OTHER      3.0   COST       2.0\n"
                                    "    X         COST       1.0   R1         1.0\n"
                                    "    Y         NOPE       1.0\n"
                                    "RHS\n"
                                    "    RHS       R1         1.0   R1         2.0\n"
                                    "    RHS       OTHER      1.0\n"
                                    "BOUNDS\n"
                                    " UP BND       X          1.0\n"
                                    " UP BND       X          2.0\n"
                                    " ZZ BND       X          2.0\n"
                                    "ENDATA\n");
    // R2 row kind, dangling R9, second COST entry, second R1 entry, NOPE, second RHS of R1,
    // second UP, unknown bound type.
    EXPECT_EQ(faulty, 8);
    EXPECT_EQ(m.numberRows, 1);
    EXPECT_EQ(m.objective[0], 3.0);
    EXPECT_EQ(m.matrix->values, (std::vector<double>{2.0}));
    EXPECT_EQ(m.rowUpper[0], 1.0);
    EXPECT_EQ(m.columnUpper[0], 2.0);
}

// Free-form data lines take a path of their own unless a rule of the general reading applies
// (markers, lone signs, missing fields, unknown bound types). Files whose names hold no blanks
// read the same in both forms: every line below is read once in fixed form and once in free
// form, and the models and faulty-line counts agree.
TEST(MpsReader, FreeFormLinesReadAsInFixedForm) {
    const std::string text =
        "ROWS\n N  COST\n L  R1\n G  R2\n E  R3\nCOLUMNS\n"
        "    X         R1         1.0   R9\n"                    // second pair without a value
        "    X         COST       2.5   R2         - 4\n"        // a lone sign joins the value
        "    MARKER                 'MARKER'                 'INTORG'\n"
        "    Y         R1        -1e3   R3         7\n"
        "    Y         R2\n"                                    // no value
        "    MARKER                 'MARKER'                 'INTEND'\n"
        "    Z         NOPE       1.0   R2         2.0\n"        // undefined row, valid pair
        "RHS\n"
        "    RHS       R1         5     R2        -3\n"
        "    RHS       COST       1.5\n"
        "BOUNDS\n"
        " UP BND       X          4\n"
        " MI BND       Y\n"                                     // no value needed
        " ZZ BND       Z          2.0\n"                        // unknown type
        " FR BND       Z\n"
        " LO BND\n"                                             // no column
        "ENDATA\n";
    MpsFileModel fixed, free;
    const int32_t fixedFaulty = readText(fixed, "NAME          FORMS\n" + text);
    const int32_t freeFaulty = readText(free, "NAME          FORMS FREE\n" + text);
    EXPECT_EQ(freeFaulty, fixedFaulty);
    EXPECT_GE(fixedFaulty, 5);
    EXPECT_EQ(free.names[MpsFileModel::kColumnNames], fixed.names[MpsFileModel::kColumnNames]);
    EXPECT_EQ(free.matrix->values, fixed.matrix->values);
    EXPECT_EQ(free.matrix->rowIndices, fixed.matrix->rowIndices);
    EXPECT_EQ(free.matrix->columnStarts, fixed.matrix->columnStarts);
    EXPECT_EQ(free.objective, fixed.objective);
    EXPECT_EQ(free.objectiveOffset, fixed.objectiveOffset);
    EXPECT_EQ(free.rowLower, fixed.rowLower);
    EXPECT_EQ(free.rowUpper, fixed.rowUpper);
    EXPECT_EQ(free.columnLower, fixed.columnLower);
    EXPECT_EQ(free.columnUpper, fixed.columnUpper);
    EXPECT_EQ(free.integerType, fixed.integerType);
    // The lines' own values, as a check of the pairs both forms agreed on.
    EXPECT_EQ(free.objective, (std::vector<double>{2.5, 0.0, 0.0}));
    EXPECT_EQ(free.matrix->values, (std::vector<double>{1.0, -4.0, -1e3, 7.0, 2.0}));
    EXPECT_EQ(free.columnUpper[0], 4.0);
}

// Column entries are taken in the order of the file however their rows are looked up (a
// large row index takes them a few entries late): a long columns section with columns without
// entries, repeated and free rows and faulty lines among the entries gives the matrix and the
// noted lines (with their numbers) in file order, with few rows and with many.
TEST(MpsReader, ColumnEntriesAndTheirFaultsKeepTheFileOrder) {
    // Row names of 2 to 27 characters (each of 8 to 15 among them).
    const auto rowName = [](int i) {
        const std::string number = std::to_string(i);
        switch (i % 10) {
            case 3: return ("r" + number).append(8 + i / 10 % 8 - number.size() - 1, 'x');
            case 5: return "row_of_15_ch_" + std::string(i < 10 ? "0" : "") + number;
            case 7: return "a_long_row_name_number_" + number;
            default: return "r" + number;
        }
    };
    const auto rowsSection = [&](int count) {
        std::string text = "ROWS\n N  obj\n N  spare\n";
        for (int i = 0; i < count; ++i) text += " E  " + rowName(i) + "\n";
        return text;
    };
    for (const int rowCount : {50, 9000}) {
        constexpr int kColumnCount = 400;
        std::string text = "NAME  ORDER FREE\n" + rowsSection(rowCount) + "COLUMNS\n";
        int64_t line = 5 + rowCount;  // lines so far
        std::vector<int32_t> starts{0}, rows;
        std::vector<double> values;
        std::vector<std::string> notes;
        const auto add = [&](const std::string& data) {
            text += data + "\n";
            ++line;
        };
        for (int j = 0; j < kColumnCount; ++j) {
            const std::string c = "c" + std::to_string(j);
            if (j % 7 == 3) {  // no matrix entry: an objective entry or a zero
                add("    " + c + (j % 2 ? "  obj  2" : "  r1  0"));
            } else {
                const int a = (j * 17) % rowCount, b = j % rowCount;
                add("    " + c + "  obj  1  " + rowName(a) + "  " + std::to_string(j + 1));
                rows.push_back(a);
                values.push_back(j + 1);
                if (b != a) {
                    add("    " + c + "  " + rowName(b) + "  -1  spare  4");
                    rows.push_back(b);
                    values.push_back(-1);
                }
                if (j == 11 || j == 200) {
                    add("    " + c + "  " + rowName(a) + "  0.5");
                    values[values.size() - (b != a ? 2 : 1)] += 0.5;
                    notes.push_back("line " + std::to_string(line) + ": second entry of row [" + rowName(a) +
                                    "] in column [" + c + "], added to the first");
                }
            }
            // Faults read right after an entry whose row is unknown are noted after it.
            if (j == 12 || j == 20 || j == 150) {
                add("    " + c + "  nowhere  3");
                notes.push_back("line " + std::to_string(line) + ": undefined row [nowhere] in COLUMN Section");
            }
            if (j == 12) {
                add("    " + c + "  obj  1");
                notes.push_back("line " + std::to_string(line) + ": second objective entry of column [" + c +
                                "], added to the first");
            }
            if (j == 20) {
                add("    " + c + "  r1");
                notes.push_back("line " + std::to_string(line) + ": fields missing");
            }
            starts.push_back(static_cast<int32_t>(rows.size()));
            // The matrix keeps a column's rows in ascending order.
            if (rows.size() - starts[starts.size() - 2] == 2 && rows[rows.size() - 2] > rows.back()) {
                std::swap(rows[rows.size() - 2], rows.back());
                std::swap(values[values.size() - 2], values.back());
            }
        }
        text += "RHS\n    rhs  r0  1\nENDATA\n";
        MpsFileModel m;
        EXPECT_EQ(readText(m, text), static_cast<int32_t>(notes.size())) << rowCount;
        ASSERT_EQ(m.numberColumns, kColumnCount);
        EXPECT_EQ(m.matrix->columnStarts, starts) << rowCount;
        EXPECT_EQ(m.matrix->rowIndices, rows) << rowCount;
        EXPECT_EQ(m.matrix->values, values) << rowCount;
        notes.resize(kListedMpsFaults);
        EXPECT_EQ(m.faultNotes, notes) << rowCount;

        // A read with too many faulty lines fails at the line after the limit, before a NaN
        // that follows; one fault fewer and the NaN ends it.
        for (const int faults : {100001, 99999}) {
            std::string many = "NAME  MANY FREE\n" + rowsSection(rowCount) + "COLUMNS\n";
            for (int i = 0; i < faults; ++i) many += "    x  no  1\n";
            many += "    x  r1  nan\nRHS\nENDATA\n";
            const std::string error = readError(many);
            EXPECT_EQ(error.find("Too many errors in COLUMN Section.") != std::string::npos, faults > 100000)
                << rowCount << " " << faults;
            EXPECT_EQ(error.find("NaN in line") != std::string::npos, faults < 100000) << rowCount << " " << faults;
        }
    }
}

// Tokens of free-form data lines end at blanks, tabs and the line's end, whatever ends the
// line (a newline, a carriage return, trailing blanks or the end of the file).
TEST(MpsReader, FreeFormTokensEndAtTabsAndLineEnds) {
    const std::string plain =
        "NAME T FREE\nROWS\n N COST\n L R1\nCOLUMNS\n X COST 2.5 R1 1\n Y R1 -3\n"
        "RHS\n RHS R1 4\nBOUNDS\n UP BND X 7\n UP BND Y 8\nENDATA\n";
    MpsFileModel reference;
    ASSERT_EQ(readText(reference, plain), 0);
    const std::string variants[] = {
        "NAME T FREE\nROWS\n N COST\n L R1\nCOLUMNS\n\tX\tCOST\t2.5\tR1\t1\t\n Y R1 -3\t \n"
        "RHS\n RHS R1 4\nBOUNDS\n UP\tBND\tX\t7\n UP BND Y 8\nENDATA",
        "NAME T FREE\r\nROWS\r\n N COST\r\n L R1\r\nCOLUMNS\r\n X COST 2.5 R1 1\r\n Y R1 -3 \r\n"
        "RHS\r\n RHS R1 4\r\nBOUNDS\r\n UP BND X 7\r\n UP BND Y 8\r\nENDATA\r\n",
        "NAME T FREE\nROWS\n N COST\n L R1\nCOLUMNS\n X COST 2.5 R1 1\n Y R1 -3\n"
        "RHS\n RHS \t R1 \t 4\t\r\nBOUNDS\n UP BND X 7 \t\r\n UP BND Y\t8\t\nENDATA \t",
    };
    for (const std::string& text : variants) {
        MpsFileModel m;
        ASSERT_EQ(readText(m, text), 0) << text;
        EXPECT_EQ(m.names[MpsFileModel::kColumnNames], reference.names[MpsFileModel::kColumnNames]);
        EXPECT_EQ(m.matrix->values, reference.matrix->values);
        EXPECT_EQ(m.matrix->rowIndices, reference.matrix->rowIndices);
        EXPECT_EQ(m.objective, reference.objective);
        EXPECT_EQ(m.rowUpper, reference.rowUpper);
        EXPECT_EQ(m.columnUpper, reference.columnUpper);
    }
    EXPECT_EQ(reference.objective, (std::vector<double>{2.5, 0.0}));
    EXPECT_EQ(reference.matrix->values, (std::vector<double>{1.0, -3.0}));
    EXPECT_EQ(reference.columnUpper, (std::vector<double>{7.0, 8.0}));
    EXPECT_EQ(reference.rowUpper[0], 4.0);

    // Names of every length around eight characters, and names with bytes above 127.
    MpsFileModel named;
    ASSERT_EQ(readText(named,
                       "NAME T FREE\nROWS\n N c\n L r\xc3\xa9gion\nCOLUMNS\n abcdefg c 1 r\xc3\xa9gion 1\n"
                       " abcdefgh c 2\n abcdefghi r\xc3\xa9gion 3\n abcdefghijklmnop\tc\t4\nRHS\nENDATA\n"),
              0);
    EXPECT_EQ(named.names[MpsFileModel::kColumnNames],
              (std::vector<std::string>{"abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop"}));
    EXPECT_EQ(named.names[MpsFileModel::kRowNames], (std::vector<std::string>{"r\xc3\xa9gion"}));
    EXPECT_EQ(named.objective, (std::vector<double>{1.0, 2.0, 0.0, 4.0}));
    EXPECT_EQ(named.matrix->values, (std::vector<double>{1.0, 3.0}));
}

TEST(MpsReader, ObjectiveSenseAndOffset) {
    const std::string rows =
        "ROWS\n N  obj\n L  r\nCOLUMNS\n    x  obj  1  r  1\n    y  obj  2  r  1\n"
        "RHS\n    rhs  obj  5  r  4\nENDATA\n";
    auto data = readData("NAME  sense FREE\nOBJSENSE\n    MAX\n" + rows);
    EXPECT_EQ(data->modelType(), ModelType::Linear);
    EXPECT_EQ(data->objective()[0], -1.0);
    EXPECT_EQ(data->objective()[1], -2.0);
    EXPECT_EQ(data->objectiveConstant, -5.0);
    EXPECT_EQ(data->maximise, 1);
    EXPECT_EQ(data->name, "sense");
    EXPECT_EQ(data->columnNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(data->rowNames, (std::vector<std::string>{"r"}));
    auto minimise = readData("NAME  sense FREE\nOBJSENSE\n    MIN\n" + rows);
    EXPECT_EQ(minimise->objective()[0], 1.0);
    EXPECT_EQ(minimise->objectiveConstant, 5.0);
    EXPECT_EQ(minimise->maximise, 0);
    EXPECT_EQ(readData("NAME  sense FREE\nOBJSENSE\n    MAXIMIZE\n" + rows)->maximise, 1);
    EXPECT_EQ(readData("NAME  sense FREE\nOBJSENSE\n  MINIMISE\n" + rows)->maximise, 0);
    // Any other word is no sense the reader knows: minimising would be a guess.
    EXPECT_EQ(readError("NAME  sense FREE\nOBJSENSE\n    SIDEWAYS\n" + rows),
              "[MPS ERROR]: line 3: unknown objective sense [SIDEWAYS] after OBJSENSE (MIN or MAX).\n");
    EXPECT_EQ(readError("NAME  sense FREE\nOBJSENSE\n\n" + rows),
              "[MPS ERROR]: line 3: unknown objective sense [] after OBJSENSE (MIN or MAX).\n");
    // The sense on the OBJSENSE line itself, as free-form files often write it.
    EXPECT_EQ(readData("NAME  sense FREE\nOBJSENSE MAX\n" + rows)->maximise, 1);
    EXPECT_EQ(readData("NAME  sense FREE\nOBJSENSE    maximize\n" + rows)->maximise, 1);
    EXPECT_EQ(readData("NAME  sense FREE\nOBJSENSE MIN\n" + rows)->maximise, 0);
    const struct {
        std::string sense, message;
    } refused[] = {
        {"OBJSENSE MAX MIN\n", "line 2: unknown objective sense [MAX MIN] after OBJSENSE (MIN or MAX)."},
        {"OBJSENSE UP\n", "line 2: unknown objective sense [UP] after OBJSENSE (MIN or MAX)."},
        {"OBJSENSE\n", "line 2: OBJSENSE without a sense (MIN or MAX on its line or the next)."},
        {"OBJSENSE\n    MAX\nOBJSENSE\n    MIN\n", "line 4: OBJSENSE is given twice (first in line 2)."},
        {"OBJSENSE MAX\nOBJSENSE MAX\n", "line 3: OBJSENSE is given twice (first in line 2)."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(readError("NAME  sense FREE\n" + c.sense + rows), "[MPS ERROR]: " + c.message + "\n") << c.sense;
    // OBJSENSE after ROWS is out of order.
    EXPECT_EQ(readError("NAME  sense FREE\nROWS\n N obj\nOBJSENSE\n    MAX\nCOLUMNS\n    x  obj  1\nRHS\nENDATA\n"),
              "[MPS ERROR]: COLUMN Section is missing (line 4: [OBJSENSE] stands where "
              "COLUMNS must come; OBJSENSE comes once, before ROWS).\n");
}

TEST(MpsReader, QuadraticObjective) {
    const std::string head =
        "NAME  q FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n    x  r  1\n    y  r  1\nRHS\n";
    MpsFileModel quadobj;
    EXPECT_EQ(readText(quadobj, head + "QUADOBJ\n    x  y  2\n    x  x  4\nENDATA\n"), 0);
    ASSERT_TRUE(quadobj.quadraticObjective);
    EXPECT_EQ(quadobj.quadraticObjective->columnStarts, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(quadobj.quadraticObjective->rowIndices, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(quadobj.quadraticObjective->values, (std::vector<double>{4, 2, 2}));

    MpsFileModel qmatrix;
    EXPECT_EQ(readText(qmatrix, head + "QMATRIX\n    x  y  2\n    y  x  4\n    y  y  1e-15\nENDATA\n"), 0);
    EXPECT_EQ(qmatrix.quadraticObjective->columnStarts, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(qmatrix.quadraticObjective->rowIndices, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(qmatrix.quadraticObjective->values, (std::vector<double>{3, 3}));

    auto data = readData("NAME  q FREE\nOBJSENSE\n MAX\n" + head.substr(head.find("ROWS")) +
                         "QUADOBJ\n    x  y  2\n    x  x  4\nENDATA\n");
    ASSERT_EQ(data->modelType(), ModelType::Quadratic);
    auto* qp = dynamic_cast<QpProblemData*>(data.get());
    ASSERT_EQ(qp->quadNumNonzeros(), 3);
    EXPECT_EQ(qp->quadValues()[0], -4.0);  // negated with the objective of a maximising file
}

TEST(MpsReader, QuadraticConstraintsIndicatorsAndSos) {
    const std::string head =
        "NAME  q FREE\nROWS\n N  obj\n L  r1\n L  r2\nCOLUMNS\n    x  r1  1\n    y  r2  1\n"
        "    b  obj 1\nRHS\n";
    MpsFileModel m;
    EXPECT_EQ(readText(m, head + "QCMATRIX   r2\n    x  x  1\n    x  y  2\n    y  x  2\n"
                                 "QCMATRIX   r1\n    nope  x  1\nENDATA\n"),
              0);
    ASSERT_EQ(m.numberQuadraticConstraints(), 1);  // the block naming only unknown columns is dropped
    EXPECT_EQ(m.quadraticRows[0], 1);
    EXPECT_EQ(m.quadraticMatrices[0]->columnStarts, (std::vector<int32_t>{0, 2, 3, 3}));
    EXPECT_EQ(m.quadraticMatrices[0]->rowIndices, (std::vector<int32_t>{0, 1, 0}));

    MpsFileModel ind;
    EXPECT_EQ(readText(ind, head + "INDICATORS\n IF r1 b 0\n IF r2 b\nENDATA\n"), 0);
    ASSERT_EQ(ind.numberIndicators(), 2);
    EXPECT_EQ(ind.indicators[0].row, 0);
    EXPECT_EQ(ind.indicators[0].column, 2);
    EXPECT_EQ(ind.indicators[0].value, 0);
    EXPECT_EQ(ind.indicators[1].value, 1);
    EXPECT_EQ(ind.integerType, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(ind.columnUpper[2], 1.0);

    MpsFileModel sos;
    EXPECT_EQ(readText(sos, "NAME  s\nROWS\n N  obj\n L  r1\nCOLUMNS\n    x  r1  1\n    y  r1  1\n"
                            "RHS\nSOS\n S1 SOS s1\n    x  3\n    y  5\n S2 SOS s2\n S2 SOS s3\n"
                            "    y  SET  1\nENDATA\n"),
              0);
    ASSERT_EQ(sos.numberSos(), 2);  // the empty set is dropped
    EXPECT_EQ(sos.sosSets[0]->type, 1);
    EXPECT_EQ(sos.sosSets[0]->members, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(sos.sosSets[0]->weights, (std::vector<double>{3, 5}));
    EXPECT_EQ(sos.sosSets[1]->type, 2);
    EXPECT_EQ(sos.sosSets[1]->members, (std::vector<int32_t>{1}));
}

TEST(MpsReader, Cones) {
    const std::string head =
        "NAME  c FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n    x1  r  1\n    x2  r  1\n    x3  r  1\n"
        "    x4  r  1\nRHS\n";
    MpsFileModel m;
    EXPECT_EQ(readText(m, head + "CSECTION  K1  0  QUAD\n    x1\n    x2\n    x3\n"
                                 "CSECTION  K2  0  RQUAD\n    x1\n    x2\n    x3\n    x4\nENDATA\n"),
              0);
    EXPECT_EQ(m.coneTypes, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(m.coneStarts, (std::vector<int32_t>{0, 3, 7}));

    auto data = readData(head + "CSECTION  K1  0  QUAD\n    x1\n    x2\n    x3\nENDATA\n");
    ASSERT_EQ(data->modelType(), ModelType::Conic);
    auto& cones = dynamic_cast<ConicProblemData&>(*data).columnCones;
    EXPECT_EQ(cones[0], (ColumnCone{1, 0, 0, 3}));
    EXPECT_EQ(cones[1], (ColumnCone{1, 0, 1, 3}));
    EXPECT_EQ(cones[2], (ColumnCone{1, 0, 1, 3}));
    EXPECT_EQ(cones[3], (ColumnCone{0, -1, 3, 3}));
    auto rotated = readData(head + "CSECTION  K1  0  RQUAD\n    x1\n    x2\n    x3\n    x4\nENDATA\n");
    auto& records = dynamic_cast<ConicProblemData&>(*rotated).columnCones;
    EXPECT_EQ(records[0].kind, 2);
    EXPECT_EQ((std::vector<int32_t>{records[0].position, records[1].position, records[2].position,
                                    records[3].position}),
              (std::vector<int32_t>{0, 0, 1, 1}));
}

// A quadratic objective or cone line that cannot be read, a cone of an unknown kind or with a
// negative parameter, and an objective that reads as the largest double leave no model the
// file describes: the read fails, naming the line, instead of skipping it.
TEST(MpsReader, UnreadableQuadraticAndConeRecordsAndHugeObjectivesAreRefusedNamingTheLine) {
    const std::string head =
        "NAME  q FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n    x  r  1\n    y  r  1\nRHS\n";  // lines 1 to 8
    const std::pair<std::string, std::string> cases[] = {
        {"QUADOBJ\n    x  x  2\n    x  z  1\nENDATA\n",
         "Failed to process QUADOBJ section (line 11: undefined column [z])."},
        {"QUADOBJ\n    z  x  1\nENDATA\n", "Failed to process QUADOBJ section (line 10: undefined column [z])."},
        {"QUADOBJ\n    x  y\nENDATA\n", "Failed to process QUADOBJ section (line 10: fields missing)."},
        {"QMATRIX\n    x  y  1.2.3\nENDATA\n", "line 10: the value [1.2.3] is not a number."},
        {"QMATRIX\n    x  y  -Inf\nENDATA\n",
         "line 10: the value [-Inf] is infinite, where the QMATRIX section takes finite values only."},
        {"QUADOBJ\n    x  x  1e400\nENDATA\n", "line 10: the value [1e400] is out of range (beyond 1.8e308)."},
        {"QUADOBJ\n    x  x  1.7976931348623157e308\nENDATA\n",
         "Failed to process QUADOBJ section (line 10: an entry of the largest double (1.8e308))."},
        {"CSECTION  K1  0  FOO\n    x\n    y\nENDATA\n",
         "Failed to process CONIC section (line 9: unknown cone kind [FOO] (QUAD or RQUAD))."},
        {"CSECTION  K1  -1  QUAD\n    x\n    y\nENDATA\n",
         "Failed to process CONIC section (line 9: negative cone parameter [-1])."},
        {"CSECTION  K1  -2\n    x\n    y\nENDATA\n",
         "Failed to process CONIC section (line 9: negative cone parameter [-2])."},
        {"CSECTION  K1  zero  QUAD\n    x\n    y\nENDATA\n",
         "Failed to process CONIC section (line 9: cone parameter [zero] is not a number)."},
        {"CSECTION  K1  0  QUAD  extra\n    x\n    y\nENDATA\n",
         "Failed to process CONIC section (line 9: more fields than a cone's name, parameter and kind)."},
        {"CSECTION  K1  0  QUAD\n    x\n    y  second\nENDATA\n",
         "Failed to process CONIC section (line 11: fields missing)."},
    };
    for (const auto& [tail, message] : cases) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(readError(head + tail), "[MPS ERROR]: " + message + "\n");
    }
    // The objective: a coefficient beyond the largest double is out of range; one that adds up
    // to the largest double, and a constant that reads as it, leave no finite objective.
    EXPECT_EQ(readError("NAME  big FREE\nROWS\n N  obj\n G  r\nCOLUMNS\n    x  r  1\n    x  obj  1e400\nRHS\nENDATA\n"),
              "[MPS ERROR]: line 7: the value [1e400] is out of range (beyond 1.8e308).\n");
    EXPECT_EQ(readError("NAME  big FREE\nROWS\n N  obj\n G  r\nCOLUMNS\n    x  obj  -1.7976931348623157e308  r  1\n"
                        "RHS\nENDATA\n"),
              "[MPS ERROR]: line 6: the objective coefficient of column [x] reads as the largest double (1.8e308): "
              "no finite objective can be reported.\n");
    EXPECT_EQ(readError("NAME  big FREE\nROWS\n N  obj\n G  r\nCOLUMNS\n    x  r  1\nRHS\n    rhs  obj  -inf\n"
                        "ENDATA\n"),
              "[MPS ERROR]: line 8: the objective constant reads as the largest double (1.8e308): no finite "
              "objective can be reported.\n");
    // As a bound or a side the largest double is an infinite one, and the cone kinds that exist read.
    MpsFileModel m;
    EXPECT_EQ(readText(m, "NAME  big FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n    x  obj  1  r  1e300\nRHS\n"
                          "    rhs  r  1.7976931348623157e308\nBOUNDS\n UP  bnd  x  1.7976931348623157e308\nENDATA\n"),
              0);
    EXPECT_EQ(m.columnUpper[0], DBL_MAX);
    EXPECT_EQ(m.rowUpper[0], DBL_MAX);
    for (const char* header : {"CSECTION  K1", "CSECTION  K1  QUAD", "CSECTION  K1  0.5", "CSECTION  K1  2  RQUAD"}) {
        MpsFileModel cone;
        EXPECT_EQ(readText(cone, head + header + "\n    x\n    y\nENDATA\n"), 0) << header;
        EXPECT_EQ(cone.coneTypes.size(), 1u) << header;
    }
}

TEST(MpsReader, ProblemClassesAndRefusedCombinations) {
    const std::string linear = "NAME  c FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n";
    const std::string columns = "    x  r  1\n    y  r  1\n";
    const std::string integer = "    M  'MARKER'  'INTORG'\n    z  r  1\n    M  'MARKER'  'INTEND'\n";
    const std::string quadobj = "QUADOBJ\n    x  x  1\n";
    const std::string qc = "QCMATRIX   r\n    x  x  1\n";
    const std::string cone = "CSECTION  K1  0  QUAD\n    x\n    y\n";
    auto data = readData(linear + columns + integer + "RHS\nENDATA\n");
    ASSERT_EQ(data->modelType(), ModelType::MixedInteger);
    EXPECT_EQ(dynamic_cast<MilpProblemData&>(*data).integrality, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(readData(linear + columns + "RHS\n" + qc + "ENDATA\n")->modelType(),
              ModelType::QuadraticallyConstrained);

    const std::string refused[] = {
        linear + columns + integer + "RHS\n" + quadobj + "ENDATA\n",
        linear + columns + integer + "RHS\n" + qc + "ENDATA\n",
        linear + columns + integer + "RHS\n" + cone + "ENDATA\n",
        linear + columns + "RHS\nSOS\n S1 SOS s\n    x 1\n    y 2\n" + cone + "ENDATA\n",
        linear + columns + "RHS\n" + quadobj + qc + "ENDATA\n",
        linear + columns + "RHS\n" + quadobj + cone + "ENDATA\n",
        linear + columns + "RHS\n" + qc + cone + "ENDATA\n",
    };
    for (const auto& text : refused) EXPECT_THROW(readData(text), FormatException) << text;
}

TEST(MpsReader, LongLinesAndNames) {
    const std::string longName(300, 'n');
    std::string columns;
    std::string line = "    " + longName + "  obj  1";
    for (int i = 0; i < 200; ++i) line += "  r  1";  // a line far longer than one piece
    MpsFileModel m;
    const int32_t faulty =
        readText(m, "NAME  long FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n" + line + "\nRHS\nENDATA\n");
    EXPECT_EQ(faulty, 199);  // repeated entries of row r
    EXPECT_EQ(m.names[MpsFileModel::kColumnNames][0], longName);
    EXPECT_EQ(m.matrix->values[0], 200.0);
}

// The text is read in blocks of 64 kB: lines cross their ends, a line may be longer than a
// block, and the last line may lack its newline.
TEST(MpsReader, LinesAcrossBlocksAndTheLineLimit) {
    std::string text = "NAME  blocks FREE\nROWS\n N  obj\n E  r\nCOLUMNS\n";
    for (int j = 0; j < 9000; ++j) text += "    c" + std::to_string(j) + "  obj  " + std::to_string(j % 7) + "  r  1\n";
    std::string wide = "    w  obj  2";
    while (wide.size() < 150000) wide += "  r  1";  // two blocks and more, every entry after the first repeated
    text += wide + "\nRHS\n    rhs  r  5\nENDATA";
    MpsFileModel m;
    const int32_t faulty = readText(m, text);
    ASSERT_EQ(m.numberColumns, 9001);
    EXPECT_EQ(faulty, int32_t((wide.size() - 13) / 6) - 1);
    EXPECT_EQ(m.names[MpsFileModel::kColumnNames][8999], "c8999");
    EXPECT_EQ(m.objective[8999], 8999 % 7);
    EXPECT_EQ(m.objective[9000], 2.0);
    EXPECT_EQ(m.rowLower[0], 5.0);

    // The longest line that is read, and one character more.
    const std::string head = "NAME  long FREE\n*";
    const std::string tail = "\nROWS\n N  obj\nCOLUMNS\n    x  obj  1\nRHS\nENDATA\n";
    EXPECT_EQ(readText(m, head + std::string(1048839, 'x') + tail), 0);
    EXPECT_NE(readError(head + std::string(1048840, 'x') + tail).find("Line longer than 1048576 characters."),
              std::string::npos);
}

TEST(MpsReader, SkippedLinesAreReportedOnce) {
    SolverLogger logger;
    ASSERT_GE(attachLogChannel(logger), 0);
    static std::vector<std::string> lines;
    lines.clear();
    logger.channel().setConsole(0);
    logger.channel().setCallback([](const char* line, void*) { lines.push_back(line); }, nullptr);
    TempDir dir;
    writeText(dir.file("m.mps"), std::string(kHead) + "    Y         NOPE         1.0\nRHS\nENDATA\n");
    auto data = readMpsProblemData(dir.file("m.mps"), &logger);
    releaseLogChannel(logger);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[WARN ] MPS reader skipped 1 faulty line in " + dir.file("m.mps") + ".\n");
    EXPECT_EQ(lines[1], "[WARN ]   line 12: undefined row [NOPE] in COLUMN Section.\n");
}

// The lines a read logs, through a logger of its own.
std::vector<std::string> readLog(const std::string& text, std::unique_ptr<ProblemData>* data = nullptr) {
    SolverLogger logger;
    EXPECT_GE(attachLogChannel(logger), 0);
    static std::vector<std::string> lines;
    lines.clear();
    logger.channel().setConsole(0);
    logger.channel().setCallback([](const char* line, void*) { lines.push_back(line); }, nullptr);
    TempDir dir;
    writeText(dir.file("m.mps"), text);
    auto read = readMpsProblemData(dir.file("m.mps"), &logger);
    releaseLogChannel(logger);
    if (data) *data = std::move(read);
    std::vector<std::string> out;
    for (std::string line : lines) {
        const size_t at = line.find(dir.path());
        out.push_back(at == std::string::npos ? line : line.replace(at, dir.path().size(), "D"));
    }
    return out;
}

// A data line with its fields at the fixed columns 2, 5, 15, 25, 40 and 50.
std::string fixedLine(const std::string& type, const std::string& name1, const std::string& name2,
                      const std::string& value1 = "", const std::string& name3 = "", const std::string& value2 = "") {
    std::string line(61, ' ');
    const std::pair<size_t, const std::string*> fields[] = {{1, &type},   {4, &name1},  {14, &name2},
                                                            {24, &value1}, {39, &name3}, {49, &value2}};
    for (const auto& [column, text] : fields) line.replace(column, text->size(), *text);
    while (line.back() == ' ') line.pop_back();
    return line + "\n";
}

TEST(MpsReader, FixedFieldsKeepNamesWithBlanksInEverySectionWithCrLf) {
    std::string text = "NAME          SPACES\nROWS\n N  OBJ ROW\n L  LIM 1\n G  LIM 2\n E  MY EQN\nCOLUMNS\n" +
                       fixedLine("", "X ONE", "OBJ ROW", "1.0", "LIM 1", "1.0") +
                       fixedLine("", "X ONE", "LIM 2", "1.0") +
                       fixedLine("", "Y TWO", "OBJ ROW", "2.0", "LIM 1", "1.0") +
                       fixedLine("", "Y TWO", "MY EQN", "-1.0") + "RHS\n" +
                       fixedLine("", "RHS SET", "LIM 1", "4.0", "LIM 2", "1.0") +
                       fixedLine("", "RHS SET", "MY EQN", "7.0") + "RANGES\n" +
                       fixedLine("", "RNG SET", "LIM 1", "2.5") + "BOUNDS\n" +
                       fixedLine("UP", "BND SET", "X ONE", "3.0") + fixedLine("FR", "BND SET", "Y TWO") +
                       "ENDATA\n";
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    MpsFileModel m;
    EXPECT_EQ(readText(m, text), 0);
    EXPECT_EQ(m.objectiveName, "OBJ ROW");
    EXPECT_EQ(m.names[MpsFileModel::kRowNames], (std::vector<std::string>{"LIM 1", "LIM 2", "MY EQN"}));
    EXPECT_EQ(m.names[MpsFileModel::kColumnNames], (std::vector<std::string>{"X ONE", "Y TWO"}));
    EXPECT_EQ(m.rhsName, "RHS SET");
    EXPECT_EQ(m.boundName, "BND SET");
    EXPECT_EQ(m.objective, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(m.matrix->values, (std::vector<double>{1.0, 1.0, 1.0, -1.0}));
    EXPECT_EQ(m.rowLower, (std::vector<double>{1.5, 1.0, 7.0}));
    EXPECT_EQ(m.rowUpper, (std::vector<double>{4.0, kMax, 7.0}));
    EXPECT_EQ(m.columnLower, (std::vector<double>{0.0, -kMax}));
    EXPECT_EQ(m.columnUpper, (std::vector<double>{3.0, kMax}));
    EXPECT_EQ(m.freeFormFrom, 0);
}

// The model a read gives, as text: names, objective, matrix, bounds, integrality, sets,
// quadratic objective and indicators.
std::string modelText(const MpsFileModel& m) {
    std::ostringstream out;
    const auto list = [&](const char* what, const auto& values) {
        out << what << ":";
        for (const auto& v : values) {
            if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) out << " " << +v;
            else out << " " << v;
        }
        out << "\n";
    };
    list("rows", m.names[MpsFileModel::kRowNames]);
    list("columns", m.names[MpsFileModel::kColumnNames]);
    list("objective", m.objective);
    list("starts", m.matrix->columnStarts);
    list("entries", m.matrix->rowIndices);
    list("values", m.matrix->values);
    list("row lower", m.rowLower);
    list("row upper", m.rowUpper);
    list("column lower", m.columnLower);
    list("column upper", m.columnUpper);
    list("integer", m.integerType);
    for (const auto& set : m.sosSets) {
        out << "set " << set->type << "\n";
        list("members", set->members);
        list("weights", set->weights);
    }
    if (m.quadraticObjective) list("quadratic", m.quadraticObjective->values);
    for (const auto& r : m.indicators) out << "indicator " << r.row << " " << r.column << " " << +r.value << "\n";
    return out.str();
}

// A header line is never a data line: the header of the section being read (with or without
// text after its keyword) opens it again and the section goes on, so the file reads as the
// same file without it, in fixed and free form. A data line whose name field is blank is
// faulty and named; no column or row takes a name from an earlier line.
TEST(MpsReader, RepeatedHeadersAndBlankNameFields) {
    // Fixed fields, names with blanks: the NAME line's third word is no form keyword.
    const std::vector<std::string> fixed = {
        "NAME  -        SPACES\n", "ROWS\n", " N  obj\n", " L  c 1\n", " L  c2\n", "COLUMNS\n",
        fixedLine("", "my x", "obj", "1", "c 1", "1"), fixedLine("", "y", "obj", "2", "c2", "1"), "RHS\n",
        fixedLine("", "rhs", "c 1", "4", "c2", "5"), "RANGES\n", fixedLine("", "rng", "c2", "3"), "BOUNDS\n",
        fixedLine("UP", "bnd", "my x", "3"), fixedLine("UP", "bnd", "y", "6"), "ENDATA\n"};
    const std::vector<std::string> free = {
        "NAME  t FREE\n", "ROWS\n", " N  obj\n", " L  c1\n", " L  c2\n", "COLUMNS\n", "    x  obj  1  c1  1\n",
        "    y  obj  2  c2  1\n", "    z  c1  1\n", "RHS\n", "    rhs  c1  4  c2  5\n", "RANGES\n",
        "    rng  c1  2\n", "    rng  c2  3\n", "BOUNDS\n", " UP  bnd  x  3\n", " UP  bnd  y  6\n", "SOS\n",
        " S1 SOS\n", "    x  1\n", "    y  2\n", "QUADOBJ\n", "    x  x  2\n", "    x  y  1\n", "INDICATORS\n",
        " IF  c2  z  1\n", "ENDATA\n"};
    const auto join = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line;
        return text;
    };
    // A header inserted before line `at` (counted from 1).
    const auto with = [&](const std::vector<std::string>& lines, size_t at, const std::string& header) {
        std::vector<std::string> copy = lines;
        copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at - 1), header + "\n");
        return join(copy);
    };
    const struct {
        const std::vector<std::string>* lines;
        size_t at;
        std::string header;
    } repeats[] = {
        {&fixed, 4, "ROWS"},     {&fixed, 7, "COLUMNS"},  {&fixed, 8, "COLUMN    1.0"},  {&fixed, 10, "RHS"},
        {&fixed, 12, "RANGES"},  {&fixed, 15, "BOUNDS"},  {&free, 3, "ROWS"},           {&free, 7, "COLUMNS"},
        {&free, 8, "COLUMNS"},   {&free, 9, "COLUMN    1.0 $$$3"}, {&free, 11, "RHS"},  {&free, 14, "RANGES"},
        {&free, 17, "BOUNDS"},   {&free, 19, "SOS"},      {&free, 21, "SOS"},            {&free, 24, "QUADOBJ"},
        {&free, 26, "INDICATORS"},
    };
    for (const bool isFixed : {true, false}) {
        MpsFileModel plain;
        ASSERT_EQ(readText(plain, join(isFixed ? fixed : free)), 0);
        EXPECT_EQ(plain.names[MpsFileModel::kColumnNames],
                  (isFixed ? std::vector<std::string>{"my x", "y"} : std::vector<std::string>{"x", "y", "z"}));
        EXPECT_EQ(plain.freeFormFrom, 0);
        for (const auto& r : repeats) {
            if ((r.lines == &fixed) != isFixed) continue;
            const std::string text = with(*r.lines, r.at, r.header);
            SCOPED_TRACE(text);
            MpsFileModel m;
            EXPECT_EQ(readText(m, text), 0);
            EXPECT_EQ(m.faultNotes, std::vector<std::string>{});
            EXPECT_EQ(modelText(m), modelText(plain));
        }
    }

    // Lines that cannot name their column, row or bound's column: faulty and named (or the
    // read refused), never read under an earlier line's name.
    const std::string head = "NAME  t\nROWS\n N  obj\n L  c1\nCOLUMNS\n";  // lines 1 to 5
    const std::string x = fixedLine("", "x", "c1", "1");
    const struct {
        std::string text;
        std::vector<std::string> columns, notes;
        std::string error;
    } cases[] = {
        // The finding's form: COLUMNS twice, the first with text after the keyword.
        {"NAME  t\nROWS\n N  obj\n L  c1\nCOLUMN    1.0\nCOLUMNS\n" + x + "RHS\nENDATA\n", {"x"}, {}, ""},
        {head + fixedLine("", "", "obj", "1") + x + "RHS\nENDATA\n",
         {"x"},
         {"line 6: fields missing"},
         ""},
        {head + x + "RHS\n" + fixedLine("", "rhs", "", "4") + fixedLine("", "rhs", "c1", "4") + "ENDATA\n",
         {"x"},
         {"line 8: fields missing"},
         ""},
        // Without its column the bound's value stands where the column's name is read.
        {head + x + "RHS\nBOUNDS\n" + fixedLine("UP", "bnd", "", "3") + "ENDATA\n", {}, {},
         "line 9: Undefined column [3] in BOUNDS Section."},
        {"NAME  t\nROWS\n N  obj\n L\n L  c1\nCOLUMNS\n" + x + "RHS\nENDATA\n", {"x"}, {"line 4: row name missing"}, ""},
        {head + fixedLine("", "", "obj", "1") + "RHS\nENDATA\n", {}, {},
         "Every line of the COLUMN Section is faulty (line 6: fields missing)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.error.empty()) {
            EXPECT_EQ(readError(c.text), "[MPS ERROR]: " + c.error + "\n");
            continue;
        }
        MpsFileModel m;
        EXPECT_EQ(readText(m, c.text), static_cast<int32_t>(c.notes.size()));
        EXPECT_EQ(m.names[MpsFileModel::kColumnNames], c.columns);
        EXPECT_EQ(m.faultNotes, c.notes);
    }
}

TEST(MpsReader, FreeFormFileWithoutTheWordIsReadInFreeForm) {
    // Short bound lines do not fit the fixed fields but are complete as tokens.
    std::unique_ptr<ProblemData> data;
    const auto lines = readLog(
        "NAME          model\n"
        "ROWS\n"
        " N  obj\n"
        " G  c1\n"
        "COLUMNS\n"
        "    a         obj          1.0   c1           1.0\n"
        "    b         obj          2.0   c1           1.0\n"
        "RHS\n"
        "    rhs       c1          -5.0\n"
        "BOUNDS\n"
        " UP BND1 b 4\n"
        " FR BND1 a\n"
        " MI BND1 b\n"
        "ENDATA\n",
        &data);
    EXPECT_EQ(lines, (std::vector<std::string>{"[WARN ] MPS file D/m.mps does not keep the fixed fields "
                                               "(line 11): read in free form from there on.\n"}));
    ASSERT_EQ(data->numColumns(), 2);
    EXPECT_EQ(data->lower()[0], -kMax);
    EXPECT_EQ(data->upper()[0], kMax);
    EXPECT_EQ(data->lower()[1], -kMax);
    EXPECT_EQ(data->upper()[1], 4.0);
    // A file whose section fits neither form is refused rather than read without it.
    EXPECT_EQ(readError("NAME model\nROWS\n N obj\n G c1\nCOLUMNS\n    a obj\n    b obj\nRHS\nENDATA\n"),
              "[MPS ERROR]: Every line of the COLUMN Section is faulty (line 6: fields missing).\n");
}

TEST(MpsReader, SkippedLinesNeverTakeValidDataOrAWholeSection) {
    const std::string head = "NAME  t FREE\nROWS\n N  obj\n L  LIM1\n L  LIM2\nCOLUMNS\n    X  LIM1  1  LIM2  1\n";
    // A faulty pair keeps the valid pair beside it; the warning names the line.
    std::unique_ptr<ProblemData> data;
    const auto lines = readLog(head + "RHS\n    RHS  LIM9  1  LIM2  1.0\nENDATA\n", &data);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[WARN ] MPS reader skipped one faulty entry of 1 line in D/m.mps and read the other.\n",
                         "[WARN ]   line 9, first entry: undefined row [LIM9] in RHS Section.\n"}));
    EXPECT_EQ(data->upper()[1 + 1], 1.0);
    EXPECT_EQ(data->upper()[1 + 0], 0.0);
    // Sections every line of which was skipped.
    const struct {
        std::string text, message;
    } cases[] = {
        {"NAME  t FREE\nROWS\n N  obj\n L  R\nCOLUMNS\n    X  Q  1\n    Y  Q  1\nRHS\nENDATA\n",
         "Every line of the COLUMN Section is faulty (line 6: undefined row [Q] in COLUMN Section)."},
        {"NAME  t FREE\nROWS\n Q  R\n X  S\nCOLUMNS\nRHS\nENDATA\n",
         "Every line of the ROW Section is faulty (line 3: row type is not N, E, L or G)."},
        {head + "RHS\n    RHS  LIM9  1\nENDATA\n",
         "Every line of the RHS Section is faulty (line 9: undefined row [LIM9] in RHS Section)."},
        {head + "RHS\nRANGES\n    RNG  obj  1\nENDATA\n",
         "Every line of the RANGES Section is faulty (line 10: range of the free row [obj])."},
        {head + "RHS\nBOUNDS\n XX  BND  X  1\nENDATA\n",
         "Every line of the BOUNDS Section is faulty (line 10: unknown bound type for column [X])."},
        // Two rows of one name would share their entries.
        {"NAME  t FREE\nROWS\n N  obj\n L  R\n G  R\nCOLUMNS\n    X  R  1\nRHS\nENDATA\n",
         "Row name [R] is given twice in ROW Section."},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(c.text), "[MPS ERROR]: " + c.message + "\n") << c.text;
}

// The shared reproducer of a value that is not a number, with "@" where the value stands in
// the columns (line 9), the right-hand sides (line 14, second entry: the G row LIM2), the ranges
// (line 17: the L row LIM1) or the bounds (line 19: UP of X1); elsewhere its own values.
std::string valueCase(const std::string& section, const std::string& value) {
    const auto at = [&](const char* own, const char* which) { return section == which ? value : std::string(own); };
    return "NAME          TESTLP\n"
           "ROWS\n"
           " N  COST\n"
           " L  LIM1\n"
           " G  LIM2\n"
           " E  MYEQN\n"
           "COLUMNS\n"
           "    X1        COST         1.0   LIM1         1.0\n"
           "    X1        LIM2         " + at("1.0", "COLUMNS") + "\n"
           "    X2        COST         2.0   LIM1         1.0\n"
           "    X2        MYEQN       -1.0\n"
           "    X3        COST        -1.0   MYEQN        1.0\n"
           "RHS\n"
           "    RHS       LIM1         4.0   LIM2         " + at("1.0", "RHS") + "\n"
           "    RHS       MYEQN        7.0\n"
           "RANGES\n"
           "    RNG       LIM1         " + at("2.5", "RANGES") + "\n"
           "BOUNDS\n"
           " UP BND       X1           " + at("4.0", "BOUNDS") + "\n"
           " LO BND       X2          -1.0\n"
           " UP BND       X2           1.0\n"
           " FR BND       X3\n"
           "ENDATA\n";
}

// A value that is not a number, or lies beyond the largest double, is never skipped: the file
// is refused naming the line, in fixed and in free form. The infinity words are infinite sides,
// ranges and bounds where those may be infinite (a G row's side may be -infinity, an upper
// bound +infinity), and are refused where an entry must be finite.
TEST(MpsReader, ValuesThatAreNoNumbersRefuseTheFileNamingTheLine) {
    const auto notANumber = [](int line, const std::string& value) {
        return "line " + std::to_string(line) + ": the value [" + value + "] is not a number.";
    };
    const auto outOfRange = [](int line, const std::string& value) {
        return "line " + std::to_string(line) + ": the value [" + value + "] is out of range (beyond 1.8e308).";
    };
    const std::string infiniteEntry = "] is infinite, where the COLUMNS section takes finite values only.";
    struct Case {
        std::string section, value, message;  // no message: read, with the bound below
        int bound = -1;  // index into the row bounds (rows first), then the columns
        double lower = 0, upper = 0;
    };
    std::vector<Case> cases;
    for (const std::string value : {"1e", "0x10", "1.2.3", "1d3", "12:4", "1/2", "1,5", "1.000000000000000000000001",
                                    "1234567890123456789012345678901"}) {
        cases.push_back({"COLUMNS", value, notANumber(9, value)});
        cases.push_back({"RHS", value, notANumber(14, value)});
        cases.push_back({"RANGES", value, notANumber(17, value)});
        cases.push_back({"BOUNDS", value, notANumber(19, value)});
    }
    for (const std::string value : {"1e400", "-1e400", "1E+309"}) {
        cases.push_back({"COLUMNS", value, outOfRange(9, value)});
        cases.push_back({"RHS", value, outOfRange(14, value)});
        cases.push_back({"RANGES", value, outOfRange(17, value)});
        cases.push_back({"BOUNDS", value, outOfRange(19, value)});
    }
    for (const std::string value : {"inf", "Infinity", "+INF"}) {
        cases.push_back({"COLUMNS", value, "line 9: the value [" + value + infiniteEntry});
        cases.push_back({"RHS", value, "line 14: Row [LIM2] has lower bound +infinity."});
        cases.push_back({"RANGES", value, "", 0, -kMax, 4.0});
        cases.push_back({"BOUNDS", value, "", 3, 0.0, kMax});
    }
    for (const std::string value : {"-inf", "-Infinity"}) {
        cases.push_back({"COLUMNS", value, "line 9: the value [" + value + infiniteEntry});
        cases.push_back({"RHS", value, "", 1, -kMax, kMax});
        cases.push_back({"RANGES", value, "", 0, -kMax, 4.0});
        cases.push_back({"BOUNDS", value, "line 19: Column [X1] has upper bound -infinity."});
    }
    for (const char* form : {"", " FREE"}) {
        for (const Case& c : cases) {
            std::string text = valueCase(c.section, c.value);
            text.insert(text.find('\n'), form);
            SCOPED_TRACE(c.section + " " + c.value + form);
            if (!c.message.empty()) {
                EXPECT_EQ(readError(text), "[MPS ERROR]: " + c.message + "\n");
                continue;
            }
            MpsFileModel m;
            ASSERT_EQ(readText(m, text), 0);
            const size_t rows = m.rowLower.size();
            const size_t k = static_cast<size_t>(c.bound);
            EXPECT_EQ(k < rows ? m.rowLower[k] : m.columnLower[k - rows], c.lower);
            EXPECT_EQ(k < rows ? m.rowUpper[k] : m.columnUpper[k - rows], c.upper);
        }
    }
    // A second entry of a line is read the same way, and a range measured from an infinite side
    // has no bounds.
    EXPECT_EQ(readError(valueCase("", "").replace(valueCase("", "").find("-1.0\n    X3"), 4, "-1.0   LIM1   1d3")),
              "[MPS ERROR]: " + notANumber(11, "1d3") + "\n");
    std::string infiniteSide = valueCase("", "");
    infiniteSide.replace(infiniteSide.find("4.0   LIM2"), 3, "inf");
    EXPECT_EQ(readError(infiniteSide), "[MPS ERROR]: line 17: the range of row [LIM1] is measured from its "
                                       "right-hand side, which is infinite (line 14).\n");
    // The sections after the bounds read their values the same way; an SOS weight given in the
    // second field is one too.
    const std::string before = valueCase("", "").substr(0, valueCase("", "").size() - 7);  // without ENDATA
    const std::pair<std::string, std::string> tails[] = {
        {"SOS\n S1 SOS\n    X1  1e\n", "line 25: the weight [1e] of SOS member [X1] is not a number."},
        {"SOS\n S1 SOS\n    X1  s1  0x10\n", "line 25: the value [0x10] is not a number."},
        {"QUADOBJ\n    X1  X1  1.2.3\n", "line 24: the value [1.2.3] is not a number."},
        {"QUADOBJ\n    X1  X2  inf\n", "line 24: the value [inf] is infinite, where the QUADOBJ section takes finite "
                                       "values only."},
        {"INDICATORS\n IF  LIM1  X1  1d3\n", "line 24: the value [1d3] is not a number."},
    };
    for (const auto& [tail, message] : tails) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(readError(before + tail + "ENDATA\n"), "[MPS ERROR]: " + message + "\n");
    }
    // The reproducer as it stands reads, and solves to its optimum elsewhere.
    MpsFileModel m;
    EXPECT_EQ(readText(m, valueCase("", "")), 0);
    EXPECT_EQ(m.rowLower, (std::vector<double>{1.5, 1.0, 7.0}));
}

// What other readers do as well is done, and told in a warning naming the line: a nonzero entry
// of magnitude 1e-14 or less is dropped (1e-13 is kept); an N row after the first is dropped
// with its entries; a negative UP bound on a column without other bounds makes its lower bound
// -infinity (unless a later bound gives it one).
TEST(MpsReader, DroppedEntriesRowsAndFreedLowerBoundsAreToldNamingTheLine) {
    std::unique_ptr<ProblemData> data;
    const auto lines = readLog("NAME  t FREE\n"
                               "ROWS\n"
                               " N  obj\n"
                               " N  spare\n"             // 4
                               " L  c1\n"
                               " G  c2\n"
                               "COLUMNS\n"
                               "    x  obj  1  c1  1e-30\n"  // 8
                               "    x  c2  1e-13\n"
                               "    x  spare  3  c1  0\n"     // 10: a zero is no entry, and not told
                               "    y  obj  -1e-15  c1  1\n"  // 11
                               "    y  spare  2\n"
                               "RHS\n"
                               "    rhs  c1  4  spare  7\n"   // 14
                               "BOUNDS\n"
                               " UP  bnd  x  -2\n"             // 16
                               " UP  bnd  y  -1\n"
                               " LO  bnd  y  -3\n"
                               "QUADOBJ\n"
                               "    x  x  1e-20\n"            // 20
                               "    y  y  2\n"
                               "ENDATA\n",
                               &data);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[WARN ] MPS reader dropped 3 entries of magnitude 1e-14 or less in D/m.mps.\n",
                         "[WARN ]   line 8: 1e-30 in row [c1] of column [x].\n",
                         "[WARN ]   line 11: -1e-15 in row [obj] of column [y].\n",
                         "[WARN ]   line 20: 1e-20 in QUADOBJ for columns [x] and [x].\n",
                         "[WARN ] MPS reader dropped 1 N row after the first, with 3 entries, in D/m.mps: the first "
                         "N row [obj] is the objective.\n",
                         "[WARN ]   line 4: N row [spare], 3 entries.\n",
                         "[WARN ] MPS reader made the lower bound of 1 column -infinity in D/m.mps: a negative UP "
                         "bound without a lower bound.\n",
                         "[WARN ]   line 16: UP -2 on column [x].\n"}));
    ASSERT_EQ(data->numRows(), 2);
    ASSERT_EQ(data->numNonzeros(), 2);
    EXPECT_EQ(std::vector<double>(data->values(), data->values() + 2), (std::vector<double>{1e-13, 1}));
    EXPECT_EQ(std::vector<double>(data->objective(), data->objective() + 2), (std::vector<double>{1, 0}));
    EXPECT_EQ(std::vector<double>(data->lower() + 2, data->lower() + 4), (std::vector<double>{-kMax, 0}));
    EXPECT_EQ(std::vector<double>(data->lower(), data->lower() + 2), (std::vector<double>{-kMax, -3}));
    EXPECT_EQ(std::vector<double>(data->upper(), data->upper() + 2), (std::vector<double>{-2, -1}));
    // A file without any of them tells nothing.
    EXPECT_EQ(readLog(valueCase("", "")), std::vector<std::string>{});
}

// A UTF-8 byte-order mark before the first line is no part of the file's text.
TEST(MpsReader, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
    for (const std::string& text : {valueCase("", ""), "* a comment first\n" + valueCase("", "")}) {
        MpsFileModel plain, marked;
        ASSERT_EQ(readText(plain, text), 0);
        ASSERT_EQ(readText(marked, "\xEF\xBB\xBF" + text), 0);
        EXPECT_EQ(modelText(marked), modelText(plain));
        EXPECT_EQ(marked.problemName, "TESTLP");
    }
    // Anywhere else it is text the reader does not know.
    EXPECT_NE(readError("NAME  t\n\xEF\xBB\xBFROWS\n N  obj\nCOLUMNS\nRHS\nENDATA\n").find("ROW Section is missing"),
              std::string::npos);
}

TEST(MpsReader, NanAndBoundsWithoutAnyValueAreRefused) {
    const std::string head = "NAME  t\nROWS\n N  obj\n L  LIM1\n L  LIM2\nCOLUMNS\n    X  LIM1  1  LIM2  1\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "RHS\n    RHS  LIM1  nan  LIM2  1.0\nENDATA\n", "NaN in line 9:     RHS  LIM1  nan  LIM2  1.0"},
        {head + "RHS\n    RHS  LIM1  1  LIM2  -NaN\nENDATA\n", "NaN in line 9:     RHS  LIM1  1  LIM2  -NaN"},
        {head + "    Y  LIM1  NAN(1)\nRHS\nENDATA\n", "NaN in line 8:     Y  LIM1  NAN(1)"},
        {head + "RHS\nBOUNDS\n UP BND  X  nan\nENDATA\n", "NaN in line 10:  UP BND  X  nan"},
        {"NAME  t FREEIEEE\nROWS\n N  obj\n L  LIM1\nCOLUMNS\n    X  LIM1  U+7000000000\nRHS\nENDATA\n",
         "NaN in line 6:     X  LIM1  U+7000000000"},
        {head + "RHS\nBOUNDS\n LO BND  X  1e200\nENDATA\n", "line 10: Column [X] has lower bound +infinity."},
        {head + "RHS\nBOUNDS\n MI BND  X\n UP BND  X  -1e200\nENDATA\n",
         "line 11: Column [X] has upper bound -infinity."},
        {head + "RHS\n    RHS  LIM2  -1e300\nENDATA\n", "line 9: Row [LIM2] has upper bound -infinity."},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(c.text), "[MPS ERROR]: " + c.message + "\n") << c.text;
}

// Control characters: a carriage return, form feed or vertical tab is a blank; any other one
// ends the line's text as its end does, and when text follows it the line is refused rather
// than read without that text.
TEST(MpsReader, ControlCharactersAreBlanksOrTheLineIsRefused) {
    const std::string head = "NAME  t\nROWS\n N  obj\n L  c1\nCOLUMNS\n";  // lines 1 to 5
    const std::string tail = "RHS\n    rhs  c1  4\nENDATA\n";
    const std::string x = "    x  obj  -1  c1  1\n", y = "    y  obj  -2  c1  1\n";
    MpsFileModel clean;
    ASSERT_EQ(readText(clean, head + x + y + tail), 0);
    const struct {
        std::string body, message;  // no message: the same model as the clean file
    } cases[] = {
        {x + "\f   y  obj  -2  c1  1\n", ""},
        {x + "\v   y  obj  -2  c1  1\n", ""},
        {x + "    y\fobj\r-2\vc1  1\r\n", ""},
        {x + y + "\x1a\n", ""},
        {"* a comment\x01 with a control character\n" + x + y, ""},
        {x + std::string("    y  obj  -2  c1  1\0\n", 23), ""},
        {x + std::string("    y  obj  -2\0  c1  1\n", 23),
         "line 7: the control character 0x00 stands inside the text (at position 15): the line cannot be read."},
        {"\x01   x  obj  -1  c1  1\n" + y,
         "line 6: the control character 0x01 stands inside the text (at position 1): the line cannot be read."},
        {x + "    y  obj  -2  c1  1\x1b[0m\n",
         "line 7: the control character 0x1B stands inside the text (at position 22): the line cannot be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        if (!c.message.empty()) {
            EXPECT_EQ(readError(head + c.body + tail), "[MPS ERROR]: " + c.message + "\n");
            continue;
        }
        MpsFileModel m;
        ASSERT_EQ(readText(m, head + c.body + tail), 0);
        EXPECT_EQ(m.names[MpsFileModel::kColumnNames], clean.names[MpsFileModel::kColumnNames]);
        EXPECT_EQ(m.objective, clean.objective);
        EXPECT_EQ(m.matrix->values, clean.matrix->values);
        EXPECT_EQ(m.rowUpper, clean.rowUpper);
    }
}

// A column whose lines come back after another column's is one column: the later entries join
// it (a repeated entry is added, as within one run of lines, and counted as faulty).
TEST(MpsReader, ColumnsThatComeBackJoinTheirFirstLines) {
    const std::string head = "NAME  t FREE\nROWS\n N  obj\n L  c1\n L  c2\nCOLUMNS\n";  // lines 1 to 6
    const std::string tail = "RHS\n    rhs  c1  4  c2  1\nENDATA\n";
    MpsFileModel m;
    EXPECT_EQ(readText(m, head + "    x  obj  -1  c1  1\n    y  obj  -1  c1  1\n    x  c2  1\n    z  c2  3\n"
                                 "    y  c2  2\n" + tail),
              0);
    EXPECT_EQ(m.names[MpsFileModel::kColumnNames], (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(m.objective, (std::vector<double>{-1, -1, 0}));
    EXPECT_EQ(m.matrix->columnStarts, (std::vector<int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(m.matrix->rowIndices, (std::vector<int32_t>{0, 1, 0, 1, 1}));
    EXPECT_EQ(m.matrix->values, (std::vector<double>{1, 1, 1, 2, 3}));
    // Repeated entries of the objective and of a row are added and counted.
    MpsFileModel repeated;
    EXPECT_EQ(readText(repeated, head + "    x  obj  -1  c1  1\n    y  c1  1\n    x  obj  -2  c1  2\n" + tail), 2);
    EXPECT_EQ(repeated.names[MpsFileModel::kColumnNames], (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(repeated.objective, (std::vector<double>{-3, 0}));
    EXPECT_EQ(repeated.matrix->values, (std::vector<double>{3, 1}));
    EXPECT_EQ(repeated.faultNotes, (std::vector<std::string>{
                                       "line 9: second objective entry of column [x], added to the first",
                                       "line 9: second entry of row [c1] in column [x], added to the first"}));
    // Lines of one column inside and outside integer markers make no one column.
    EXPECT_EQ(readError(head + "    x  c1  1\n    M  'MARKER'  'INTORG'\n    y  c1  1\n    x  c2  1\n"
                               "    M  'MARKER'  'INTEND'\n" + tail),
              "[MPS ERROR]: line 10: column [x] comes back inside the integer markers, where its first lines "
              "were not.\n");
}

// A bound within the tolerance of the other becomes equal to it; bounds that cross stay
// crossed: the model is infeasible, not fixed.
TEST(MpsReader, CrossedBoundsStayCrossed) {
    const std::string head = "NAME  t FREE\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x  c1  1\n    y  c1  1\nRHS\nBOUNDS\n";
    MpsFileModel m;
    EXPECT_EQ(readText(m, head + " LI  bnd  x  62\n UI  bnd  x  6\n UP  bnd  y  1\n LO  bnd  y  5\nENDATA\n"), 2);
    EXPECT_EQ(m.columnLower, (std::vector<double>{62, 5}));
    EXPECT_EQ(m.columnUpper, (std::vector<double>{6, 1}));
    MpsFileModel near;
    EXPECT_EQ(readText(near, head + " LO  bnd  x  2\n UP  bnd  x  2.000000000000001\nENDATA\n"), 0);
    EXPECT_EQ(near.columnUpper[0], 2.0);
}

// Values and characters the lines do not give as a model can hold them: a bound of a kind that
// is its value, with none; a matrix value beyond the largest double; a DEL in a name; and the
// sections this reader does not read or that stand out of order. Each is refused naming its
// line; the bound kinds that need no value read as the model below.
TEST(MpsReader, ValuesAndSectionsTheLinesDoNotGiveAreRefusedNamingTheLine) {
    const std::string head = "NAME  t FREE\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x  obj  1  c1  1\n    y  obj  1  c1  1\n"
                             "RHS\n    rhs  c1  4\n";  // lines 1 to 9
    const std::string del = "    x  obj  1  c1\x7f  1\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "BOUNDS\n UP  BND  x\nENDATA\n", "line 11: the UP bound of column [x] has no value."},
        {head + "BOUNDS\n LO  BND  x\nENDATA\n", "line 11: the LO bound of column [x] has no value."},
        {head + "BOUNDS\n FX  BND  y\nENDATA\n", "line 11: the FX bound of column [y] has no value."},
        {head + "BOUNDS\n UI  BND  x\nENDATA\n", "line 11: the UI bound of column [x] has no value."},
        {head + "BOUNDS\n LO  BND  x  1\n LI  BND  x\nENDATA\n", "line 12: the LI bound of column [x] has no value."},
        {std::string(kHead) + "RHS\nBOUNDS\n UP BND       X\nENDATA\n",  // fixed form
         "line 14: the UP bound of column [X] has no value."},
        {"NAME  t FREE\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x  obj  1  c1  1e400\nRHS\nENDATA\n",
         "line 6: the value [1e400] is out of range (beyond 1.8e308)."},
        {"NAME  t FREE\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x  c1  -1E+309  obj  1\nRHS\nENDATA\n",
         "line 6: the value [-1E+309] is out of range (beyond 1.8e308)."},
        {"NAME  t\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x         c1      1e999\nRHS\nENDATA\n",
         "line 6: the value [1e999] is out of range (beyond 1.8e308)."},
        {"NAME  t FREEIEEE\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x  c1  M+7000000000\nRHS\nENDATA\n",
         "line 6: the value [M+7000000000] is infinite, where the COLUMNS section takes finite values only."},
        {"NAME  t FREE\nROWS\n N  obj\n L  c1\nCOLUMNS\n" + del + "RHS\nENDATA\n",
         "line 6: the control character 0x7F stands inside the text (at position 18): the line cannot be read."},
        {"NAME  t FREE\nROWS\n N  obj\n L  c1\x7f\nCOLUMNS\n    x  c1  1\nRHS\nENDATA\n",
         "line 4: the control character 0x7F stands inside the text (at position 7): the line cannot be read."},
        {head + "QSECTION\n    x  x  1\nENDATA\n",
         "line 10: QSECTION is not read: write the quadratic objective as a QUADOBJ or QMATRIX section."},
        {head + "QUADOBJ\n    x  x  1\nBOUNDS\n UP  BND  x  3\nENDATA\n",
         "Failed to process QUADOBJ section (line 12: [BOUNDS] stands where QCMATRIX, INDICATORS, CSECTION or "
         "ENDATA must come; the sections come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, "
         "SOS, QUADOBJ or QMATRIX, QCMATRIX, INDICATORS, CSECTION, ENDATA)."},
        {head + "BOUNDS\n UP  BND  x  3\nRANGES\n    rng  c1  2\nENDATA\n",
         "Section out of order, or ENDATA is missing (line 12: [RANGES] stands where SOS, QUADOBJ, QMATRIX, "
         "QCMATRIX, INDICATORS, CSECTION or ENDATA must come; the sections come in the order NAME, OBJSENSE, ROWS, "
         "COLUMNS, RHS, RANGES, BOUNDS, SOS, QUADOBJ or QMATRIX, QCMATRIX, INDICATORS, CSECTION, ENDATA)."},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(c.text), "[MPS ERROR]: " + c.message + "\n") << c.text;

    // Kinds that need no value; SC without one has no upper bound. A DEL in a comment is text.
    MpsFileModel m;
    ASSERT_EQ(readText(m, "* made by hand\x7f\n" + head +
                              "BOUNDS\n MI  BND  x\n BV  BND  y\nENDATA\n"),
              0);
    EXPECT_EQ(m.columnLower, (std::vector<double>{-kMax, 0}));
    EXPECT_EQ(m.columnUpper, (std::vector<double>{kMax, 1}));
    EXPECT_EQ(m.integerType, (std::vector<uint8_t>{0, 1}));
    ASSERT_EQ(readText(m, head + "BOUNDS\n FR  BND  x\n SC  BND  y\nENDATA\n"), 0);
    EXPECT_EQ(m.columnLower, (std::vector<double>{-kMax, 0}));
    EXPECT_EQ(m.columnUpper, (std::vector<double>{kMax, kMax}));
    EXPECT_EQ(m.integerType, (std::vector<uint8_t>{0, 3}));
    ASSERT_EQ(readText(m, head + "BOUNDS\n UP  BND  x  4\n PL  BND  y\nENDATA\n"), 0);
    EXPECT_EQ(m.columnUpper, (std::vector<double>{4, kMax}));
}

// Faulty lines whose data was used all the same are told apart from those skipped, and the
// notes say what was taken: a second entry of a row added to the first, a bound that does not
// fit the earlier ones set as given, one entry of a line of two skipped and the other read.
TEST(MpsReader, WarningsSayWhatWasAppliedAndWhatSkipped) {
    const std::string head = "NAME  t FREE\nROWS\n N  obj\n L  c1\n L  c2\nCOLUMNS\n    x  obj  1  c1  1\n";
    std::unique_ptr<ProblemData> data;
    EXPECT_EQ(readLog(head +
                          "    x  c1  2  nope  1\n"     // 8: a repeated entry, then an unknown row
                          "    y  nope  1  c2  3\n"     // 9: an unknown row, then a good entry
                          "    z  nope  1  none  1\n"   // 10: both entries skipped
                          "    z  c2  1\nRHS\n    rhs  c1  4\nENDATA\n",
                      &data),
              (std::vector<std::string>{
                  "[WARN ] MPS reader skipped 1 faulty line in D/m.mps.\n",
                  "[WARN ] MPS reader skipped one faulty entry of 2 lines in D/m.mps and read the other.\n",
                  "[WARN ] MPS reader applied 1 line in D/m.mps that repeats or contradicts an earlier one.\n",
                  "[WARN ]   line 8, first entry: second entry of row [c1] in column [x], added to the first.\n",
                  "[WARN ]   line 8, second entry: undefined row [nope] in COLUMN Section.\n",
                  "[WARN ]   line 9, first entry: undefined row [nope] in COLUMN Section.\n",
                  "[WARN ]   line 10, first entry: undefined row [nope] in COLUMN Section.\n",
                  "[WARN ]   line 10, second entry: undefined row [none] in COLUMN Section.\n"}));
    ASSERT_EQ(data->numNonzeros(), 3);
    EXPECT_EQ(std::vector<double>(data->values(), data->values() + 3), (std::vector<double>{3, 3, 1}));
    EXPECT_EQ(readLog(head + "    y  c2  1\nRHS\nBOUNDS\n FX  BND  x  5\n UP  BND  x  3\n LO  BND  y  -1\n"
                             " MI  BND  y\nENDATA\n",
                      &data),
              (std::vector<std::string>{
                  "[WARN ] MPS reader applied 2 lines in D/m.mps that repeat or contradict earlier ones.\n",
                  "[WARN ]   line 12: UP 3 on column [x] does not fit its earlier bounds: applied, the bounds are "
                  "now [5, 3].\n",
                  "[WARN ]   line 14: MI on column [y] does not fit its earlier bounds: applied, the bounds are now "
                  "[-inf, inf].\n"}));
    EXPECT_EQ(data->lower()[0], 5);
    EXPECT_EQ(data->upper()[0], 3);
    EXPECT_EQ(data->lower()[1], -kMax);
}

TEST(MpsReader, CompressedFileFoundWithoutItsSuffix) {
    TempDir dir;
    const std::string text = std::string(kHead) + "RHS\nENDATA\n";
    writeGzip(dir.file("m.mps.gz"), text);
    MpsFileModel m;
    // The name without its suffix is completed.
    EXPECT_EQ(readMps(m, dir.file("m.mps")), 0);
    EXPECT_EQ(m.fileName, dir.file("m.mps.gz"));
    EXPECT_EQ(m.numberColumns, 2);
}

}  // namespace
}  // namespace Tarvo

#include "io/MpsWriter.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>
#ifdef TARVEX_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

#include "core/Exceptions.h"
#include "io/IoTestSupport.h"
#include "io/MpsFileModel.h"
#include "io/MpsNumbers.h"
#include "io/MpsReader.h"
#include "io/MpsTestModels.h"

namespace Tarvo {
namespace {

using namespace iotest;

const char* const kGoldenFixed =
    "NAME          BLANK   \n"
    "OBJSENSE\n"
    "    MIN\n"
    "ROWS\n"
    " N  OBJROW\n"
    " L  R0000000\n"
    " L  R0000001\n"
    " G  R0000002\n"
    " E  R0000003\n"
    " G  R0000004\n"
    "COLUMNS\n"
    "    C0000000  OBJROW    1.             R0000000  2.5         \n"
    "    C0000000  R0000002  0.0         \n"
    "    C0000001  OBJROW     -3.           R0000001  1.          \n"
    "    C0000002  R0000000   -1.        \n"
    "    C0000003  OBJROW    0.0         \n"
    "    C0000004  OBJROW    0.0         \n"
    "RHS\n"
    "    RHS       OBJROW    7.             R0000000  5.          \n"
    "    RHS       R0000001  4.             R0000002  1.          \n"
    "    RHS       R0000003  3.             R0000004       -1e+300\n"
    "RANGES\n"
    "    RANGE     R0000000  3.          \n"
    "BOUNDS\n"
    " BV BOUND     C0000001  1.          \n"
    " UI BOUND     C0000002         1e+30\n"
    " MI BOUND     C0000003        -1e+30\n"
    " UI BOUND     C0000003         1e+30\n"
    " LO BOUND     C0000004   -5.        \n"
    " UP BOUND     C0000004  10.         \n"
    "ENDATA\n";

TEST(MpsWriter, GoldenFixedFile) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    writeMps(m, dir.file("g.mps"), 0, 0, 2);
    EXPECT_EQ(readText(dir.file("g.mps")), kGoldenFixed);
}

TEST(MpsWriter, GoldenFreeFileWithOnePairPerLine) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    m.problemName = "LONGPROBLEM";
    writeMps(m, dir.file("g.mps"), 0, 1, 1);
    const std::string text = readText(dir.file("g.mps"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "NAME          LONGPROBLEM  FREE");
    EXPECT_NE(text.find("\n    C0000000 OBJROW 1\n    C0000000 R0000000 2.5\n    C0000000 R0000002 9.999999999999999e-22\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n MI BOUND C0000003 -1e+30\n UI BOUND C0000003 1e+30\n"), std::string::npos);
}

TEST(MpsWriter, LongNameSwitchesToFreeForm) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    m.names[MpsFileModel::kColumnNames][1] = "NINECHARS";
    writeMps(m, dir.file("g.mps"), 0, 0, 2);
    const std::string text = readText(dir.file("g.mps"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "NAME          BLANK     FREE");
    EXPECT_NE(text.find("\n    NINECHARS OBJROW  -3.         R0000001 1.          \n"), std::string::npos);
    // The IEEE form keeps its numbers and becomes FREEIEEE.
    writeMps(m, dir.file("i.mps"), 0, 2, 2);
    const std::string ieee = readText(dir.file("i.mps"));
    EXPECT_EQ(ieee.substr(0, ieee.find('\n')), "NAME          BLANK     FREEIEEE");
}

TEST(MpsWriter, DuplicateDefaultNamesGetNewNames) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    auto& rows = m.names[MpsFileModel::kRowNames];
    rows[1] = "R0000003";  // R0000003 now appears twice; the later one is renamed after R0000004
    writeMps(m, dir.file("g.mps"), 0, 0, 2);
    EXPECT_EQ(rows[1], "R0000003");
    EXPECT_EQ(rows[3], "def_c0000000005");
    EXPECT_NE(readText(dir.file("g.mps")).find("\n E  def_c0000000005\n"), std::string::npos);
}

TEST(MpsWriter, ObjectiveNameNeverCollidesWithARow) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    m.names[MpsFileModel::kRowNames][0] = "OBJROW";
    writeMps(m, dir.file("g.mps"), 0, 0, 2);
    const std::string text = readText(dir.file("g.mps"));
    EXPECT_NE(text.find("\n N  OBJROW_1\n L  OBJROW\n"), std::string::npos);
}

// A free row is written as a G row whose side reads as -infinity, not as a second N row (which
// the reader drops, moving the rows after it up): in every form the file reads back with the
// row in its place, free, and every other row as it was.
TEST(MpsWriter, FreeRowReadsBackInItsPlace) {
    // Rows [1, inf), free, (-inf, 2]; column 0 has an entry in each, column 1 in the free row.
    const int32_t starts[] = {0, 3, 4};
    const int32_t rows[] = {0, 1, 2, 1};
    const double values[] = {1, 2, 3, 4};
    auto a = CompressedSparseMatrix::fromArrays(3, 2, 4, values, rows, starts);
    const double cl[] = {0, -1}, cu[] = {kInf, 1}, obj[] = {1, 0};
    const double rl[] = {1, -kInf, -kInf}, ru[] = {kInf, kInf, 2};
    TempDir dir;
    for (int form : {0, 1, 2}) {
        SCOPED_TRACE(form);
        MpsFileModel m;
        m.loadProblem(*a, kInf, cl, cu, obj, nullptr, rl, ru, nullptr, nullptr);
        writeMps(m, dir.file("f.mps"), 0, form, 2);
        MpsFileModel back;
        ASSERT_EQ(readMps(back, dir.file("f.mps")), 0) << readText(dir.file("f.mps"));
        ASSERT_EQ(back.numberRows, 3) << readText(dir.file("f.mps"));
        EXPECT_EQ(back.names[MpsFileModel::kRowNames][1], "R0000001");
        // The 12-character form writes -1e300, beyond 1e100 and so -infinity to problem data.
        EXPECT_EQ(back.rowLower, std::vector<double>({1, form == 0 ? -1e300 : -kInf, -kInf}));
        EXPECT_EQ(back.rowUpper, std::vector<double>({kInf, kInf, 2}));
        EXPECT_EQ(back.matrix->columnStarts, std::vector<int32_t>({0, 3, 4}));
        EXPECT_EQ(back.matrix->rowIndices, std::vector<int32_t>({0, 1, 2, 1}));
        EXPECT_EQ(back.matrix->values, std::vector<double>({1, 2, 3, 4}));
    }
}

// Every bound and side that problem data keeps finite (up to 1e100) is written so that it reads
// back as itself, in each form; those beyond 1e100 are infinite. Columns of every kind: lone
// negative upper bounds (which a lone UP line would read with the lower bound -infinity), MI
// with a finite upper bound, integer columns with bounds, fixed columns of any size.
TEST(MpsWriter, BoundsAndSidesReadBackAsWritten) {
    const struct {
        double lower, upper;
        uint8_t type;
    } columns[] = {
        {0, kInf, 0},     {0, -1, 0},       {0, 1e20, 0},       {0, 1e25, 0},      {-1e25, 0, 0},
        {1e-7, 1e20, 0},  {-1e20, 1000, 0}, {-kInf, 1e15, 0},   {-kInf, -3, 0},    {-kInf, kInf, 0},
        {3e30, 3e30, 0},  {-1e99, -1e99, 0}, {5, 2, 0},         {2, 2.000001, 0}, {1e30, kInf, 0},
        {-4, -1e-3, 0},   {0, 1, 1},        {0, 7, 1},          {0, -1, 1},        {-3, 7, 1},
        {0, kInf, 1},     {-kInf, kInf, 1}, {-kInf, 4, 1},      {6, 6, 1},         {-1e200, 1e200, 0},
    };
    const int32_t n = sizeof columns / sizeof columns[0];
    // Rows: large one-sided and ranged sides, an equation, a free row, sides beyond 1e100.
    const double rowLower[] = {1e30, -kInf, -1e50, 1e20, -kInf, -1e150, 3};
    const double rowUpper[] = {kInf, 1e30, 1e50, 1e20, kInf, 1e150, 1e100};
    const int32_t m = sizeof rowLower / sizeof rowLower[0];
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values, lower, upper, cost;
    std::vector<uint8_t> types;
    for (int32_t j = 0; j < n; ++j) {
        rows.push_back(j % m);
        values.push_back(1.0 + j);
        starts.push_back(j + 1);
        lower.push_back(columns[j].lower);
        upper.push_back(columns[j].upper);
        types.push_back(columns[j].type);
        cost.push_back(j % 3 == 0 ? 1.0 : 0.0);
    }
    auto a = CompressedSparseMatrix::fromArrays(m, n, n, values.data(), rows.data(), starts.data());
    // Problem data's view: beyond 1e100 is infinite.
    const auto settled = [](double x) { return x > 1e100 ? kInf : x < -1e100 ? -kInf : x; };
    TempDir dir;
    for (int form : {0, 1, 2}) {
        SCOPED_TRACE(form);
        MpsFileModel model;
        model.loadProblem(*a, kInf, lower.data(), upper.data(), cost.data(), types.data(), rowLower, rowUpper,
                          nullptr, nullptr);
        writeMps(model, dir.file("b.mps"), 0, form, 2);
        const std::string text = readText(dir.file("b.mps"));
        MpsFileModel back;
        readMps(back, dir.file("b.mps"));
        ASSERT_EQ(back.numberColumns, n) << text;
        for (int32_t j = 0; j < n; ++j) {
            EXPECT_EQ(settled(back.columnLower[j]), settled(columns[j].lower)) << j << "\n" << text;
            EXPECT_EQ(settled(back.columnUpper[j]), settled(columns[j].upper)) << j << "\n" << text;
            EXPECT_EQ(back.isInteger(j), columns[j].type != 0) << j;
        }
        for (int32_t i = 0; i < m; ++i) {
            EXPECT_EQ(settled(back.rowLower[i]), settled(rowLower[i])) << i << "\n" << text;
            EXPECT_EQ(settled(back.rowUpper[i]), settled(rowUpper[i])) << i << "\n" << text;
        }
    }
    // A lone negative upper bound is written after the lower bound 0.
    MpsFileModel model;
    model.loadProblem(*a, kInf, lower.data(), upper.data(), cost.data(), types.data(), rowLower, rowUpper, nullptr,
                      nullptr);
    writeMps(model, dir.file("b.mps"), 0, 1, 2);
    EXPECT_NE(readText(dir.file("b.mps")).find("\n LO BOUND C0000001 0\n UP BOUND C0000001 -1\n"), std::string::npos);
}

// A finite column bound beyond 1e25 reads back as an infinite one: the write is refused before
// anything is written, naming the column (a fixed continuous column, written as FX, keeps it).
TEST(MpsWriter, FiniteBoundsBeyondWhatABoundLineCarriesAreRefused) {
    const int32_t starts[] = {0, 1}, rows[] = {0};
    const double values[] = {1}, cost[] = {1}, rl[] = {-kInf}, ru[] = {1};
    auto a = CompressedSparseMatrix::fromArrays(1, 1, 1, values, rows, starts);
    const struct {
        double lower, upper;
        uint8_t type;
        const char* message;
    } cases[] = {
        {0, 2e25, 0, "The upper bound 2e+25 of column [C0000000] is finite"},
        {-1e30, 0, 0, "The lower bound -1e+30 of column [C0000000] is finite"},
        {0, 1e100, 1, "The upper bound 1e+100 of column [C0000000] is finite"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        MpsFileModel m;
        m.loadProblem(*a, kInf, &c.lower, &c.upper, cost, &c.type, rl, ru, nullptr, nullptr);
        try {
            writeMps(m, dir.file("r.mps"), 0, 1, 2);
            ADD_FAILURE() << c.message;
        } catch (const FileWriteException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_FALSE(std::ifstream(dir.file("r.mps")).good());
    }
}

TEST(MpsWriter, ValueTexts) {
    struct Case {
        int section, form;
        double value;
        const char* text;
    } cases[] = {
        {0, 0, 1.0, "1.          "},          {0, 0, 0.0, "0.0         "},
        {0, 0, 1e-21, "0.0         "},        {0, 0, -1.0, " -1.        "},
        {0, 0, 0.5, "0.5         "},          {0, 0, 123456789.0, "123456789.  "},
        {0, 0, 9e-5, "        9e-5"},         {0, 0, 1e30, "       1e+30"},
        {0, 0, -1.234567e-10, "-1.23457e-10"}, {0, 0, 9.99999999999, "10.         "},
        {0, 0, -0.0005, "-0.0005     "},       {1, 0, 1e40, "       1e+40"},
        {2, 0, 1e40, "       1e+40"},         {0, 1, 1.0, "1"},
        {0, 1, 0.1, "0.1"},                   {0, 0, 0.33333333333, ".33333333333"},
        {0, 0, 1.0 / 3.0, "0.3333333333"},     {0, 0, 0.08333333333, ".08333333333"},
        {0, 0, -0.08333333333, "-0.083333333"}, {0, 0, 1.2345678e-5, "1.2345678e-5"},                   {0, 1, 2.5e-21, "2.5e-21"},
        {0, 1, 1.0 / 3.0, "0.3333333333333333"}, {2, 1, 1e40, "1e+40"}, {2, 1, -kInf, "-1.7976931348623157e+308"}, {2, 1, HUGE_VAL, ""},
        // Full precision gives every value back: seventeen digits where sixteen do not, and
        // values of 1e40 and more too.
        {0, 1, 1e40, "1e+40"}, {1, 1, -5.07566e306, "-5.07566e+306"}, {0, 1, 0.1 + 0.2, "0.30000000000000004"},
        {0, 1, 1.7976931348623157e308, "1.7976931348623157e+308"}, {0, 0, 5.07566e306, "5.07566e+306"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMpsValue(c.section, c.form, c.value), c.text) << c.value << " form " << c.form;
}

TEST(MpsWriter, IeeeFormIsBitExact) {
    const double values[] = {0.0, -0.0, 1.0, -1.0, 1.0 / 3.0, 1e-310, -5e-324,
                             std::numeric_limits<double>::max(), 1e30, -2.718281828459045,
                             std::nan("")};
    for (double v : values) {
        const std::string text = formatMpsValue(0, 2, v);
        ASSERT_EQ(text.size(), 12u);
        double back = 7.0;
        ASSERT_TRUE(parseMpsIeee(text.data(), text.data() + text.size(), back)) << text;
        EXPECT_EQ(std::memcmp(&v, &back, sizeof v), 0) << text;
    }
    EXPECT_EQ(formatMpsValue(0, 2, 0.0), "000000000000");
    double x;
    const char* bad = "00000000000!";
    EXPECT_FALSE(parseMpsIeee(bad, bad + 12, x));
    const char* shortText = "00000000000";
    EXPECT_FALSE(parseMpsIeee(shortText, shortText + 11, x));
}

TEST(MpsWriter, CompressionAppendsTheSuffix) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    writeMps(m, dir.file("model.mps"), 1, 0, 2);
    EXPECT_EQ(readGzip(dir.file("model.mps.gz")), kGoldenFixed);
    writeMps(m, dir.file("other.mps.gz"), 1, 0, 2);
    EXPECT_EQ(readGzip(dir.file("other.mps.gz")), kGoldenFixed);
    writeMps(m, dir.file("model.mps"), 2, 0, 2);
    EXPECT_EQ(readText(dir.file("model.mps.bz2")).substr(0, 3), "BZh");
    // Nothing but the three files (no temporary leftovers).
    EXPECT_EQ(std::system(("test $(ls '" + dir.path() + "' | wc -l) -eq 3").c_str()), 0);
}

TEST(MpsWriter, FailuresLeaveExistingFilesAlone) {
    TempDir dir;
    MpsFileModel m;
    loadGoldenModel(m);
    EXPECT_THROW(writeMps(m, dir.file("no/such/dir/m.mps"), 0, 0, 2), FileWriteException);

    writeText(dir.file("keep.mps"), "old contents\n");
    const int32_t starts[] = {0, 2};
    const int32_t members[] = {0, 1};
    const int32_t types[] = {3};
    MpsWriteSections sections;
    sections.numberCones = 1;
    sections.coneStarts = starts;
    sections.coneMembers = members;
    sections.coneTypes = types;
    EXPECT_THROW(writeMps(m, dir.file("keep.mps"), 0, 0, 2, sections), ErrorException);
    EXPECT_EQ(readText(dir.file("keep.mps")), "old contents\n");
}

// Makes a numeric locale with a decimal comma, building it when the system has none installed.
locale_t commaLocale(const TempDir& dir) {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (locale_t l = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0))) return l;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return static_cast<locale_t>(0);
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    // With LOCPATH set, glibc's newlocale keeps a copy of the search path that it never frees
    // (the locale itself is freed by the caller); LeakSanitizer is told that this one is not ours.
#ifdef TARVEX_SANITIZED
    __lsan_disable();
#endif
    locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
#ifdef TARVEX_SANITIZED
    __lsan_enable();
#endif
    ::unsetenv("LOCPATH");
    return l;
}

TEST(MpsWriter, OutputIgnoresTheLocale) {
    TempDir dir;
    locale_t comma = commaLocale(dir);
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    char probe[16];
    locale_t before = uselocale(comma);
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    uselocale(before);
    ASSERT_STREQ(probe, "1,5");

    MpsFileModel m;
    loadGoldenModel(m);
    // The writing thread itself and a concurrent thread both use the comma locale.
    std::thread other([&] {
        uselocale(comma);
        for (int i = 0; i < 200; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 2.5);
        }
        uselocale(LC_GLOBAL_LOCALE);
    });
    before = uselocale(comma);
    writeMps(m, dir.file("fixed.mps"), 0, 0, 2);
    writeMps(m, dir.file("free.mps"), 0, 1, 2);
    uselocale(before);
    other.join();
    freelocale(comma);
    EXPECT_EQ(readText(dir.file("fixed.mps")), kGoldenFixed);
    const std::string text = readText(dir.file("free.mps"));
    EXPECT_NE(text.find("R0000000 2.5"), std::string::npos);
    EXPECT_EQ(text.find("2,5"), std::string::npos);
}

}  // namespace
}  // namespace Tarvo

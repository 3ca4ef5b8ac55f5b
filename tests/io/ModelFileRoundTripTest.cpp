// Models written and read back through the interface: each written file, MPS and LP, reads
// back as the model that was written, so it gives the same status and objective; a model the
// form cannot hold is refused, naming why. Real files of the shared sets (the small ones; the
// whole sets in bench_model_file_roundtrip) and generated models with bounds and sides from
// 1e15 to 1e30, negative upper bounds and every kind of bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "io/IoTestSupport.h"
#include "io/RoundTripCheck.h"
#include "io/StoreLines.h"

namespace {

using namespace Tarvo::iotest;
namespace fs = std::filesystem;

constexpr double kSameObjective = 1e-9;
// A QP's answer comes from the interior point, whose runs of one model can take different
// iterations (the corrections per iteration follow measured times): two answers each within
// the relative gap tolerance of 1e-8 of the optimum lie within twice it of each other.
constexpr double kSameQpObjective = 2e-8;

class ModelFileRoundTrip : public ::testing::Test {
protected:
    apitest::HomeGuard home{apitest::installationHome().c_str()};
    TempDir dir;
};

TEST_F(ModelFileRoundTrip, SmallSharedFilesGiveTheSameAnswers) {
    const struct {
        std::string file;
        bool quadratic;  // an LP file cannot hold it: that write is refused
    } files[] = {
        {"netlib/afiro.mps.gz", false},        {"netlib/sc50a.mps.gz", false},
        {"netlib/kb2.mps.gz", false},          {"netlib/adlittle.mps.gz", false},
        {"netlib/e226.mps.gz", false},         {"netlib-infeas/itest6.mps", false},
        {"netlib-infeas/galenet.mps", false},  {"maros-meszaros/HS21.SIF", true},
        {"maros-meszaros/QPTEST.SIF", true},   {"maros-meszaros/QAFIRO.SIF", true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const roundtrip::RoundTrip r = roundtrip::roundTrip(
            tarvexBenchFile(f.file.substr(0, f.file.find('/')), f.file.substr(f.file.find('/') + 1)), dir.file("back"));
        ASSERT_EQ(r.original.code, 0);
        ASSERT_EQ(r.mpsWrite, 0);
        EXPECT_TRUE(roundtrip::sameAnswer(r.original, r.mps, f.quadratic ? kSameQpObjective : kSameObjective))
            << r.original.status << " " << r.original.objective << " / " << r.mps.status << " " << r.mps.objective;
        if (f.quadratic) {
            EXPECT_EQ(r.lpWrite, -1002);
            continue;
        }
        ASSERT_EQ(r.lpWrite, 0);
        EXPECT_TRUE(roundtrip::sameAnswer(r.original, r.lp, kSameObjective))
            << r.original.status << " " << r.original.objective << " / " << r.lp.status << " " << r.lp.objective;
    }
}

// Upper bounds of 1e20, which the readers keep finite: maximising 1e-7 times the columns gives
// 1e-7 * (2e20 + 3000) = 2e13 in every form (infinite bounds would leave it unbounded).
TEST_F(ModelFileRoundTrip, BoundsOf1e20StayFinite) {
    const std::string file = dir.file("tiny.lp");
    fs::copy_file(fs::path(TARVEX_TEST_DATA) / "lp-tiny-1e20-bounds.lp", file);
    const roundtrip::RoundTrip r = roundtrip::roundTrip(file, dir.file("back"));
    ASSERT_EQ(r.original.code, 0);
    EXPECT_EQ(r.original.status, 1);
    EXPECT_NEAR(r.original.objective, 2e13, 1e-3);
    ASSERT_EQ(r.mpsWrite, 0);
    ASSERT_EQ(r.lpWrite, 0);
    EXPECT_TRUE(roundtrip::sameAnswer(r.original, r.mps, 0.0)) << r.mps.status << " " << r.mps.objective;
    EXPECT_TRUE(roundtrip::sameAnswer(r.original, r.lp, 0.0)) << r.lp.status << " " << r.lp.objective;
}

// Generated models whose answer is known: a finite bound or side gives the objective its
// value, an infinite one leaves the model unbounded. The readers keep every bound and side up to
// 1e100 finite (1e20 included) and an MPS bound line above 1e25 is infinite: a finite column
// bound beyond 1e25 cannot be written as MPS, and that write is refused; every other write
// reads back with the same answer.
TEST_F(ModelFileRoundTrip, GeneratedBoundsAndSidesKeepTheirAnswer) {
    constexpr int kOptimal = 1, kInfeasible = 2, kUnbounded = 3;
    struct Case {
        std::string name, text;
        int status;
        double objective;
        bool mpsRefused;
    };
    std::vector<Case> cases;
    for (const char* v : {"1e15", "1e19", "1e20", "2e20", "1e25", "5e25", "1e30", "inf"}) {
        const std::string value = v;
        const bool infinite = value == "inf";
        const double x = infinite ? 0.0 : std::stod(value);
        const bool beyond = !infinite && x > 1e25;
        const int status = infinite ? kUnbounded : kOptimal;
        // An upper and a lower column bound, a right-hand side, a ranged row, a fixed column.
        cases.push_back({"upper " + value, "Maximize\n obj: x\nSubject To\n c: x + y >= 0\nBounds\n x <= " + value +
                                               "\nEnd\n",
                         status, x, beyond});
        cases.push_back({"lower " + value, "Minimize\n obj: x\nSubject To\n c: x + y >= -1\nBounds\n -" + value +
                                               " <= x <= 5\nEnd\n",
                         status, -x, beyond});
        cases.push_back({"side " + value, "Maximize\n obj: x\nSubject To\n c: x + y <= " + value + "\nEnd\n", status,
                         x, false});
        cases.push_back({"range " + value, "Minimize\n obj: x - y\nSubject To\n c: -" + value + " <= x - y <= " +
                                               value + "\nEnd\n",
                         status, -x, false});
        if (!infinite)
            cases.push_back({"fixed " + value, "Maximize\n obj: x\nSubject To\n c: x + y >= 0\nBounds\n x = " +
                                                   value + "\nEnd\n",
                             kOptimal, x, false});
    }
    // Negative upper bounds, with the default lower bound 0 and with -infinity; free columns
    // and rows.
    cases.push_back({"negative upper", "Minimize\n obj: x + y\nSubject To\n c: x + y >= -5\nBounds\n x <= -1\nEnd\n",
                     kInfeasible, 0, false});
    cases.push_back({"MI with finite upper",
                     "Maximize\n obj: x + y\nSubject To\n c: x + y <= 3\nBounds\n -inf <= x <= -5\nEnd\n", kOptimal, 3,
                     false});
    cases.push_back({"below a negative lower", "Minimize\n obj: x\nSubject To\n c: x + y >= 0\nBounds\n -7 <= x <= -2\nEnd\n",
                     kOptimal, -7, false});
    cases.push_back({"free column and free row",
                     "Minimize\n obj: x\nSubject To\n c: x >= -3\n f: x + y >= -inf\nBounds\n x free\nEnd\n", kOptimal,
                     -3, false});
    // The same through MPS files: an UP bound of 1e20 is finite, one of 1e30 infinite.
    const std::string mpsHead = "NAME  g FREE\nOBJSENSE MAX\nROWS\n N  obj\n G  c\nCOLUMNS\n    x  obj  1  c  1\n"
                                "    y  c  1\nRHS\n    rhs  c  -1\nBOUNDS\n";
    cases.push_back({"MPS UP 1e20", mpsHead + " UP  bnd  x  1e20\nENDATA\n", kOptimal, 1e20, false});
    cases.push_back({"MPS UP 1e30", mpsHead + " UP  bnd  x  1e30\nENDATA\n", kUnbounded, 0, false});
    cases.push_back({"MPS MI UP", mpsHead + " MI  bnd  x\n UP  bnd  x  -4\nENDATA\n", kOptimal, -4, false});
    cases.push_back({"MPS FR", mpsHead + " FR  bnd  x\nENDATA\n", kUnbounded, 0, false});
    cases.push_back({"MPS FX", mpsHead + " FX  bnd  x  3e30\nENDATA\n", kOptimal, 3e30, false});
    cases.push_back({"MPS LO UP", mpsHead + " LO  bnd  x  -1e25\n UP  bnd  x  -1e15\nENDATA\n", kOptimal, -1e15, false});
    cases.push_back({"MPS ranged side", "NAME  g FREE\nOBJSENSE\n    MAX\nROWS\n N  obj\n E  c\nCOLUMNS\n"
                                        "    x  obj  1  c  1\nRHS\n    rhs  c  1e30\nRANGES\n    rng  c  -2e30\nENDATA\n",
                     kOptimal, 1e30, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ":\n" + c.text);
        const bool lp = c.text.rfind("NAME", 0) != 0;
        const std::string file = dir.file(lp ? "g.lp" : "g.mps");
        writeText(file, c.text);
        const roundtrip::RoundTrip r = roundtrip::roundTrip(file, dir.file("back"));
        ASSERT_EQ(r.original.code, 0);
        // The answer the model has, whatever the form it came in.
        if (c.status == kUnbounded) {
            EXPECT_TRUE(r.original.status == 3 || r.original.status == 4) << r.original.status;
        } else {
            EXPECT_EQ(r.original.status, c.status);
            if (c.status == kOptimal) {
                EXPECT_EQ(r.original.objective, c.objective);
            }
        }
        if (c.mpsRefused) {
            EXPECT_EQ(r.mpsWrite, -1002);
        } else {
            ASSERT_EQ(r.mpsWrite, 0) << readText(dir.file("back.mps"));
            EXPECT_TRUE(roundtrip::sameAnswer(r.original, r.mps, 0.0))
                << r.mps.status << " " << r.mps.objective << "\n" << readText(dir.file("back.mps"));
        }
        ASSERT_EQ(r.lpWrite, 0);
        EXPECT_TRUE(roundtrip::sameAnswer(r.original, r.lp, 0.0))
            << r.lp.status << " " << r.lp.objective << "\n" << readText(dir.file("back.lp"));
    }
}

// A refused MPS write names the column, its bound and why, and writes nothing.
TEST_F(ModelFileRoundTrip, FiniteBoundAnMpsFileCannotCarryIsRefusedNamingIt) {
    std::string log;
    roundtrip::QuietModel model;
    Tvx_setLogCallback(model.get(), apitest::collectLine, &log);
    writeText(dir.file("big.lp"), "Maximize\n obj: x\nSubject To\n c: x + y >= 0\nBounds\n x <= 1e30\nEnd\n");
    ASSERT_EQ(Tvx_readProb(model.get(), dir.file("big.lp").c_str()), 0);
    log.clear();
    EXPECT_EQ(Tvx_writeProb(model.get(), dir.file("big.mps").c_str()), -1002);
    EXPECT_EQ(log,
              "The upper bound 1e+30 of column [x] is finite, which an MPS file cannot carry: a bound "
              "beyond 1e25 reads as infinite. Nothing was written (an LP file holds it).\n");
    EXPECT_FALSE(fs::exists(dir.file("big.mps")));
}

// Columns of every kind of bound, integer ones included, and bounds built through the
// interface (where 1e20 and beyond is infinite) read back with their bounds and kinds.
TEST_F(ModelFileRoundTrip, EveryKindOfBoundReadsBackAsWritten) {
    roundtrip::QuietModel model;
    // Continuous: default, upper, negative upper, fixed, free, lower only, MI with upper;
    // integer: binary, [0, 10], [-3, 7], [0, inf), free, fixed, crossed [0, -1].
    const double inf = 1e20;
    const std::vector<double> lower = {0, 0, 0, 4, -inf, -2, -inf, 0, 0, -3, 0, -inf, 2, 0, 0, 1e15};
    const std::vector<double> upper = {inf, 5, -1, 4, inf, inf, 3, 1, 10, 7, inf, inf, 2, -1, 1e30, 1e15};
    const std::vector<int> integer = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    const int n = static_cast<int>(lower.size());
    ASSERT_EQ(Tvx_addRow(model.get(), -inf, 100, 0, nullptr, nullptr, "cap"), 0);
    for (int j = 0; j < n; ++j) {
        const int row = 0;
        const double one = 1;
        const std::string name = "x" + std::to_string(j);
        ASSERT_EQ(Tvx_addCol(model.get(), lower[j], upper[j], 1, 1, &row, &one, name.c_str(), integer[j]), 0);
    }
    for (const char* form : {"back.mps", "back.lp"}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(Tvx_writeProb(model.get(), dir.file(form).c_str()), 0);
        roundtrip::QuietModel back;
        ASSERT_EQ(Tvx_readProb(back.get(), dir.file(form).c_str()), 0);
        ASSERT_EQ(Tvx_getNumCols(back.get()), n) << readText(dir.file(form));
        for (int j = 0; j < n; ++j) {
            double l = 0, u = 0;
            int isInteger = 0;
            Tvx_getLbs(back.get(), 1, &j, &l);
            Tvx_getUbs(back.get(), 1, &j, &u);
            Tvx_getIntegers(back.get(), 1, &j, &isInteger);
            EXPECT_EQ(l, lower[j]) << j << "\n" << readText(dir.file(form));
            EXPECT_EQ(u, std::min(upper[j], inf)) << j << "\n" << readText(dir.file(form));
            EXPECT_EQ(isInteger, integer[j]) << j;
        }
    }
}

}  // namespace

namespace {

// What a file's first bytes say it is.
std::string formOf(const std::string& path) {
    const std::string head = readText(path).substr(0, 3);
    if (head.substr(0, 2) == "\x1f\x8b") return "gzip";
    if (head == "BZh") return "bzip2";
    return "plain";
}

}  // namespace

// Semi-continuous columns and a "<=" row next to a ">=" row of its name with "_low" (the
// shape of a written ranged row), written as MPS and as LP, plain and compressed as the name
// says, read back as the same model: semi-continuous with their bounds, the rows apart.
TEST_F(ModelFileRoundTrip, SemiContinuousColumnsAndLowRowsReadBackAsTheSameModel) {
    const char* const forms[] = {".mps", ".lp", ".mps.gz", ".lp.gz", ".mps.bz2", ".lp.bz2"};
    for (const char* file : {"mps-semicontinuous.mps", "lp-row-and-low-row.lp"}) {
        roundtrip::QuietModel model;
        ASSERT_EQ(Tvx_readProb(model.get(), (fs::path(TARVEX_TEST_DATA) / file).c_str()), 0) << file;
        const std::vector<std::string> original = storeLines(model.get());
        for (const char* form : forms) {
            SCOPED_TRACE(std::string(file) + " as " + form);
            const std::string written = dir.file(std::string("back") + form);
            ASSERT_EQ(Tvx_writeProb(model.get(), written.c_str()), 0);
            const std::string name(form);
            EXPECT_EQ(formOf(written), name.find(".gz") != std::string::npos    ? "gzip"
                                       : name.find(".bz2") != std::string::npos ? "bzip2"
                                                                                : "plain");
            roundtrip::QuietModel back;
            ASSERT_EQ(Tvx_readProb(back.get(), written.c_str()), 0);
            EXPECT_EQ(storeLines(back.get()), original);
        }
    }

    // Semi-continuous columns of every kind of bound, plain and integer, built in the store.
    roundtrip::QuietModel model;
    const double inf = 1e20;
    const std::vector<double> lower = {0, 0, 2, -3, -inf, 2, 3, 0, -2};
    const std::vector<double> upper = {inf, 5, 5, 5, 5, inf, 3, 0, 0};
    ASSERT_EQ(Tvx_addRow(model.get(), -inf, 100, 0, nullptr, nullptr, "cap"), 0);
    Tarvo::Model& object = *Tarvo::toModel(model.get());
    for (const int code : {3, 4}) {
        for (size_t k = 0; k < lower.size(); ++k) {
            const int row = 0;
            const double one = 1;
            const std::string name = "s" + std::to_string(code) + "_" + std::to_string(k);
            ASSERT_EQ(Tvx_addCol(model.get(), lower[k], upper[k], 1, 1, &row, &one, name.c_str(), 0), 0);
            object.store->setInteger(Tvx_getNumCols(model.get()) - 1, uint8_t(code));
        }
    }
    for (const char* form : {".mps", ".lp"}) {
        SCOPED_TRACE(form);
        const std::string written = dir.file(std::string("semi") + form);
        ASSERT_EQ(Tvx_writeProb(model.get(), written.c_str()), 0);
        roundtrip::QuietModel back;
        ASSERT_EQ(Tvx_readProb(back.get(), written.c_str()), 0);
        std::vector<std::string> expected = storeLines(model.get());
        if (std::string(form) == ".mps") {
            // The MPS form gives a semi-continuous column with the upper bound 0, which takes
            // no other values, as the continuous or integer column it equals ("SC 0" would
            // read as no upper bound).
            int plain = 0;
            for (std::string& line : expected) {
                const size_t at = line.find(", 0x0p+0] code ");
                if (at == std::string::npos) continue;
                char& code = line[at + 15];
                code = code == '4' ? '1' : '0';
                ++plain;
            }
            EXPECT_EQ(plain, 4);
        }
        EXPECT_EQ(storeLines(back.get()), expected) << readText(written);
    }
}

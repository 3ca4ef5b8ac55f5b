// A model file is the whole model or no file at all. Every writer (MPS, LP, task file, and the
// problem data's LP output) either writes a model with indicator constraints, SOS sets, a
// quadratic objective, quadratic constraints, cones or matrix variables whole, so that it reads
// back as the same model, or refuses it with a line naming the part; every reader refuses a
// gzip or bzip2 stream that is cut short, also behind the file's last keyword; and what a read
// leaves out or changes is told in a warning that names the line.
//
// Data files (tests/data): lp-indicator.mps and lp-sos-set.mps hold min -x0 - x1 + x2 with
// x0 + x1 <= 15 and x2 binary, with the indicator x2 = 1 -> x0 + x1 <= 4 or the SOS1 set
// {x0, x1}; lp-gzip-trailer-cut.lp.gz is an .lp.gz without its last 4 bytes; lp-sos-section.lp,
// lp-row-name-twice.lp and mps-entry-1e-400.mps hold an SOS section, a row name given twice and
// an entry of 1e-400 (all reported by users of the reader).
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DefaultChannelLines.h"
#include "api/ApiFixture.h"
#include "io/IoTestSupport.h"
#include "io/LpProblemData.h"
#include "io/MpsProblemData.h"
#include "io/StoreLines.h"
#include "model/ProblemData.h"

namespace {

using namespace Tarvo::iotest;
namespace fs = std::filesystem;

std::string dataFile(const char* name) { return (fs::path(TARVEX_TEST_DATA) / name).string(); }

void writeBzip2(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    int status = BZ_OK;
    BZFILE* b = BZ2_bzWriteOpen(&status, f, 9, 0, 30);
    BZ2_bzWrite(&status, b, const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
    BZ2_bzWriteClose(&status, b, 0, nullptr, nullptr);
    std::fclose(f);
}

// The model as text: its store lines and every part beyond the linear one.
std::vector<std::string> modelLines(Tvx_Mdl* handle) {
    std::vector<std::string> lines = storeLines(handle);
    const Tarvo::ModelStore& store = *Tarvo::toModel(handle)->store;
    char text[160];
    const int n = store.columnCount();
    for (int k = 0; k < store.indicatorCount(); ++k) {
        const Tarvo::IndicatorRecord& r = store.indicators()[k];
        std::snprintf(text, sizeof text, "indicator row %d column %d value %d", r.row, r.column, int(r.value));
        lines.push_back(text);
    }
    for (int k = 0; k < store.sosCount(); ++k) {
        const Tarvo::SosSet& set = *store.getSos(k);
        std::string line = "sos type " + std::to_string(set.type) + ":";
        for (int32_t e = 0; e < set.count; ++e) {
            std::snprintf(text, sizeof text, " %d/%a", set.members[e], set.weights[e]);
            line += text;
        }
        lines.push_back(line);
    }
    Tarvo::ModelStore& editable = *Tarvo::toModel(handle)->store;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (const double q = editable.getQElement(i, j); q != 0.0) {
                std::snprintf(text, sizeof text, "q %d %d %a", i, j, q);
                lines.push_back(text);
            }
    for (int k = 0; k < store.qcCount(); ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (const double q = editable.getQcElement(store.qcRow(k), i, j); q != 0.0) {
                    std::snprintf(text, sizeof text, "qc row %d: %d %d %a", store.qcRow(k), i, j, q);
                    lines.push_back(text);
                }
    if (const Tarvo::ColumnCone* cones = store.columnCones())
        for (int j = 0; j < n; ++j) {
            std::snprintf(text, sizeof text, "cone of column %d: %d %d %d %d", j, cones[j].kind, cones[j].coneIndex,
                          cones[j].position, cones[j].position2);
            lines.push_back(text);
        }
    for (int k = 0; k < store.symMatCount(); ++k)
        lines.push_back("matrix variable of dimension " + std::to_string(store.findSymMat(k)->dimension));
    return lines;
}

// min -x0 - x1 + x2 with x0, x1 in [0, 10], x0 + x1 <= 15 and x2 binary, as in the data files.
void addBase(Tvx_Mdl* m) {
    const double lower[] = {0, 0, 0}, upper[] = {10, 10, 1}, cost[] = {-1, -1, 1};
    const char* const names[] = {"x0", "x1", "x2"};
    const int integer[] = {0, 0, 1};
    ASSERT_EQ(Tvx_addCols(m, 3, lower, upper, cost, nullptr, nullptr, nullptr, names, integer), 0);
    const int columns[] = {0, 1};
    const double ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(m, -1e20, 15, 2, columns, ones, "r0"), 0);
}

// min x0 + x1 with x0 + x1 >= 1 and x0, x1 in [0, 10]: the base of the continuous parts.
void addContinuousBase(Tvx_Mdl* m) {
    const double lower[] = {0, 0}, upper[] = {10, 10}, cost[] = {1, 1};
    const char* const names[] = {"x0", "x1"};
    ASSERT_EQ(Tvx_addCols(m, 2, lower, upper, cost, nullptr, nullptr, nullptr, names, nullptr), 0);
    const int columns[] = {0, 1};
    const double ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(m, 1, 1e20, 2, columns, ones, "r0"), 0);
}

class WholeModelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Tvx_createMdl(&model);
        Tvx_setLogToConsole(model, 0);
        Tvx_setLogCallback(model, apitest::collectLine, &log);
    }
    void TearDown() override { Tvx_freeMdl(&model); }
    // A new empty model in place of the model.
    void renew() {
        TearDown();
        SetUp();
    }

    // Reads the file into a new model of its own (console off, lines into `log`), gives its
    // code and, when it was read, the model's lines.
    TvxResult readBack(const std::string& file, std::vector<std::string>* lines = nullptr) {
        Tvx_Mdl* back = nullptr;
        Tvx_createMdl(&back);
        Tvx_setLogToConsole(back, 0);
        Tvx_setLogCallback(back, apitest::collectLine, &log);
        const TvxResult code = file.find(".tvx") != std::string::npos ? Tvx_readTask(back, file.c_str(), 1, 0, 0)
                                                      : Tvx_readProb(back, file.c_str());
        if (code == 0 && lines) *lines = modelLines(back);
        if (code != 0) {
            EXPECT_EQ(Tvx_getNumCols(back), 0) << "a refused read leaves the model empty";
        }
        Tvx_freeMdl(&back);
        return code;
    }

    apitest::HomeGuard home{apitest::installationHome().c_str()};
    TempDir dir;
    Tvx_Mdl* model = nullptr;
    std::string log;
};

}  // namespace

// Each part through each writer: written whole (the file reads back as the same model) or
// refused with -1002, one line naming the part, and no file.
TEST_F(WholeModelFiles, EveryWriterWritesEachPartWholeOrRefusesIt) {
    const std::string cone = dir.file("cone.mps");
    writeText(cone,
              "NAME  cone FREE\nROWS\n N  obj\n E  r1\n E  r2\nCOLUMNS\n    x0  obj  1\n    x1  r1  1\n"
              "    x2  r2  1\nRHS\n    rhs  r1  1  r2  1\nBOUNDS\n FR bnd x1\n FR bnd x2\nCSECTION  K1  0  QUAD\n"
              "    x0\n    x1\n    x2\nENDATA\n");
    const int both[] = {0, 1};
    const double ones[] = {1, 1}, twos[] = {2, 2}, weights[] = {1, 2};
    const struct Part {
        const char* name;
        std::function<void(Tvx_Mdl*)> build;
        const char* lost;  // how a refusal names the part
    } parts[] = {
        {"indicator built",
         [&](Tvx_Mdl* m) {
             addBase(m);
             ASSERT_EQ(Tvx_addIndicator(m, 2, 1, -1e20, 4, 2, both, ones, "ind0"), 0);
         },
         "indicator constraints"},
        {"indicator read", [&](Tvx_Mdl* m) { ASSERT_EQ(Tvx_readProb(m, dataFile("lp-indicator.mps").c_str()), 0); },
         "indicator constraints"},
        {"SOS set built",
         [&](Tvx_Mdl* m) {
             addBase(m);
             ASSERT_EQ(Tvx_addSOS(m, 2, 1, both, weights), 0);
         },
         "SOS sets"},
        {"SOS set read", [&](Tvx_Mdl* m) { ASSERT_EQ(Tvx_readProb(m, dataFile("lp-sos-set.mps").c_str()), 0); },
         "SOS sets"},
        {"quadratic objective",
         [&](Tvx_Mdl* m) {
             addContinuousBase(m);
             ASSERT_EQ(Tvx_setQuadraticElements(m, 2, both, both, twos), 0);
         },
         "a quadratic objective"},
        {"quadratic constraint",
         [&](Tvx_Mdl* m) {
             addContinuousBase(m);
             ASSERT_EQ(Tvx_setQuadraticConstraintKElements(m, 2, 0, both, both, ones), 0);
         },
         "quadratic constraints"},
        {"cone", [&](Tvx_Mdl* m) { ASSERT_EQ(Tvx_readProb(m, cone.c_str()), 0); }, "second-order cones"},
        {"matrix variable",
         [&](Tvx_Mdl* m) {
             // min <C, X> with C = [1 0.1; 0.1 1], trace(X) = 1: the least eigenvalue 0.9.
             const int rows[] = {0, 1, 0}, columns[] = {0, 1, 1};
             const double cost[] = {1, 1, 0.1};
             ASSERT_EQ(Tvx_addRow(m, 1, 1, 0, nullptr, nullptr, "trace"), 0);
             ASSERT_EQ(Tvx_addSymMat(m, 2, "X"), 0);
             ASSERT_EQ(Tvx_replaceSymMatObjs(m, 0, 3, rows, columns, cost), 0);
             ASSERT_EQ(Tvx_replaceSymMatElements(m, 0, 0, 2, both, both, ones), 0);
         },
         "matrix variables"},
    };
    // Which writer keeps which part; the rest refuse it.
    const auto keeps = [](const std::string& form, const std::string& part) {
        if (form == ".lp") return false;
        if (form == ".mps") return part != "matrix variable";
        return true;  // task files hold every part
    };
    for (const Part& part : parts) {
        for (const std::string form : {".mps", ".lp", ".tvx"}) {
            SCOPED_TRACE(std::string(part.name) + " as " + form);
            renew();
            part.build(model);
            const std::vector<std::string> original = modelLines(model);
            const std::string file = dir.file(std::string("m") + form);
            fs::remove(file);
            log.clear();
            const TvxResult code = form == ".tvx" ? Tvx_writeTask(model, file.c_str(), 1, 0, 0)
                                                  : Tvx_writeProb(model, file.c_str());
            if (!keeps(form, part.name)) {
                EXPECT_EQ(code, -1002);
                const char* format = form == ".lp" ? "LP" : "MPS";
                EXPECT_EQ(log, std::string("The model holds ") + part.lost + ", which an " + format +
                                   " file cannot hold: nothing was written.\n");
                EXPECT_FALSE(fs::exists(file));
                continue;
            }
            ASSERT_EQ(code, 0) << log;
            std::vector<std::string> back;
            ASSERT_EQ(readBack(file, &back), 0) << log;
            if (std::string(part.name) != "matrix variable") {
                EXPECT_EQ(back, original) << readText(file);
                continue;
            }
            // A task file holds matrix variables as the solver takes them, one column per
            // entry (kind 3): the same model, with the same answer.
            EXPECT_EQ(std::count_if(back.begin(), back.end(),
                                    [](const std::string& line) {
                                        return line.starts_with("cone of column ") &&
                                               line.find(": 3 0 ") != std::string::npos;
                                    }),
                      4)
                << ::testing::PrintToString(back);
            Tvx_Mdl* again = nullptr;
            Tvx_createMdl(&again);
            Tvx_setLogToConsole(again, 0);
            ASSERT_EQ(Tvx_readTask(again, file.c_str(), 1, 0, 0), 0);
            for (Tvx_Mdl* m : {model, again}) {
                EXPECT_EQ(Tvx_solveProb(m), 0);
                EXPECT_EQ(Tvx_getStatus(m), 1);
                double objective = 0;
                Tvx_getRealAttr(m, "PrimalObjVal", &objective);
                EXPECT_NEAR(objective, 0.9, 1e-6);
            }
            Tvx_freeMdl(&again);
        }
    }
}

// Problem data writes itself as LP only when the file is the model: a read model with an
// indicator or an SOS set is refused by the problem data too.
TEST_F(WholeModelFiles, ProblemDataWithIndicatorsOrSosSetsIsNotWrittenAsLp) {
    const std::pair<const char*, const char*> cases[] = {{"lp-indicator.mps", "indicator constraints"},
                                                         {"lp-sos-set.mps", "SOS sets"}};
    for (const auto& [name, parts] : cases) {
        SCOPED_TRACE(name);
        const auto data = Tarvo::readMpsProblemData(dataFile(name));
        try {
            data->writeLp(dir.file("m.lp"));
            ADD_FAILURE() << "written";
        } catch (const Tarvo::FileWriteException& e) {
            EXPECT_EQ(e.what(), std::string("The model holds ") + parts +
                                    ", which an LP file cannot hold: nothing was written.");
        }
        EXPECT_FALSE(fs::exists(dir.file("m.lp")));
    }
}

// A gzip member or bzip2 stream cut before its end is refused by every reader with -1001 and a
// line naming the file and the fault, also when the cut lies behind the file's last keyword
// (the last four bytes: the gzip length, a part of the bzip2 check) where the text itself is
// whole; the whole stream reads.
TEST_F(WholeModelFiles, EveryReaderRefusesACutGzipOrBzip2Stream) {
    // The files' texts: a written task file's bytes, and small models of the text forms.
    addBase(model);
    ASSERT_EQ(Tvx_writeTask(model, dir.file("plain.tvx").c_str(), 1, 0, 0), 0);
    const struct {
        const char* suffix;
        std::string text;
    } forms[] = {
        {".mps", readText(dataFile("lp-sos-set.mps"))},
        {".lp", "Minimize\n obj: x + y\nSubject To\n c: x + y >= 1\nEnd\n"},
        {".dat-s", "1\n1\n2\n1\n0 1 1 1 1\n0 1 2 2 1\n1 1 1 1 1\n1 1 2 2 1\n"},
        {".tvx", readText(dir.file("plain.tvx"))},
    };
    for (const auto& form : forms) {
        for (const std::string kind : {"gzip", "bzip2"}) {
            const std::string file = dir.file(std::string("whole") + form.suffix + (kind == "gzip" ? ".gz" : ".bz2"));
            if (kind == "gzip")
                writeGzip(file, form.text);
            else
                writeBzip2(file, form.text);
            const std::string bytes = readText(file);
            {
                SCOPED_TRACE(file);
                log.clear();
                EXPECT_EQ(readBack(file), 0) << log;
            }
            // Cut behind the last 4 bytes, at half, and to its first 1 to 16 bytes (inside the
            // magic, the header or the first block).
            std::vector<size_t> kept = {bytes.size() - 4, bytes.size() / 2};
            for (size_t length = 1; length <= 16; ++length) kept.push_back(length);
            for (const size_t length : kept) {
                const std::string cutFile = dir.file("cut" + std::to_string(length) + form.suffix + ".z");
                SCOPED_TRACE(kind + " " + form.suffix + " cut to " + std::to_string(length) + " of " +
                             std::to_string(bytes.size()) + " bytes");
                writeText(cutFile, bytes.substr(0, length));
                log.clear();
                const DefaultChannelLines elsewhere;  // every reader tells its faults on the model's log
                EXPECT_EQ(readBack(cutFile), -1001);
                EXPECT_TRUE(elsewhere.lines.empty()) << elsewhere.lines.front();
                // A task file cut inside its magic is told as the stream's fault.
                const std::string streamLine = "Cannot read file [" + cutFile + "]: the " + kind + " data is cut short.\n";
                const bool inMagic = length < (kind == "gzip" ? 2u : 3u);
                const std::string line = std::string(form.suffix) == ".tvx" && !inMagic
                                             ? "The task file is damaged or cut short: nothing was read.\n"
                                             : streamLine;
                EXPECT_NE(log.find(line), std::string::npos) << log;
            }
        }
    }
    // The file users met: an .lp.gz without its last four bytes.
    log.clear();
    const std::string cut = dataFile("lp-gzip-trailer-cut.lp.gz");
    EXPECT_EQ(readBack(cut), -1001);
    EXPECT_NE(log.find("Cannot read file [" + cut + "]: the gzip data is cut short.\n"), std::string::npos) << log;
}

// What a read leaves out or changes is told in one warning line that names the line: an LP
// file's SOS section (the model has no SOS sets), LP row names replaced by default names (a name
// given twice, a row named as the objective, a ranged row's "_low" name), an MPS entry that
// reads as 0 below the smallest double and is dropped as the other tiny entries are.
TEST_F(WholeModelFiles, WhatAReadLeavesOutIsToldNamingTheLine) {
    const std::string head = "Maximize\n obj: x + y\nSubject To\n c: x + y <= 4\nBounds\n x <= 3\n y <= 3\nSOS\n";
    const std::string mps = readText(dataFile("mps-entry-1e-400.mps"));
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        const char* what;
        std::string file;  // in tests/data, or written from `text`
        std::string text;
        std::string warning;  // the lines after "Reader started"; "" for none
        int rows, columns, entries;
    } cases[] = {
        {"an SOS section", "lp-sos-section.lp", "",
         "[WARN ] LP reader skipped the SOS section of @ (line 8) with 1 set: LP files are read without their SOS "
         "sets.\n",
         1, 2, 2},
        {"an SOS section of type 9", "s9.lp", head + " s1: S9:: x:1 y:2\nEnd\n",
         "[WARN ] LP reader skipped the SOS section of @ (line 8) with 1 set: LP files are read without their SOS "
         "sets.\n",
         1, 2, 2},
        {"an SOS section of two sets over two lines", "two.lp", head + " s1: S1:: x:1 y:2\n s2: S2:: x:1\n y:2\nEnd\n",
         "[WARN ] LP reader skipped the SOS section of @ (line 8) with 2 sets: LP files are read without their SOS "
         "sets.\n",
         1, 2, 2},
        {"an empty SOS section", "empty.lp", head + "End\n", "", 1, 2, 2},
        {"a row name given twice", "lp-row-name-twice.lp", "",
         "[WARN ] LP reader gave every row of @ a default name (c0, c1, ...): the row name [a] of line 5 is the "
         "name of the row of line 4 too.\n",
         3, 2, 5},
        {"a row named as the objective", "objective.lp",
         "Minimize\n cost: x + y\nSubject To\n a: x + y >= 1\n cost: x - y <= 3\nEnd\n",
         "[WARN ] LP reader gave every row of @ a default name (c0, c1, ...): the row name [cost] of line 5 is the "
         "objective's name too.\n",
         2, 2, 4},
        {"a ranged row beside its _low name", "low.lp",
         "Minimize\n obj: x + y\nSubject To\n cap: 1 <= x + y <= 4\n cap_low: x - y >= -2\nEnd\n",
         "[WARN ] LP reader gave every row of @ a default name (c0, c1, ...): the row name [cap_low] of line 5 is "
         "the ranged row [cap] of line 4 with \"_low\", which names the second line of a ranged row in an LP "
         "file.\n",
         2, 2, 4},
        {"an entry of 1e-400", "mps-entry-1e-400.mps", "",
         "[WARN ] MPS reader dropped 1 entry of magnitude 1e-14 or less in @.\n"
         "[WARN ]   line 7: 1e-400 in row [LIM1] of column [X1].\n",
         2, 2, 2},
        {"an entry of -1e-400", "minus.mps", replaced(mps, "1e-400", "-1e-400"),
         "[WARN ] MPS reader dropped 1 entry of magnitude 1e-14 or less in @.\n"
         "[WARN ]   line 7: -1e-400 in row [LIM1] of column [X1].\n",
         2, 2, 2},
        {"a quadratic entry of 1e-400", "q.mps",
         replaced(mps, "ENDATA", "QUADOBJ\n    X1        X1           2.0\n    X1        X2           1e-400\nENDATA"),
         "[WARN ] MPS reader dropped 2 entries of magnitude 1e-14 or less in @.\n"
         "[WARN ]   line 7: 1e-400 in row [LIM1] of column [X1].\n"
         "[WARN ]   line 16: 1e-400 in QUADOBJ for columns [X1] and [X2].\n",
         2, 2, 2},
        {"an entry of 0", "zero.mps", replaced(mps, "1e-400", "0e-400"), "", 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.text.empty() ? dataFile(c.file.c_str()) : dir.file(c.file);
        if (!c.text.empty()) writeText(file, c.text);
        log.clear();
        ASSERT_EQ(Tvx_readProb(model, file.c_str()), 0) << log;
        const size_t begin = log.find('\n') + 1, end = log.find("Reader terminated");
        std::string warning = c.warning;
        if (const size_t at = warning.find('@'); at != std::string::npos) warning.replace(at, 1, file);
        EXPECT_EQ(log.substr(begin, end - begin), warning);
        // The model is the one the file holds without the part it left out.
        EXPECT_EQ(Tvx_getNumRows(model), c.rows);
        EXPECT_EQ(Tvx_getNumCols(model), c.columns);
        EXPECT_EQ(Tvx_getNumElements(model), c.entries);
        EXPECT_EQ(Tvx_getNumSOSs(model), 0);
    }
}

// Every adding, changing and deleting call acts on a model just read as it does once a query
// has brought the model's store up to date: same code (each call is valid: 0), same model.
TEST_F(WholeModelFiles, EveryEditRightAfterAReadActsAsAfterAQuery) {
    // min -x0 - x1 + x2, x0 + x1 <= 15, x2 binary, the indicator x2 = 1 -> x0 + x1 <= 4 and
    // the SOS1 set {x0, x1}.
    const std::string file = dir.file("read.mps");
    writeText(file,
              "NAME  both\nROWS\n N  obj\n L  r0\n L  ind0\nCOLUMNS\n    x0  obj  -1  r0  1\n"
              "    x0  ind0  1\n    x1  obj  -1  r0  1\n    x1  ind0  1\n    x2  obj  1\n"
              "RHS\n    rhs  r0  15  ind0  4\nBOUNDS\n UP bnd x0 10\n UP bnd x1 10\n BV bnd x2\n"
              "SOS\n S1 set0\n    x0  1\n    x1  2\nINDICATORS\n IF ind0 x2 1\nENDATA\n");
    const int c01[] = {0, 1}, c0[] = {0}, c1[] = {1}, c2[] = {2}, r0[] = {0}, starts[] = {0}, types[] = {1}, dims[] = {2};
    const double ones[] = {1, 1}, twos[] = {2, 2}, three[] = {3}, weights[] = {1, 2};
    const char* const names[] = {"renamed"};
    const char indicatorValue[] = {1};
    const struct Edit {
        const char* name;
        std::function<TvxResult(Tvx_Mdl*)> call;
    } edits[] = {
        {"addCol", [&](Tvx_Mdl* m) { return Tvx_addCol(m, 0, 5, 2, 1, r0, three, "y", 0); }},
        {"addCols", [&](Tvx_Mdl* m) { return Tvx_addCols(m, 1, three, three, three, nullptr, nullptr, nullptr, names, nullptr); }},
        {"addRow", [&](Tvx_Mdl* m) { return Tvx_addRow(m, 1, 9, 2, c01, ones, "r1"); }},
        {"addRows", [&](Tvx_Mdl* m) { return Tvx_addRows(m, 1, ones, twos, starts, c01, ones, names); }},
        {"addIndicator", [&](Tvx_Mdl* m) { return Tvx_addIndicator(m, 2, 0, -1e20, 3, 2, c01, ones, "ind1"); }},
        {"addIndicatorName", [&](Tvx_Mdl* m) { return Tvx_addIndicatorName(m, "x2", 1, 1, 1e20, 1, c1, ones, "ind1"); }},
        {"addIndicators", [&](Tvx_Mdl* m) { return Tvx_addIndicators(m, 1, c2, indicatorValue, ones, twos, starts, c01, ones, names); }},
        {"addSOS", [&](Tvx_Mdl* m) { return Tvx_addSOS(m, 2, 2, c01, weights); }},
        {"addSOSs", [&](Tvx_Mdl* m) { return Tvx_addSOSs(m, 1, 2, types, starts, c01, weights); }},
        {"addSymMat", [&](Tvx_Mdl* m) { return Tvx_addSymMat(m, 2, "X"); }},
        {"addSymMats", [&](Tvx_Mdl* m) { return Tvx_addSymMats(m, 1, dims, names); }},
        {"setObjs", [&](Tvx_Mdl* m) { return Tvx_setObjs(m, 1, c1, three); }},
        {"setLbs", [&](Tvx_Mdl* m) { return Tvx_setLbs(m, 1, c1, ones); }},
        {"setUbs", [&](Tvx_Mdl* m) { return Tvx_setUbs(m, 1, c0, three); }},
        {"setIntegers", [&](Tvx_Mdl* m) { const int flag[] = {1}; return Tvx_setIntegers(m, 1, c0, flag); }},
        {"setLhss", [&](Tvx_Mdl* m) { return Tvx_setLhss(m, 1, r0, ones); }},
        {"setRhss", [&](Tvx_Mdl* m) { return Tvx_setRhss(m, 1, r0, three); }},
        {"setLhssIndicators", [&](Tvx_Mdl* m) { return Tvx_setLhssIndicators(m, 1, r0, ones); }},
        {"setRhssIndicators", [&](Tvx_Mdl* m) { return Tvx_setRhssIndicators(m, 1, r0, three); }},
        {"setElements", [&](Tvx_Mdl* m) { return Tvx_setElements(m, 1, r0, c1, three); }},
        {"setIndicatorElements", [&](Tvx_Mdl* m) { return Tvx_setIndicatorElements(m, 1, r0, c0, three); }},
        {"deleteElements", [&](Tvx_Mdl* m) { return Tvx_deleteElements(m, 1, r0, c1); }},
        {"deleteIndicatorElements", [&](Tvx_Mdl* m) { return Tvx_deleteIndicatorElements(m, 1, r0, c0); }},
        {"setColNames", [&](Tvx_Mdl* m) { return Tvx_setColNames(m, 1, c1, names); }},
        {"setRowNames", [&](Tvx_Mdl* m) { return Tvx_setRowNames(m, 1, r0, names); }},
        {"setIndicatorNames", [&](Tvx_Mdl* m) { return Tvx_setIndicatorNames(m, 1, r0, names); }},
        {"setQuadraticElements", [&](Tvx_Mdl* m) { return Tvx_setQuadraticElements(m, 2, c01, c01, twos); }},
        {"setQuadraticConstraintKElements", [&](Tvx_Mdl* m) { return Tvx_setQuadraticConstraintKElements(m, 1, 0, c0, c0, ones); }},
        {"setQuadraticConstraintKElementsbyName", [&](Tvx_Mdl* m) { return Tvx_setQuadraticConstraintKElementsbyName(m, 1, "r0", c0, c0, ones); }},
        {"setQuadraticConstraintsElements", [&](Tvx_Mdl* m) { return Tvx_setQuadraticConstraintsElements(m, 1, r0, c1, c1, ones); }},
        {"deleteCol", [&](Tvx_Mdl* m) { return Tvx_deleteCol(m, 1); }},
        {"deleteCols", [&](Tvx_Mdl* m) { return Tvx_deleteCols(m, 1, c0); }},
        {"deleteRow", [&](Tvx_Mdl* m) { return Tvx_deleteRow(m, 0); }},
        {"deleteRows", [&](Tvx_Mdl* m) { return Tvx_deleteRows(m, 1, r0); }},
        {"deleteIndicatorRow", [&](Tvx_Mdl* m) { return Tvx_deleteIndicatorRow(m, 0); }},
        {"deleteIndicatorRows", [&](Tvx_Mdl* m) { return Tvx_deleteIndicatorRows(m, 1, r0); }},
        {"deleteSOSs", [&](Tvx_Mdl* m) { return Tvx_deleteSOSs(m, 1, r0); }},
        {"deleteAllElements", [&](Tvx_Mdl* m) { return Tvx_deleteAllElements(m); }},
        {"setObjOffset", [&](Tvx_Mdl* m) { Tvx_setObjOffset(m, 4); return TvxResult{0}; }},
        {"setMaxObjSense", [&](Tvx_Mdl* m) { Tvx_setMaxObjSense(m); return TvxResult{0}; }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::vector<std::string> afterQuery;
        for (const bool query : {true, false}) {
            renew();
            ASSERT_EQ(Tvx_readProb(model, file.c_str()), 0);
            if (query) {
                int n = 0;
                ASSERT_EQ(Tvx_getIntAttr(model, "NumVars", &n), 0);
                ASSERT_EQ(n, 3);
            }
            log.clear();
            EXPECT_EQ(edit.call(model), 0) << log;
            if (query)
                afterQuery = modelLines(model);
            else
                EXPECT_EQ(modelLines(model), afterQuery);
        }
    }
}

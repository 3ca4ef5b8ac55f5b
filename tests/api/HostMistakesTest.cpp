// A host's mistakes at the interface: each mistaken call returns its code and leaves one model,
// the same whichever way the model was built and whatever calls come before and after it;
// calls on a model that a solve holds (from its callbacks, from another thread) are refused.
#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ApiFixture.h"

using namespace apitest;

namespace {

// The model after the calls, and the answer of a solve of it.
struct Outcome {
    int columns = -1, rows = -1, entries = -1;
    TvxResult solved = 1;
    int status = -1;
    double objective = 0.0;
    bool operator==(const Outcome& o) const {
        return columns == o.columns && rows == o.rows && entries == o.entries && solved == o.solved &&
               status == o.status && objective == o.objective;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.columns << " columns, " << o.rows << " rows, " << o.entries << " entries, solve " << o.solved
               << ", status " << o.status << ", objective " << o.objective;
}

Outcome outcomeOf(Tvx_Mdl* model) {
    Outcome o;
    o.columns = Tvx_getNumCols(model);
    o.rows = Tvx_getNumRows(model);
    o.entries = Tvx_getNumElements(model);
    o.solved = Tvx_solveProb(model);
    o.status = Tvx_getStatus(model);
    if (o.status == 1) Tvx_getRealAttr(model, "PrimalObjVal", &o.objective);
    return o;
}

// min x0 + 2 x1 + 3 x2 with x0 + x1 >= 1, x1 + x2 >= 2 and 0 <= x <= 10: optimum 4 at x1 = 2.
const int kStarts[] = {0, 1, 3, 4};
const int kRows[] = {0, 0, 1, 1};
const double kOnes[] = {1, 1, 1, 1};
const double kLower[] = {0, 0, 0}, kUpper[] = {10, 10, 10}, kCost[] = {1, 2, 3};
const double kRowLower[] = {1, 2}, kRowUpper[] = {1e20, 1e20};
const Outcome kBase{3, 2, 4, 0, 1, 4.0};
const Outcome kEmpty{0, 0, 0, -2001, 0, 0.0};

void buildBase(Tvx_Mdl* model, bool byArrays) {
    if (byArrays) {
        ASSERT_EQ(Tvx_loadModel(model, 3, 2, kStarts, kRows, kOnes, kLower, kUpper, kCost, nullptr, 0.0, 1, kRowLower,
                                kRowUpper, nullptr, nullptr),
                  0);
        return;
    }
    ASSERT_EQ(Tvx_addRows(model, 2, kRowLower, kRowUpper, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Tvx_addCols(model, 3, kLower, kUpper, kCost, kStarts, kRows, kOnes, nullptr, nullptr), 0);
}

std::string writeFile(const std::string& name, const std::string& text) {
    static const ProcessScratchDir dir("tarvex_host_mistakes_");
    const std::string path = (dir.path() / name).string();
    std::ofstream(path) << text;
    return path;
}

struct Mistake {
    const char* what;
    std::function<TvxResult(Tvx_Mdl*)> call;
    TvxResult code;
    const Outcome* after;  // the model the call leaves
    const char* line;      // the log line it writes, or null
};

class HostMistakes : public ApiTest {};

}  // namespace

TEST_F(HostMistakes, EachMistakeGivesItsCodeAndOneModel) {
    const int twice[] = {0, 0}, both[] = {0, 1};
    const double values[] = {1, 2}, three[] = {1, 1, 1};
    const int repeatStarts[] = {0, 1, 3, 4}, repeatRows[] = {0, 1, 1, 0};
    const int farColumn[] = {INT_MAX - 1}, farRow[] = {INT_MAX - 1};
    const int decreasing[] = {0, 2, 1};
    const std::string badMps = writeFile("bad.mps", "NAME bad\nROWS\n N obj\n L c1\nCOLUMNS\n x c1 oops\nENDATA\n");
    const std::string badLp = writeFile("bad.lp", "minimize\n obj: x +\nsubject to\n c1: x >= 1 +\nend\n");
    const std::string badSdpa = writeFile("bad.dat-s", "2\n1\n2\n1 1\n0 1 1 1 nope\n");
    const std::string missing = writeFile("none", "") + ".mps";
    const std::vector<Mistake> mistakes = {
        {"Tvx_loadModel with a row given twice in a column",
         [&](Tvx_Mdl* m) {
             const int rows[] = {0, 0, 0, 1};  // column 1 lists row 0 twice
             return Tvx_loadModel(m, 3, 2, kStarts, rows, kOnes, kLower, kUpper, kCost, nullptr, 0.0, 1, kRowLower,
                                  kRowUpper, nullptr, nullptr);
         },
         -2000, &kBase, "Column 1: row index 0 given twice: the model is not loaded."},
        {"Tvx_addCols with a row given twice in the second of three columns",
         [&](Tvx_Mdl* m) {
             return Tvx_addCols(m, 3, nullptr, nullptr, three, repeatStarts, repeatRows, kOnes, nullptr, nullptr);
         },
         -2000, &kBase, "Column 4: row index 1 given twice: refused."},
        {"Tvx_addCol with a row given twice",
         [&](Tvx_Mdl* m) { return Tvx_addCol(m, 0, 1, 1, 2, twice, values, "x", 0); }, -2000, &kBase,
         "Column 3: row index 0 given twice: refused."},
        {"Tvx_addRow with a column given twice",
         [&](Tvx_Mdl* m) { return Tvx_addRow(m, 0, 1, 2, twice, values, "r"); }, -2000, &kBase,
         "Row 2: column index 0 given twice: refused."},
        {"Tvx_addRows with a column given twice in the second row",
         [&](Tvx_Mdl* m) {
             const int starts[] = {0, 2, 4}, columns[] = {0, 1, 2, 2};
             const double four[] = {1, 1, 1, 1};
             return Tvx_addRows(m, 2, nullptr, nullptr, starts, columns, four, nullptr);
         },
         -2000, &kBase, "Row 3: column index 2 given twice: refused."},
        {"Tvx_addIndicator with a column given twice",
         [&](Tvx_Mdl* m) { return Tvx_addIndicator(m, 0, 1, 0, 1, 2, twice, values, "i"); }, -2000, &kBase,
         "Row 2: column index 0 given twice: refused."},
        {"Tvx_addRow naming column 2147483646",
         [&](Tvx_Mdl* m) { return Tvx_addRow(m, 0, 1, 1, farColumn, values, "far"); }, -2, &kBase,
         "Row 2: out of memory: refused."},
        {"Tvx_addCol naming row 2147483646",
         [&](Tvx_Mdl* m) { return Tvx_addCol(m, 0, 1, 1, 1, farRow, values, "far", 0); }, -2, &kBase,
         "Column 3: out of memory: refused."},
        {"Tvx_addRow with entries and no arrays",
         [&](Tvx_Mdl* m) { return Tvx_addRow(m, 0, 1, 2, nullptr, nullptr, "r"); }, -2000, &kBase,
         "Row 2: 2 entries without their column indexes: refused."},
        {"Tvx_addCol with entries and no values",
         [&](Tvx_Mdl* m) { return Tvx_addCol(m, 0, 1, 1, 2, both, nullptr, "x", 0); }, -2000, &kBase,
         "Column 3: 2 entries without their values: refused."},
        {"Tvx_addIndicator with entries and no arrays",
         [&](Tvx_Mdl* m) { return Tvx_addIndicator(m, 0, 1, 0, 1, 2, nullptr, nullptr, "i"); }, -2000, &kBase,
         "Row 2: 2 entries without their column indexes: refused."},
        {"Tvx_addCols with decreasing starts",
         [&](Tvx_Mdl* m) { return Tvx_addCols(m, 2, nullptr, nullptr, nullptr, decreasing, both, values, nullptr, nullptr); },
         -2000, &kBase, "Column 4: entries from 2 to 1: refused."},
        {"Tvx_getIntAttr into no output", [&](Tvx_Mdl* m) { return Tvx_getIntAttr(m, "NumVars", nullptr); }, -2000,
         &kBase, "Attribute [NumVars]: a null output: refused."},
        {"Tvx_getRealAttr into no output", [&](Tvx_Mdl* m) { return Tvx_getRealAttr(m, "ObjConst", nullptr); }, -2000,
         &kBase, "Attribute [ObjConst]: a null output: refused."},
        {"Tvx_getIntAttrArray into no array",
         [&](Tvx_Mdl* m) { return Tvx_getIntAttrArray(m, "IsInteger", 0, 2, nullptr); }, -2000, &kBase,
         "Attribute [IsInteger]: a null array: refused."},
        {"Tvx_getRealAttrArray into no array", [&](Tvx_Mdl* m) { return Tvx_getRealAttrArray(m, "LB", 0, 2, nullptr); },
         -2000, &kBase, "Attribute [LB]: a null array: refused."},
        {"Tvx_getIntAttrIndex into no output",
         [&](Tvx_Mdl* m) { return Tvx_getIntAttrIndex(m, "IsInteger", 0, nullptr); }, -2000, &kBase,
         "Attribute [IsInteger]: a null output: refused."},
        {"Tvx_getRealAttrIndex into no output",
         [&](Tvx_Mdl* m) { return Tvx_getRealAttrIndex(m, "LB", 0, nullptr); }, -2000, &kBase,
         "Attribute [LB]: a null output: refused."},
        {"Tvx_readProb of a faulty MPS file", [&](Tvx_Mdl* m) { return Tvx_readProb(m, badMps.c_str()); }, -1100,
         &kEmpty, nullptr},
        {"Tvx_readProb of a faulty LP file", [&](Tvx_Mdl* m) { return Tvx_readProb(m, badLp.c_str()); }, -1100, &kEmpty,
         nullptr},
        {"Tvx_readProb of a faulty SDPA file", [&](Tvx_Mdl* m) { return Tvx_readProb(m, badSdpa.c_str()); }, -1001,
         &kEmpty, nullptr},
        {"Tvx_readProb of a missing file", [&](Tvx_Mdl* m) { return Tvx_readProb(m, missing.c_str()); }, -1001,
         &kEmpty, nullptr},
    };
    for (const Mistake& mistake : mistakes) {
        for (const bool byArrays : {true, false}) {
            for (const bool readsAround : {false, true}) {
                SCOPED_TRACE(std::string(mistake.what) + (byArrays ? ", loaded from arrays" : ", built by lines") +
                             (readsAround ? ", with reads before and after" : ""));
                renewModel();
                buildBase(model, byArrays);
                if (readsAround) {
                    EXPECT_EQ(Tvx_getNumCols(model), 3);
                }
                EXPECT_EQ(mistake.call(model), mistake.code);
                if (mistake.line) {
                    EXPECT_NE(log.find(std::string(mistake.line) + "\n"), std::string::npos) << log;
                }
                if (readsAround) {
                    EXPECT_EQ(Tvx_getNumRows(model), mistake.after->rows);
                }
                EXPECT_EQ(outcomeOf(model), *mistake.after);
            }
        }
    }
}

// A log callback that edits the model, solves it again or frees it while the model is being
// solved is refused; the solve's answer is that of the model as it was.
TEST_F(HostMistakes, CallsFromTheSolvesLogCallbackAreRefused) {
    buildBase(model, false);
    struct Seen {
        Tvx_Mdl* model;
        std::string* log;
        std::vector<TvxResult> codes;
        int columns = -1;
        bool freed = false;
    } seen{model, &log, {}};
    Tvx_setLogCallback(
        model,
        [](const char* line, void* data) {
            auto& s = *static_cast<Seen*>(data);
            s.log->append(line);
            if (!s.codes.empty()) return;
            s.codes.push_back(Tvx_deleteRow(s.model, 0));
            s.codes.push_back(Tvx_solveProb(s.model));
            s.codes.push_back(Tvx_setIntParam(s.model, "Presolve", 0));
            s.codes.push_back(Tvx_readProb(s.model, "none.mps"));
            s.columns = Tvx_getNumCols(s.model);
            Tvx_Mdl* handle = s.model;
            Tvx_freeMdl(&handle);
            s.freed = handle == nullptr;
        },
        &seen);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(seen.codes, (std::vector<TvxResult>{-2000, -1, -4000, -1001}));
    EXPECT_EQ(seen.columns, 0);
    EXPECT_FALSE(seen.freed);
    int presolve = 7;
    ASSERT_EQ(Tvx_getIntParam(model, "Presolve", &presolve), 0);
    EXPECT_EQ(presolve, -1);
    EXPECT_EQ(Tvx_getNumRows(model), 2);
    EXPECT_EQ(Tvx_getStatus(model), 1);
    double dual = 0.0;
    int basis = -1;
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "DualSoln", 1, &dual), 0);
    EXPECT_EQ(Tvx_getIntAttrIndex(model, "RowBasis", 1, &basis), 0);
    double objective = 0.0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
    EXPECT_EQ(objective, 4.0);
}

// Two threads solving and editing one model: every call gives 0 or its refusal, and the model
// ends as a lone solve leaves it.
TEST_F(HostMistakes, TwoThreadsOnOneModelNeverCrash) {
    // An assignment LP of 20 x 20, solved by the interior-point method, takes some milliseconds.
    const int n = 20;
    std::vector<int> starts, columns;
    std::vector<double> ones, sides(2 * n, 1.0), cost(size_t(n * n));
    for (int j = 0; j < n * n; ++j) cost[size_t(j)] = double((j * 37 + 11) % 23) + 1.0;
    ASSERT_EQ(Tvx_addCols(model, n * n, nullptr, nullptr, cost.data(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < 2 * n; ++i) {
        starts.push_back(int(columns.size()));
        for (int k = 0; k < n; ++k) {
            columns.push_back(i < n ? i * n + k : k * n + (i - n));
            ones.push_back(1.0);
        }
    }
    starts.push_back(int(columns.size()));
    ASSERT_EQ(Tvx_addRows(model, 2 * n, sides.data(), sides.data(), starts.data(), columns.data(), ones.data(), nullptr),
              0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    double alone = 0.0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &alone), 0);

    std::vector<TvxResult> codes[2];
    auto run = [&](int t) {
        for (int k = 0; k < 12; ++k) {
            const int column = k % 3;
            const double value = cost[size_t(column)] + 1.0;
            codes[t].push_back(Tvx_setObjs(model, 1, &column, &value));
            codes[t].push_back(Tvx_solveProb(model));
            const double back = cost[size_t(column)];
            codes[t].push_back(Tvx_setObjs(model, 1, &column, &back));
            codes[t].push_back(Tvx_solveProb(model));
            Tvx_getStatus(model);
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    for (const auto& list : codes)
        for (const TvxResult code : list) EXPECT_TRUE(code == 0 || code == -1 || code == -2000) << code;
    for (int column = 0; column < 3; ++column) ASSERT_EQ(Tvx_setObjs(model, 1, &column, &cost[size_t(column)]), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    double objective = 0.0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
    EXPECT_NEAR(objective, alone, 1e-9 * alone);
}

#include "core/ParameterTable.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <type_traits>

#include "core/Exceptions.h"

namespace Tarvo {
namespace {

constexpr double kBig = DBL_MAX;  // 1.7976931348623157e308, never infinity
constexpr int kIntMax = INT_MAX;
const char* const kPlaceholder = "CorvanthCloud";

struct IntRow {
    int first, last;  // key range; named rows have first == last
    const char* name;
    int value, minimum, maximum;
};
struct RealRow {
    int first, last;
    const char* name;
    double value, minimum, maximum;
};

// General integers.
const IntRow kGeneralInts[] = {
    {0, 0, "Method", -1, -2, 2},
    {1, 1, "Presolve", -1, -1, 2},
    {2, 2, "SolutionTarget", 0, 0, 1},
    {3, 3, "Dualization", -1, -1, 1},
    {4, 4, "PreScaling", -1, -1, 3},
    {5, 5, "PostScaling", -1, -1, 3},
    {6, 6, "PreScalingQp", -1, -1, 2},
    {7, 7, "PostScalingQp", -1, -1, 2},
    {8, 8, "PreScalingQpObj", -1, -1, 2},
    {9, 9, "PostScalingQpObj", -1, -1, 2},
    {10, 10, "NumThreads", 0, 0, kIntMax},
    {11, 11, "EnableDenseLU", 1, 0, 1},
    {12, 12, kPlaceholder, 1, 0, 1},
    {13, 13, "EnableNetworkFlow", 0, 0, 1},
    {14, 14, "EnableStochasticLP", 0, 0, 1},
    {15, 15, "EnableGeneralBenders", 0, 0, 1},
    {16, 20, kPlaceholder, 1, 0, 1},
    {21, 21, "NumericFocus", 0, 0, 3},
    {22, 22, kPlaceholder, 1, 0, 1},
    {23, 23, "IISMethod", -1, -1, 3},
};

const RealRow kGeneralReals[] = {
    {0, 0, "MaxTime", kBig, 0, kBig},
};

const char* const kGeneralStrings[] = {
    "Remote/Token", "Remote/Desc", "Remote/Server", "Remote/File/Model",
    "Remote/File/Param", "Remote/File/Soln", "Remote/File/Path",
};

const IntRow kSimplexInts[] = {
    {0, 0, "SPX/PrimalPricing", -1, -1, 2},
    {1, 1, "SPX/DualPricing", -1, -1, 1},
    {2, 3, kPlaceholder, 0, 0, 1},
    {4, 4, kPlaceholder, 0, 0, kIntMax},
    {5, 5, kPlaceholder, 1, -1, 1},
    {6, 6, kPlaceholder, 0, 0, 1},
    {7, 7, kPlaceholder, 50, 0, 5000},
    {8, 8, kPlaceholder, 10, 0, 5000},
    {9, 9, kPlaceholder, 200, 0, 10000},
    {10, 10, kPlaceholder, 1, 0, 1},
    {11, 11, kPlaceholder, 5000, 100, 10000},
    {12, 12, "SPX/MaxIterations", kIntMax, 0, kIntMax},
    {13, 13, kPlaceholder, 5, 1, 50},
    {14, 14, kPlaceholder, 2, 1, 10},
    {15, 15, kPlaceholder, 0, 0, 1},
    {16, 16, "SPX/ColumnGeneration", -1, -1, 1},
    {17, 17, kPlaceholder, 7, 0, 10},
    {18, 19, kPlaceholder, -1, -1, 1},
    {20, 21, kPlaceholder, -1, -1, 2},
    {22, 24, kPlaceholder, 1, 0, 1},
    {25, 25, "SPX/CrashStart", -1, -1, 1},
    {26, 26, "SPX/CrashStartDual", 0, -1, 1},
    {27, 27, "", 0, 0, 10000},
    {28, 28, kPlaceholder, 0, 0, 1},
    {29, 29, kPlaceholder, 1, 0, 1},
    {30, 30, kPlaceholder, 0, 0, 1},
    {31, 31, kPlaceholder, -1, -1, 1},
    {32, 32, kPlaceholder, 0, 0, 2},
    {33, 33, kPlaceholder, 4, 1, 200},
    {34, 34, kPlaceholder, 1000, 10, 10000},
    {35, 35, kPlaceholder, 20, 1, 1000},
    {36, 36, kPlaceholder, 0, -1, 1},
    {37, 37, kPlaceholder, 0, 0, 2},
    {38, 38, kPlaceholder, 0, 0, 7},
    {39, 39, kPlaceholder, -1, -1, 5},
    {40, 40, kPlaceholder, 10, 1, 200},
    {41, 41, kPlaceholder, 700, 100, 20000},
    {42, 42, kPlaceholder, 1500, 100, 20000},
    {43, 43, kPlaceholder, 1, 0, 2},
    {44, 44, kPlaceholder, -1, -1, 5},
    {45, 45, kPlaceholder, 1, 0, 1},
    {46, 46, kPlaceholder, 0, 0, 1},
    {47, 47, kPlaceholder, -1, -1, 1},
    {48, 48, kPlaceholder, 0, 0, 1},
    {49, 49, kPlaceholder, kIntMax, 0, kIntMax},
    {50, 50, kPlaceholder, 40, 1, 100},
    {51, 51, kPlaceholder, 20, 1, 100},
    {52, 52, kPlaceholder, 90, 0, 1000},
    {53, 53, kPlaceholder, 0, -5, 0},
    {54, 54, kPlaceholder, -1, -1, 5},
    {55, 55, kPlaceholder, 0, 0, 1},
    {56, 56, kPlaceholder, 1, 0, 1},
    {57, 57, kPlaceholder, 0, 0, 1},
    {58, 58, kPlaceholder, -1, -1, 50},
    {59, 59, kPlaceholder, 1, 0, 1},
    {60, 60, kPlaceholder, 0, 0, 1},
    {61, 61, kPlaceholder, 1, 0, 1},
    {62, 62, kPlaceholder, 0, 0, 1},
    {63, 63, kPlaceholder, 1, 0, 1},
    {64, 64, kPlaceholder, 0, 0, 1},
    {65, 65, kPlaceholder, -1, -1, 1},
    {66, 66, kPlaceholder, 0, 0, 1},
    {67, 67, kPlaceholder, 10, 1, kIntMax},
    {68, 69, kPlaceholder, 0, 0, 1},
    {70, 70, kPlaceholder, 0, 0, kIntMax},
    {71, 71, kPlaceholder, 0, 0, 1},
};

const RealRow kSimplexReals[] = {
    {0, 0, "SPX/PrimalTolerance", 1e-6, 1e-9, 0.001},
    {1, 1, "SPX/DualTolerance", 1e-6, 1e-9, 0.001},
    {2, 2, kPlaceholder, 1e-12, 1e-20, 1e-5},
    {3, 3, kPlaceholder, 1e-6, 1e-10, 1e-5},
    {4, 4, kPlaceholder, 1e-8, 1e-10, 1e-5},
    {5, 5, kPlaceholder, 1e-5, 0, kBig},
    {6, 6, kPlaceholder, 1e-6, 0, kBig},
    {7, 8, kPlaceholder, 1e8, 1, 1e30},
    {9, 9, kPlaceholder, 0.1, 0, 1},
    {10, 10, kPlaceholder, 0, -5, 5},
    {11, 11, kPlaceholder, 1e-9, 1e-13, 1e-5},
    {12, 12, kPlaceholder, 1e80, 1e30, 1e100},
    {13, 13, kPlaceholder, 0, -1, 1e-8},
    {14, 14, kPlaceholder, 50, 0, 1000},
    {15, 15, kPlaceholder, 10, 0, 1e10},
    {16, 16, kPlaceholder, -1, -1, 0.1},
    {17, 17, kPlaceholder, 0.01, 0.01, 0.99},
    {18, 18, kPlaceholder, 1e-10, 1e-30, 0.01},
    {19, 19, kPlaceholder, 1, 0, 20},
    {20, 20, kPlaceholder, 0.1, 0.1, 2},
    {21, 21, kPlaceholder, 0.3, 0, 0.99},
    {22, 22, kPlaceholder, 1e-13, 0, 1e-10},
    {23, 23, kPlaceholder, 3, 0.0001, 50000},
    {24, 24, kPlaceholder, 0.5, 0.01, 0.9},
    {25, 25, kPlaceholder, 1, -kBig, kBig},
    {26, 26, kPlaceholder, 0, -5, 5},
    {27, 27, kPlaceholder, 1.14840421371064, 0.1, 5},
    {28, 28, kPlaceholder, 1.68751486144658, 0.1, 5},
    {29, 29, kPlaceholder, -6.19369372536135, -10, 2},
    {30, 30, kPlaceholder, 1.43216153163098, -10, 2},
    {31, 31, kPlaceholder, 1, 1, 5},
    {32, 32, kPlaceholder, 0.615755281770767, 0.01, 10},
    {33, 33, kPlaceholder, 0.566813170078915, 0.01, 10},
    {34, 34, kPlaceholder, 0.711020334628793, 0.01, 50},
    {35, 35, kPlaceholder, 0.5, 0.2, 0.8},
    {36, 36, kPlaceholder, 20, 1, 100},
    {37, 37, kPlaceholder, 10, 0.5, 50},
    {38, 38, kPlaceholder, 1, 0.2, 3},
    {39, 39, kPlaceholder, 2, 0.5, 5},
    {40, 40, kPlaceholder, 1, 0.2, 3},
    {41, 41, kPlaceholder, 30, 15, 50},
    {42, 42, kPlaceholder, 0.1, 0.02, 0.5},
    {43, 43, kPlaceholder, 10, 2, 50},
    {44, 44, kPlaceholder, 1.1, 0.2, 5},
    {45, 45, kPlaceholder, 1, 0.2, 5},
    {46, 46, kPlaceholder, 3, 0.8, 10},
    {47, 50, kPlaceholder, -1, -5, 5},
    {51, 51, kPlaceholder, -2, -5, 5},
    {52, 52, kPlaceholder, 1, 0, 1},
    {53, 56, kPlaceholder, -1, -5, 5},
    {57, 57, kPlaceholder, -2, -5, 5},
    {58, 58, kPlaceholder, 0, -2, 2},
    {59, 59, kPlaceholder, -3, -5, -1},
    {60, 60, kPlaceholder, 30, 5, 50},
    {61, 61, kPlaceholder, 5, 4, 10},
    {62, 62, kPlaceholder, -2, -4, 0},
    {63, 63, kPlaceholder, -2.3, -5, -1},
    {64, 64, kPlaceholder, 0.5, 0.01, 2},
    {65, 65, kPlaceholder, 2, 0, 4},
    {66, 66, kPlaceholder, -3, -5, -1},
    {67, 67, kPlaceholder, 1, 0.01, 2},
    {68, 69, kPlaceholder, 2, 0, 4},
    {70, 70, kPlaceholder, 66.66, 0, 1e8},
    {71, 71, kPlaceholder, 0, -2, 2},
    {72, 72, "advBasisRandom1", 2.23153343161407, 0, 5},
    {73, 73, "advBasisRandom2", 4.61568694568271, 0, 5},
    {74, 74, "advBasisRandom3", 1.37140491448641, 0, 5},
    {75, 75, "advBasisRandom4", 4.86144111577256, 0, 5},
    {76, 76, "advBasisRandom5", 1.95209385444275, 0, 5},
    {77, 77, "advBasisRandom6", 3.18774391075724, 0, 5},
    {78, 78, "advBasisRandom7", 3.47658420193549, 0, 5},
    {79, 79, "advBasisRandom8", 0, 0, 5},
    {80, 80, "advBasisRandom9", 0.279583565497111, 0, 5},
    {81, 81, kPlaceholder, 0.1, 1e-30, 1},
    {82, 82, kPlaceholder, 0.045, 0.01, 0.2},
    {83, 83, kPlaceholder, 4, 1, 10000},
    {84, 84, kPlaceholder, 1, 0.01, 1},
    {85, 85, kPlaceholder, 0.5, 0, 1},
    {86, 86, kPlaceholder, 0.2, 0, 1},
    {87, 87, kPlaceholder, 0.5, 0, 1},
    {88, 88, kPlaceholder, -1, -8, 0},
    {89, 89, kPlaceholder, -6, -8, 0},
    {90, 90, kPlaceholder, -3, -6, 0},
    {91, 91, kPlaceholder, -2, -6, 0},
    {92, 92, kPlaceholder, -6, -8, 0},
    {93, 93, kPlaceholder, 0, -1000, 0},
    {94, 94, kPlaceholder, -5, -8, 0},
    {95, 95, kPlaceholder, 0.99, 1e-6, 1},
    {96, 102, kPlaceholder, 0, -2, 2},
    {103, 103, kPlaceholder, -1, -2, 2},
    {104, 110, kPlaceholder, 0, -2, 2},
    {111, 111, kPlaceholder, -1, -6, 6},
    {112, 112, kPlaceholder, 1.713, 1, 5},
    {113, 113, kPlaceholder, 2.753, 1, 5},
    {114, 114, kPlaceholder, 3.002, 1, 5},
    {115, 115, kPlaceholder, 1.043, 1, 5},
    {116, 116, kPlaceholder, 1.083, 1, 5},
    {117, 117, kPlaceholder, 3.525, 2, 6},
    {118, 118, kPlaceholder, 0.507, -5, 5},
    {119, 119, kPlaceholder, -1, -5, 5},
    {120, 120, kPlaceholder, 0.2, 0.005, 0.99},
    {121, 121, kPlaceholder, 1.1, 0.1, 2},
    {122, 122, kPlaceholder, -4.69897, -6, 3},
    {123, 123, kPlaceholder, -6, -6, 3},
    {124, 124, kPlaceholder, 2, 0.5, 5},
    {125, 125, kPlaceholder, 0.39794, -2, 3},
    {126, 126, kPlaceholder, 2, 0, 5},
    {127, 130, kPlaceholder, -1, -1, 10},
    {131, 131, kPlaceholder, 0.6, 0.01, 10},
};

const IntRow kInteriorInts[] = {
    {0, 0, "IPM/Method", 0, 0, 5},
    {1, 1, "IPM/MaxIterations", 400, 0, kIntMax},
    {2, 2, "IPM/Emphasis", -1, -1, 1},
    {3, 3, kPlaceholder, -1, -1, 2},
    {4, 4, kPlaceholder, 0, 0, 3},
    {5, 5, kPlaceholder, 1, 0, 1},
    {6, 6, kPlaceholder, 50, 1, 100},
    {7, 7, kPlaceholder, 25, 1, 100},
    {8, 8, kPlaceholder, 90, 1, 1000},
    {9, 11, kPlaceholder, 2, 0, 5},
    {12, 12, kPlaceholder, -1, -1, kIntMax},
    {13, 13, kPlaceholder, -2, -2, kIntMax},
    {14, 15, kPlaceholder, -1, -1, 1},
    {16, 16, kPlaceholder, 1, 0, 3},
    {17, 17, kPlaceholder, -14, -2147483647, kIntMax},
    {18, 18, kPlaceholder, 3, -1, 3},
    {19, 19, kPlaceholder, 2, 0, 2},
};

const RealRow kInteriorReals[] = {
    {0, 0, "IPM/PrimalTolerance", 1e-8, 1e-12, 0.1},
    {1, 1, "IPM/DualTolerance", 1e-8, 1e-12, 0.1},
    {2, 2, "IPM/GapTolerance", 1e-8, 1e-12, 0.1},
    {3, 3, kPlaceholder, 10, 0.0001, 1e6},
    {4, 4, kPlaceholder, 0.2, 0.005, 0.99},
    {5, 5, kPlaceholder, 0.075, 0, 9999},
    {6, 6, kPlaceholder, 1e-8, 0, 1},
    {7, 7, kPlaceholder, 1e-9, -2, 1},
    {8, 8, kPlaceholder, 1e-32, 0, 1},
    {9, 9, kPlaceholder, 4e-5, 0, 1},
    {10, 10, kPlaceholder, 0.0004, 0, 1},
    {11, 11, kPlaceholder, 0.9995, 0, 1},
    {12, 12, kPlaceholder, 0.995, 0, 1},
    {13, 13, kPlaceholder, 1e-8, 0, 1},
    {14, 15, kPlaceholder, 1, -kBig, kBig},
};

const IntRow kMipInts[] = {
    {0, 0, "MIP/MaxNodes", kIntMax, 0, kIntMax},
    {1, 1, "MIP/MaxStallingNodes", kIntMax, 0, kIntMax},
    {2, 2, "MIP/MaxSols", kIntMax, 1, kIntMax},
    {3, 3, "thisIsSubModel", 0, 0, 1},
    {4, 4, "thisIsDupModel", 0, 0, 1},
    {5, 5, "thisIsSyncTree", 0, 0, 256},
    {6, 6, "tryDualPrune", 1, 0, 1},
    {7, 7, "tryCPSearch", 1, 0, 1},
    {8, 8, "maximumConflictCuts", -1, -1, kIntMax},
    {9, 9, "allowRestart", 1, 0, 1},
    {10, 10, "MIP/DetectDisconnectedComponents", 1, 0, 1},
    {11, 11, "MIP/AllowDualPresolve", 1, 0, 1},
    {12, 12, "MIP/RootParallelism", 8, 1, 256},
    {13, 13, "restartWithSolution", 0, 0, 1},
    {14, 14, "MIP/AutoConfiguration", 1, 0, 1},
    {15, 15, "MIP/SolutionPoolSize", 0, 0, 65536},
    {16, 16, "MIQCP/NLP-SOLVER (0:Ipopt 1:TARVEX)", 0, 0, 0},
    {17, 17, "MIQCP/Algo(0: hybird (default), 1:QCP_BnB (NLP based), 2:OA 3: cone_linearization)", 0, 0, 3},
    {18, 18, "MIQCP/Algo(0: relaxation point(default), 1:in-out, 2:ESH", 0, 0, 2},
    {19, 19, "MIQCP/NLPOutput(0: turnoff, 1: on, 5: all information (<5)", 0, 0, 5},
    {20, 20, "strategy_milp_cut", 0, 0, 1},
    {21, 21, "strategy_presolver", 0, 0, 1},
    {22, 22, "strategy_tree_branch", 3, 1, 4},
    {23, 23, "strategy_tree_node", 1, 1, 1},
    {24, 24, "strategy_tree_cutsele", 2, 0, 2},
    {25, 25, "strategy_tree_cutexec", 3, 0, 3},
    {26, 26, "strategy_tree_heurexec", 3, 0, 6},
    {27, 27, "strategy_tree_strong", 2, 0, 5},
    {28, 28, "strategy_root_heur", 63, 0, 63},
    {29, 29, "strategy_root_cut", 3, 0, 3},
    {30, 30, "strategy_root_degen", 1, 0, 1},
    {31, 31, "strategy_root_dp", 1, 0, 1},
    {32, 32, "strategy_local_heur", 63, 0, 63},
    {33, 33, "strategy_local_cut", 3, 0, 3},
    {34, 34, "strategy_local_degen", 2, 0, 4},
    {35, 35, "strategy_lns_limit", 2, 1, 3},
    {36, 36, "strategy_lns_solve", 15, 0, 15},
    {37, 37, "strategy_lp_dualphase", 0, 0, 1},
    {38, 38, "strategy_lns_strong", 0, 0, 1},
    {39, 39, "strategy_tree_stronglimit", 2, 0, 6},
    {40, 40, "strategy_tree_probing", 2, 0, 2},
    {41, 41, "strategy_tree_symmetry", 2, 0, 2},
    {42, 42, "strategy_tree_strongps", 0, 0, 2},
    {43, 43, "strategy_tree_aggrlevel", 1, 0, 2},
    {44, 44, "strategy_lns_aggrlevel", 1, 0, 2},
    {45, 45, "strategy_tree_branchac", 1, 0, 3},
    {46, 46, "strategy_dive_fix", 1, 0, 1},
    {47, 47, "strategy_dive_lns", 1, 0, 1},
    {48, 48, "strategy_dive_prop", 0, -3, 3},
    {49, 49, "strategy_tree_domcols", 1, 0, 1},
    {50, 50, "strategy_tree_nodepresol", 1, 0, 3},
    {51, 51, "strategy_tree_nodeprop", 1, 0, 1},
    {52, 52, "strategy_tree_round", 1, 0, 1},
    {53, 53, "strategy_lp_presol", 1, 1, 2},
    {54, 54, "strategy_tree_sparsify", 0, 0, 1},
    {55, 55, "strategy_tree_ca", 2, 0, 2},
    {56, 56, "strategy_tree_globalscan", 1, 0, 3},
    {57, 57, "strategy_tree_globalgen", 1, 0, 3},
    {58, 58, "strategy_root_ipm", 0, 0, 1},
};

const RealRow kMipReals[] = {
    {0, 0, "MIP/IntegerTolerance", 1e-6, 1e-9, 0.01},
    {1, 1, "MIP/ObjectiveTolerance", 1e-6, 1e-9, 0.01},
    {2, 2, "MIP/GapAbs", 1e-6, 0, kBig},
    {3, 3, "MIP/GapRel", 0.0001, 0, kBig},
    {4, 4, "MIP/LinearizationBigM", 1e8, 0, 1e10},
    {5, 5, "MIP/Cutoff", kBig, -kBig, kBig},
    {6, 6, "FractionalityReducer1", -1, -3, 3},
    {7, 7, "FractionalityReducer2", -1, -3, 3},
    {8, 8, "FractionalityReducer3", -1, -3, 3},
    {9, 9, "FractionalityReducer4", -1, -3, 3},
};

// Definitions of a list of rows; a row of a key range gives each key the same definition.
template <typename Def, typename Row, size_t N>
void fill(std::map<int, Def>& map, const Row (&rows)[N]) {
    for (const Row& row : rows)
        for (int key = row.first; key <= row.last; ++key)
            map.emplace(key, Def{row.value, row.minimum, row.maximum, row.name});
}

template <typename Def>
void indexMap(std::map<int, Def>& map, std::vector<Def*>& index) {
    index.assign(map.size(), nullptr);
    for (auto& [key, def] : map) index[size_t(key)] = &def;
}

template <typename Def, typename Maps>
std::vector<std::reference_wrapper<Def>> listMaps(Maps& maps) {
    std::vector<std::reference_wrapper<Def>> list;
    for (auto& map : maps)
        for (auto& entry : map) list.emplace_back(entry.second);
    return list;
}

template <typename Def, typename Index>
std::vector<std::reference_wrapper<Def>> listKeys(const std::vector<std::pair<int, int>>& keys, const Index& index) {
    std::vector<std::reference_wrapper<Def>> list;
    for (auto [group, key] : keys) list.emplace_back(*index[size_t(group)][size_t(key)]);
    return list;
}

// The first definition of the list with exactly this name takes the value (numbers after
// the range check); none raises ArgumentOutOfRangeException.
template <typename Def, typename Value>
void setFirstNamed(const std::vector<std::reference_wrapper<Def>>& list, const std::string& name, const Value& value) {
    for (Def& def : list)
        if (def.name == name) {
            if constexpr (!std::is_same_v<Def, StringParamDef>) ParameterTable::checkRange(def, value);
            def.value = value;
            return;
        }
    throw ArgumentOutOfRangeException();
}

}  // namespace

ParameterTable::ParameterTable() : ParameterTable(defaults()) {}

const ParameterTable& ParameterTable::defaults() {
    static const ParameterTable table{FromRows{}};
    return table;
}

ParameterTable::ParameterTable(FromRows) {
    Definitions& d = defs_.data;
    fill(d.ints[kGeneralGroup], kGeneralInts);
    fill(d.reals[kGeneralGroup], kGeneralReals);
    int key = 0;
    for (const char* name : kGeneralStrings)
        d.strings[kGeneralGroup].emplace(key++, StringParamDef{std::string(), name});
    fill(d.ints[kSimplexGroup], kSimplexInts);
    fill(d.reals[kSimplexGroup], kSimplexReals);
    fill(d.ints[kInteriorGroup], kInteriorInts);
    fill(d.reals[kInteriorGroup], kInteriorReals);
    addMipParams();
    defs_.reindex();
}

void ParameterTable::addMipParams() {
    fill(defs_.data.ints[kMipGroup], kMipInts);
    fill(defs_.data.reals[kMipGroup], kMipReals);
}

void ParameterTable::Definitions::buildIndex(Index& index) {
    for (int g = 0; g < kParameterGroups; ++g) {
        indexMap(ints[g], index.ints[g]);
        indexMap(reals[g], index.reals[g]);
        indexMap(strings[g], index.strings[g]);
    }
}

bool ParameterTable::withinRange(int value, int minimum, int maximum) {
    return value >= minimum && value <= maximum;
}

// NaN compares false both ways, so it is refused explicitly.
bool ParameterTable::withinRange(double value, double minimum, double maximum) {
    return !std::isnan(value) && value >= minimum && value <= maximum;
}

void ParameterTable::checkRange(const IntParamDef& def, int value) {
    if (!withinRange(value, def.minimum, def.maximum)) throw ArgumentOutOfRangeException();
}

void ParameterTable::checkRange(const RealParamDef& def, double value) {
    if (!withinRange(value, def.minimum, def.maximum)) throw ArgumentOutOfRangeException();
}

void ParameterTable::setInt(int group, int key, int value) {
    IntParamDef& def = intDef(group, key);
    checkRange(def, value);
    def.value = value;
}

void ParameterTable::setReal(int group, int key, double value) {
    RealParamDef& def = realDef(group, key);
    checkRange(def, value);
    def.value = value;
}

void ParameterTable::setGeneralInt(int key, int value) { setInt(kGeneralGroup, key, value); }
void ParameterTable::setSpxInt(int key, int value) { setInt(kSimplexGroup, key, value); }
void ParameterTable::setSpxReal(int key, double value) { setReal(kSimplexGroup, key, value); }
void ParameterTable::setFirstGeneralReal(double value) { setReal(kGeneralGroup, 0, value); }

const std::vector<std::pair<int, int>>& ParameterTable::publicIntKeys() {
    static const std::vector<std::pair<int, int>> keys = {
        {0, 0}, {0, 1}, {0, 3}, {0, 10}, {0, 13}, {0, 14},
        {1, 16}, {1, 25}, {1, 12}, {1, 0}, {1, 1},
        {2, 1}, {2, 2},
        {3, 0}, {3, 1}, {3, 2}, {3, 11}, {3, 10}, {3, 12}, {3, 14}, {3, 15}};
    return keys;
}

const std::vector<std::pair<int, int>>& ParameterTable::publicRealKeys() {
    static const std::vector<std::pair<int, int>> keys = {
        {0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2},
        {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}};
    return keys;
}

const std::vector<std::pair<int, int>>& ParameterTable::publicStringKeys() {
    static const std::vector<std::pair<int, int>> keys = {
        {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}};
    return keys;
}

std::vector<std::reference_wrapper<IntParamDef>> ParameterTable::listPublicInts() {
    return listKeys<IntParamDef>(publicIntKeys(), defs_.index.ints);
}

std::vector<std::reference_wrapper<RealParamDef>> ParameterTable::listPublicDoubles() {
    return listKeys<RealParamDef>(publicRealKeys(), defs_.index.reals);
}

std::vector<std::reference_wrapper<StringParamDef>> ParameterTable::listPublicStrings() {
    return listKeys<StringParamDef>(publicStringKeys(), defs_.index.strings);
}

std::vector<std::reference_wrapper<IntParamDef>> ParameterTable::listAllInts() {
    return listMaps<IntParamDef>(defs_.data.ints);
}

std::vector<std::reference_wrapper<RealParamDef>> ParameterTable::listAllDoubles() {
    return listMaps<RealParamDef>(defs_.data.reals);
}

std::vector<std::reference_wrapper<StringParamDef>> ParameterTable::listAllStrings() {
    return listMaps<StringParamDef>(defs_.data.strings);
}

void ParameterTable::setIntByName(const std::string& name, int value) { setFirstNamed(listAllInts(), name, value); }

void ParameterTable::setDoubleByName(const std::string& name, double value) {
    setFirstNamed(listAllDoubles(), name, value);
}

void ParameterTable::setStringByName(const std::string& name, const std::string& value) {
    setFirstNamed(listAllStrings(), name, value);
}

const std::vector<ParamKeyRange>& placeholderRows() {
    using T = ParamValueType;
    static const std::vector<ParamKeyRange> rows = {
        {kSimplexGroup, T::Int, 18, 19},
        {kSimplexGroup, T::Int, 27, 27},  {kSimplexGroup, T::Int, 32, 32},   {kSimplexGroup, T::Int, 55, 55},
        {kSimplexGroup, T::Real, 23, 24},  {kSimplexGroup, T::Real, 27, 29},  {kSimplexGroup, T::Real, 31, 31},
        {kSimplexGroup, T::Real, 42, 42}, {kSimplexGroup, T::Real, 54, 54},  {kSimplexGroup, T::Real, 57, 57},
        {kSimplexGroup, T::Real, 84, 86}, {kSimplexGroup, T::Real, 111, 111},
        {kInteriorGroup, T::Int, 4, 8},  {kInteriorGroup, T::Real, 3, 4},
        {kInteriorGroup, T::Real, 8, 9},
    };
    return rows;
}

}  // namespace Tarvo

#pragma once
// The solver object of the mixed-integer plug-in (libtarvexmilp_0_25_1.so), as the host calls
// it. This header is the binary contract between host and plug-in: a plug-in is built against
// it with the same compiler and standard library (the parameter lists are std::vectors of
// std::strings), and the versioned file name is the only compatibility check.
//
// The object is made by the library's "allocateMilpTarvex" and destroyed only by its
// "deleteMilpTarvex"; the host never deletes it (hence no virtual destructor: the table holds
// exactly the sixteen operations below, in this order).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tarvo {

class SosSet;
struct IndicatorRecord;

// Version numbers in the plug-in's file name.
inline constexpr int kMilpPluginMajor = 0;
inline constexpr int kMilpPluginMinor = 25;
inline constexpr int kMilpPluginPatch = 1;

// The host identification pair handed to loadProblem: an interface-version handshake by which
// a plug-in can recognise the host it was built for ("TVX" and the task-file format version).
// Nothing is decided on it and it grants nothing.
inline constexpr int32_t kMilpHostIdentification[2] = {0x545658, 2501};

// (name, value) of every published parameter, in the parameter table's order.
using MilpIntParams = std::vector<std::pair<std::string, int32_t>>;
using MilpRealParams = std::vector<std::pair<std::string, double>>;
using MilpStringParams = std::vector<std::pair<std::string, std::string>>;

// The log channel's callback and the user's mixed-integer callback (Tvx_setCallback).
using MilpLogCallback = void (*)(const char* line, void* userData);
using MilpUserCallback = int (*)(void* model, void* cbdata, int where, void* userData);

// Termination reasons of a run that ended without a proof.
namespace MilpReason {
enum : int32_t { None = 0, TimeLimit = 1, NodeLimit = 2, StallingNodeLimit = 3, Interrupted = 4 };
}

class MilpPluginSolver {
public:
    // Slot 0: not called by the host.
    virtual void reserved0() = 0;
    // Slot 1: the problem (minimisation form, arrays as the problem data holds them; bounds
    // beyond 1e100 in magnitude are infinite), the parameters and the log settings.
    virtual void loadProblem(int32_t numColumns, int32_t numRows, const double* objective,
                             const double* columnUpper, const double* columnLower, const double* rowUpper,
                             const double* rowLower, int32_t numNonzeros, const double* values,
                             const int32_t* columnStarts, const int32_t* rowIndices,
                             const char* integrality,  // n bytes, 1 integer, 0 continuous
                             int32_t numSos, const SosSet* const* sosSets, int32_t numIndicators,
                             const IndicatorRecord* const* indicators, const void* reserved,  // null
                             double objectiveConstant, double objectiveSense,                // 1.0
                             const MilpIntParams* intParams, const MilpRealParams* realParams,
                             const MilpStringParams* stringParams, uint8_t logToConsole,
                             const char* logFile,  // null when the channel writes no file
                             MilpLogCallback logCallback, void* logCallbackData,
                             const int32_t* hostIdentification,  // two values
                             const double* startValues) = 0;   // n values, or null
    // Slot 2: branch-and-cut on the loaded problem.
    virtual void optimize() = 0;
    // Slots 3 to 5: the run ended with a status; a feasible solution exists; the run ended
    // with a proof (optimal, or infeasible when there is no solution).
    virtual bool hasStatus() = 0;
    virtual bool hasSolution() = 0;
    virtual bool isProven() = 0;
    // Slots 6 and 7: not called by the host.
    virtual void reserved6() = 0;
    virtual void reserved7() = 0;
    // Slot 8: a MilpReason.
    virtual int32_t terminationReason() = 0;
    // Slots 9 to 13: the n column values of the best solution, its objective, the best bound,
    // and the seconds spent in presolve and in the solve.
    virtual const double* solution() = 0;
    virtual double objectiveValue() = 0;
    virtual double bestBound() = 0;
    virtual double presolveTime() = 0;
    virtual double solveTime() = 0;
    // Slot 14: the user's callback with the model handle, the address of the run control's
    // copy of the handle and the user data. The plug-in calls it with a callback context of
    // its own (api/CallbackContext.h).
    virtual void setCallback(void* model, void** modelSlot, void* userData, MilpUserCallback callback) = 0;
    // Slot 15: an irreducible infeasible subsystem of the loaded problem in twelve lists; the
    // host reads the last four: rows whose lower side, rows whose upper side, columns whose
    // lower bound and columns whose upper bound belong to it.
    virtual void computeIis(std::vector<int32_t>* list1, std::vector<int32_t>* list2, std::vector<int32_t>* list3,
                            std::vector<int32_t>* list4, std::vector<int32_t>* list5, std::vector<int32_t>* list6,
                            std::vector<int32_t>* list7, std::vector<int32_t>* list8,
                            std::vector<int32_t>* rowLowers, std::vector<int32_t>* rowUppers,
                            std::vector<int32_t>* columnLowers, std::vector<int32_t>* columnUppers) = 0;

protected:
    ~MilpPluginSolver() = default;
};

}  // namespace Tarvo

#pragma once
// The record of one run of the interior-point framework: the shared services of the run
// (parameter values, messages, work-vector pool, clock kind, Ctrl-C guard, the outer run
// control and logger) and the numerical constants every part of the method agrees on. The
// driver creates one per solve and hands it to everything below; it owns nothing.
#include <cstdint>

namespace Tarvo {

class CtrlCHandler;
class IpsAnswerCheck;
class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;
class TvxIpsBase;
class TvxIpsBuffer;
class TvxMessenger;
class TvxParamsList;

// Classes of a pair of bounds (inf = the context's infinity; equality is exact).
enum BoundClass : int32_t {
    kBoundLowerZero = 0,       // [0, inf]
    kBoundZeroToFinite = 1,    // [0, u], u < inf (also [0, 0])
    kBoundFree = 2,            // [-inf, inf]
    kBoundUpperZero = 3,       // [-inf, 0]
    kBoundLowerOnly = 4,       // [l, inf], l finite and not 0
    kBoundBoxed = 5,           // [l, u], l finite and not 0, u < inf
    kBoundUpperOnly = 6,       // [-inf, u], u < inf and not 0
    kBoundOther = 7,           // beyond the infinity, or NaN
};

struct TvxIpsContext {
    TvxIpsContext();

    int32_t driverFlag;        // 1 for a context built by the driver
    void* matrixOwner;         // owner handed to every sparse matrix of the run
    int32_t alignment;         // byte alignment of the run's arrays
    TvxParamsList* params;
    CtrlCHandler* ctrlC;
    TvxMessenger* messenger;
    TvxIpsBuffer* buffer;
    TvxIpsBase* solver;
    int32_t clockKind;         // source of every clock of the run; 4 names none
    int32_t switch1;           // integer switches, not read yet
    int32_t switch2;
    double timeOffset;         // seconds the outer solve spent before the driver started
    RunControl* runControl;
    SolverLogger* logger;
    double infinity;           // bound magnitude treated as infinite
    double zeroTolerance;      // bounds this close are equal; values must exceed it to count as positive
    double tolerance1;         // constants not read yet
    double tolerance2;
    double largeValue;
    const ParameterTable* paramSnapshot;  // outer parameters, for the framework's own rules
    const ProblemData* problemData;       // outer model, for the same
    const IpsAnswerCheck* answerCheck;    // the outer solve's test of an answer; may be null

    BoundClass classifyBounds(double lower, double upper) const;
};

// 0, or -2 when memory is short (out then null). Released with ipsAlignedFree.
int createIpsContext(TvxIpsContext** out);

}  // namespace Tarvo

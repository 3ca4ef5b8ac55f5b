#pragma once
// What the interior-point framework sees of the solve that runs it: the problem, the
// parameter snapshot, the run control and the logger. The caller owns all four; the
// problem is only read.
#include <string>

namespace Tarvo {

class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;

// The judgement the solve passes on an answer to the problem it handed the framework: the
// test an OPTIMAL result must pass, measured on that problem. A run asks it before it calls a
// point optimal, so that it does not stop where the solve would refuse the answer.
class IpsAnswerCheck {
public:
    // What the check makes of a point.
    struct Grade {
        bool passes = false;             // within the tolerances with room left for the restore
        bool withinTolerances = false;   // within the tolerances themselves, the room used up
        double shortfall = 0.0;          // the largest figure over its share: at most 1 passes
    };
    virtual ~IpsAnswerCheck() = default;
    // The grade of the column values (one per handed column) and row duals (one per handed
    // row), with room left for the restore that follows; `describe`, when not null, receives
    // the figures ("primal infeasibility ...").
    virtual Grade grade(const double* columns, const double* rowDuals, std::string* describe) const = 0;
    // Whether the row duals (one per handed row), taken as row multipliers, show the handed
    // problem infeasible as the solve's check of an INFEASIBLE result measures a Farkas
    // certificate. A run asks it before it calls the problem infeasible.
    virtual bool showsInfeasible(const double* rowDuals) const = 0;
};

struct IpsRunView {
    const ProblemData* problem = nullptr;
    const ParameterTable* params = nullptr;
    RunControl* control = nullptr;  // start time and stop requests; may be null
    SolverLogger* logger = nullptr; // log channel and mute flag; may be null
    const IpsAnswerCheck* answerCheck = nullptr;  // may be null: no check before a stop
};

}  // namespace Tarvo

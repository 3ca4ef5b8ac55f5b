#pragma once
// The stop requests that the long loops of presolve and of the model reducers honour: a peer
// of a race that has finished, the run's time limit and Ctrl-C. A solve installs its run for
// the thread that runs a flow (each optimizer of a race on its own thread); a loop on a thread
// without one honours Ctrl-C only. The loops count their work and look at the requests once
// per step of it, so that a poll costs next to nothing.
#include <cstdint>

namespace Tarvo {

class RunControl;

class RunStop {
public:
    // Installs the run for this thread until destroyed, when the previous one comes back.
    RunStop(const RunControl* control, double maxTime);
    ~RunStop();
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // ConOptimizationTeminationException when a peer of the race finished,
    // TimeLimitException past the run's time limit, CtrlCException after Ctrl-C.
    static void poll();
    // Whether poll would throw now.
    static bool requested();
    // Adds `work` (entries visited, say) and polls once the work since the last poll
    // reaches a step.
    static void count(int64_t work);
    // count for the steps that a file read or a presolve shares with other calls (copies and
    // fills of the model's arrays, its statistics and cone counts): it polls only on a thread
    // that reads a file (Reading) or runs the forward steps of a presolve (Presolving), where
    // it ends the read or the run, and costs nothing elsewhere (restore steps among them).
    static void countWhileReading(int64_t work);

    // Marks this thread as reading a model file until destroyed.
    class Reading {
    public:
        Reading();
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
    };

    // Marks this thread as running the forward steps of a presolve until destroyed: a stop
    // there drops what the steps built and the restore chain gives the model back.
    class Presolving {
    public:
        Presolving();
        ~Presolving();
        Presolving(const Presolving&) = delete;
        Presolving& operator=(const Presolving&) = delete;
    };

private:
    const RunControl* previousControl_;
    double previousMaxTime_;
};

}  // namespace Tarvo

#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Logging.h"

namespace Tarvo {

// Ctrl-C. Every press is counted; a solve hears the presses made from its start on, so a press
// stops the solves that run when it is made and none that start after it. A second press while
// a solve that an earlier press reached still runs ends the process.

// True when the solve running on this thread has heard a press. A thread that runs no solve
// of its own (a thread the library started without handing it the start, a host thread)
// hears every press made since the oldest solve of the process that still runs started.
bool isCtrlCPressed();
// Forgets every press made so far (for every solve and thread).
void resetCtrlCCount();
// The interrupt handler.
void onCtrlCSignal(int signal);

// The press count from which the solve on this thread hears Ctrl-C, or -1 when the thread
// runs none; a thread that a solve starts is handed it with CtrlCListening.
int64_t ctrlCStartOfThisThread();
class CtrlCListening {
public:
    // The calling thread hears Ctrl-C from `start` on (-1: as a thread without a solve).
    explicit CtrlCListening(int64_t start);
    ~CtrlCListening();
    CtrlCListening(const CtrlCListening&) = delete;
    CtrlCListening& operator=(const CtrlCListening&) = delete;

private:
    int64_t previous_;
};

// Installs the interrupt handler around a solve; nested installs only count. The handler
// is the process's while any guard of any thread holds it: the first install of the process
// saves the handler in force, the last restore puts that handler back. The first install on
// a thread without a solve starts the thread's solve: it hears the presses made from then on;
// a guard installed inside it (the interior-point driver's) hears what the solve hears.
class CtrlCHandler {
public:
    CtrlCHandler() = default;
    CtrlCHandler(const CtrlCHandler&) = delete;
    CtrlCHandler& operator=(const CtrlCHandler&) = delete;
    ~CtrlCHandler() {
        while (nesting_ > 0) restore();
    }
    void install();
    // Undoes one install; true when it was the process's last guard and the previous
    // handler is back.
    bool restore();
    int nesting() const { return nesting_; }

private:
    int nesting_ = 0;
    int64_t start_ = 0;        // the press count this guard hears from
    bool startsThread_ = false;  // its install started the thread's solve
};

// Host callback of the mixed-integer plug-in, stored by Tvx_setCallback.
using MipCallback = int (*)(void* model, void* cbdata, int where, void* userdata);

// Per-model run control: stop flags, peers of a concurrent run, phase lines and times.
class RunControl {
public:
    RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    void installCtrlC() { ctrlC_.install(); }
    void restoreCtrlC() { ctrlC_.restore(); }

    void requestStop(uint8_t flag) { stop_.store(flag, std::memory_order_release); }
    bool isStopRequested() const;
    void setPeers(std::vector<const RunControl*> peers) { peers_ = std::move(peers); }
    const std::vector<const RunControl*>& peers() const { return peers_; }

    // "<phase> started." ("Solver" under the optimizer name) and the phase's start time.
    void logPhaseStart(SolverLogger& logger, const std::string& phase);
    // "<phase> terminated. Time : <seconds>s" and an empty line for the phases "Presolver",
    // "Solver" (whose times are kept), "IIS" (likewise) and "Reformulator"; nothing for others.
    void logPhaseEnd(SolverLogger& logger, const std::string& phase, double unused = 0.0);
    // The start of the phase in progress; a run that nests solves with phases of their own
    // puts its start back before it ends its phase.
    int64_t phaseStartTicks() const { return phaseStartTicks_; }
    void resumePhase(int64_t startTicks) { phaseStartTicks_ = startTicks; }

    bool loggingOn() const { return logging_ != 0; }
    void setLogging(bool on) { logging_ = on ? 1 : 0; }
    int64_t creationTicks() const { return creationTicks_; }
    // Starts the run's clock again: time limits and the solution time count from now.
    void restartClock();
    double elapsedSeconds() const;

    double presolverTime() const { return presolverTime_; }
    // The presolver and solver times of another run (the winner of a race) become this run's.
    void adoptPhaseTimes(const RunControl& other) {
        presolverTime_ = other.presolverTime_;
        solverTime_ = other.solverTime_;
    }
    double solverTime() const { return solverTime_; }
    // Times measured by a solver outside the library (the mixed-integer plug-in).
    void setPhaseTimes(double presolver, double solver) {
        presolverTime_ = presolver;
        solverTime_ = solver;
    }
    double iisTime() const { return iisTime_; }
    const std::string& optimizerName() const { return optimizerName_; }
    void setOptimizerName(const std::string& name) { optimizerName_ = name; }

    bool crossoverFinished() const { return crossoverFinished_.load(std::memory_order_acquire) != 0; }
    void setCrossoverFinished(bool on) { crossoverFinished_.store(on ? 1 : 0, std::memory_order_release); }

    void setCallback(MipCallback fn, void* userData, void* model) {
        callback_ = fn;
        callbackData_ = userData;
        callbackModel_ = model;
        callbackModel2_ = model;
    }
    MipCallback callback() const { return callback_; }
    void* callbackData() const { return callbackData_; }
    void* callbackModel() const { return callbackModel_; }
    // The run control's second copy of the model handle, whose address the mixed-integer
    // plug-in receives with the callback.
    void** callbackModelSlot() { return &callbackModel2_; }

private:
    uint8_t logging_ = 1;
    int64_t creationTicks_;
    double presolverTime_ = 0.0;
    double solverTime_ = 0.0;
    double iisTime_ = 0.0;
    std::string optimizerName_;
    CtrlCHandler ctrlC_;
    std::atomic<uint8_t> crossoverFinished_{0};
    std::atomic<uint8_t> stop_{0};
    std::vector<const RunControl*> peers_;
    MipCallback callback_ = nullptr;
    void* callbackData_ = nullptr;
    void* callbackModel_ = nullptr;
    void* callbackModel2_ = nullptr;
    int64_t phaseStartTicks_ = 0;
};

}  // namespace Tarvo

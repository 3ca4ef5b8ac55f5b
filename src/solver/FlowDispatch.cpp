#include "solver/FlowDispatch.h"

#include <mutex>

#include "solver/Flows.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

std::mutex runnerMutex;

FlowRunner& installedRunner() {
    static FlowRunner* runner = new FlowRunner();  // lives to exit
    return *runner;
}

template <typename Flow>
void runOnStack(RunContext& ctx) {
    Flow flow;
    static_cast<IModule&>(flow).backward(ctx);
}

}  // namespace

TvxResult selectFlow(int modelType, int method, FlowKind& kind) {
    constexpr TvxResult kMethodNotSupported = -9011;
    constexpr TvxResult kNoSolver = -9012;
    switch (modelType) {
    case ModelType::Linear:
        switch (method) {
        case 0: case 1: case -2: kind = FlowKind::Simplex; return 0;
        case 2: kind = FlowKind::InteriorLp; return 0;
        case -1: kind = FlowKind::AutoConcurrent; return 0;
        default: return kMethodNotSupported;
        }
    case ModelType::Quadratic:
        if (method != -1 && method != 2) return kMethodNotSupported;
        kind = FlowKind::InteriorQp;
        return 0;
    case ModelType::Conic:
        if (method != -1 && method != 2) return kMethodNotSupported;
        kind = FlowKind::InteriorConic;
        return 0;
    case ModelType::Semidefinite:
        kind = FlowKind::InteriorSdp;
        return 0;
    case ModelType::QuadraticallyConstrained:
        if (method != -1 && method != 2) return kMethodNotSupported;
        kind = FlowKind::InteriorQcp;
        return 0;
    case ModelType::MixedInteger:
        kind = FlowKind::MixedInteger;
        return 0;
    default:
        return kNoSolver;
    }
}

void runFlow(FlowKind kind, RunContext& ctx) {
    switch (kind) {
    case FlowKind::Simplex: return runOnStack<AutoSimplexFlow>(ctx);
    case FlowKind::InteriorLp: return runOnStack<InteriorFlowIps2>(ctx);
    case FlowKind::AutoConcurrent: return runOnStack<AutoConcurrentOptimization>(ctx);
    case FlowKind::InteriorQp: return runOnStack<InteriorFlowQpIps>(ctx);
    case FlowKind::InteriorConic: return runOnStack<InteriorFlowConicIps>(ctx);
    case FlowKind::InteriorSdp: return runOnStack<InteriorFlowSdpIps>(ctx);
    case FlowKind::InteriorQcp: return runOnStack<InteriorFlowQcpIps>(ctx);
    case FlowKind::MixedInteger: return runOnStack<MilpFlowBB>(ctx);
    case FlowKind::LpIis: return runOnStack<LpFlowIIS>(ctx);
    case FlowKind::MilpIis: return runOnStack<MilpFlowIIS>(ctx);
    }
}

FlowRunner setFlowRunner(FlowRunner runner) {
    std::lock_guard<std::mutex> lock(runnerMutex);
    FlowRunner previous = std::move(installedRunner());
    installedRunner() = std::move(runner);
    return previous;
}

void dispatchFlow(FlowKind kind, RunContext& ctx) {
    FlowRunner runner;
    {
        std::lock_guard<std::mutex> lock(runnerMutex);
        runner = installedRunner();
    }
    if (runner) runner(kind, ctx);
    else runFlow(kind, ctx);
}

}  // namespace Tarvo

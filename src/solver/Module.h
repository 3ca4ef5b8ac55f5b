#pragma once
// The module protocol: every stage of a solve is a module with a step on the way in
// (forward) and a step on the way out (backward) over the shared run context.
#include <memory>

#include "solver/RunContext.h"

namespace Tarvo {

// Transforming modules change the run's problem in forward and put it back (mapping the
// result onto it) in backward. Solver modules and flows do nothing in forward and solve in
// backward. A flow is a module whose backward runs the whole strategy.
class IModule {
public:
    IModule() = default;
    IModule(const IModule&) = delete;
    IModule& operator=(const IModule&) = delete;
    virtual ~IModule() = default;

    virtual void forward(RunContext& ctx) = 0;
    virtual void backward(RunContext& ctx) = 0;
};

using ModulePtr = std::unique_ptr<IModule>;

}  // namespace Tarvo

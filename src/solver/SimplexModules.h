#pragma once
// The simplex solver modules: primal simplex, dual simplex and crossover as module steps
// over a run context. They do their work in backward and nothing in forward, and leave a
// result whose status is unknown (0) or optimal unless an engine decided otherwise.
#include <memory>
#include <string>

#include "solver/Module.h"
#include "solver/SimplexEngines.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;

// Base of the simplex-type modules: the label they hand to every engine run they make.
class SimplexAlgorithm : public IModule {
public:
    SimplexAlgorithm() = default;
    explicit SimplexAlgorithm(RunLabel label) : label(std::move(label)) {}

    RunLabel label;
};

// Up to ten cycles of a primal and a dual engine run with a shrinking perturbation scale,
// then (extra cycles > 0) five more with relaxed tolerances; SimplexConvergenceException
// when no status was reached.
class PrimalSimplex : public SimplexAlgorithm {
public:
    using SimplexAlgorithm::SimplexAlgorithm;
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;
};

// A primal repair pass, then up to ten cycles of a dual and a primal engine run, then the
// relaxed cycles; SimplexConvergenceException when no status was reached.
class DualSimplex : public SimplexAlgorithm {
public:
    using SimplexAlgorithm::SimplexAlgorithm;
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;
};

// One crossover run from the result's point to a vertex, judged by the infeasibility record.
class Crossover : public SimplexAlgorithm {
public:
    Crossover() = default;
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;

    // 0: start from each nonbasic entry's value against its bounds; 1: by column selection.
    int32_t variant = 1;
};

// One engine run of the primal or dual module: built on the stack for one backward step
// with the module's label and the cycle's perturbation scale.
class EngineRun : public SimplexAlgorithm {
public:
    EngineRun(RunLabel label, double scale) : SimplexAlgorithm(std::move(label)), perturbationScale(scale) {}
    void forward(RunContext&) override {}

    double perturbationScale = 1.0;
};

// One primal engine run with the penalty retries (five-fold per retry).
class PrimalEngineRun : public EngineRun {
public:
    using EngineRun::EngineRun;
    void backward(RunContext& ctx) override;
};

// One dual engine run with the box-width retries (five-fold per retry).
class DualEngineRun : public EngineRun {
public:
    using EngineRun::EngineRun;
    void backward(RunContext& ctx) override;
};

// The opening pass of the dual module: a primal run that clears free and between-bound
// columns (pass A), and a primal run on bounds relaxed to the current point when reduced
// costs point toward infinite bounds (pass B). The scale is not read.
class PrimalRepairRun : public EngineRun {
public:
    using EngineRun::EngineRun;
    void backward(RunContext& ctx) override;
};

// Sets a real parameter of the snapshot for one scope and writes the saved value back on
// every way out.
class ScopedRealParam {
public:
    ScopedRealParam(ParameterTable& params, int spxKey);
    ~ScopedRealParam();
    ScopedRealParam(const ScopedRealParam&) = delete;
    ScopedRealParam& operator=(const ScopedRealParam&) = delete;
    double saved() const { return saved_; }

private:
    ParameterTable& params_;
    int key_;
    double saved_;
};

// The infeasibility record that the engines leave in a result.
bool isPrimalClean(const ModelResult& result);
bool isDualClean(const ModelResult& result);
int32_t dualViolationCount(const ModelResult& result);
int32_t betweenBoundCount(const ModelResult& result);

}  // namespace Tarvo

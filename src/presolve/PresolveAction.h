#pragma once
// The postsolve protocol shared by the simplex presolver and the presolvers built on it:
// every reduction a pass makes is recorded as an action; the actions form a chain from
// the newest to the oldest through shared ownership, and the postsolve undoes them in
// that order on a workspace that carries the solution back to the full model.
#include <cstdint>
#include <memory>

namespace Tarvo {

class PresolveProblem;

class PresolveAction {
public:
    // `previous` is the chain head the pass was given.
    explicit PresolveAction(std::shared_ptr<PresolveAction> previous);
    // Releases the older part of the chain without recursion, so that long chains cannot
    // exhaust the stack.
    virtual ~PresolveAction();
    PresolveAction(const PresolveAction&) = delete;
    PresolveAction& operator=(const PresolveAction&) = delete;

    // Undoes the reduction on the postsolve workspace; runs exactly once per action.
    virtual void undo(PresolveProblem& problem) = 0;
    // The number of reductions the action holds.
    virtual int32_t reductionCount() const = 0;

    // The action recorded before this one; empty only in the empty head action.
    std::shared_ptr<PresolveAction> previous;
};

using PresolveActionPtr = std::shared_ptr<PresolveAction>;

// The oldest action of every chain; undoes nothing.
class PresolveEmptyAction final : public PresolveAction {
public:
    PresolveEmptyAction() : PresolveAction(nullptr) {}
    void undo(PresolveProblem&) override {}
    int32_t reductionCount() const override { return 0; }
};

// A new chain: one empty head action.
inline PresolveActionPtr makeEmptyChain() { return std::make_shared<PresolveEmptyAction>(); }

// Undoes every action from `head` to the oldest, each held while its undo runs, then
// releases the chain.
void replayActions(PresolveActionPtr& head, PresolveProblem& problem);

}  // namespace Tarvo

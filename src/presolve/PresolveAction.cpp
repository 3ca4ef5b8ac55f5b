#include "presolve/PresolveAction.h"

#include "core/RunStop.h"

namespace Tarvo {

PresolveAction::PresolveAction(std::shared_ptr<PresolveAction> previousAction)
    : previous(std::move(previousAction)) {}

PresolveAction::~PresolveAction() {
    // Unhook each older action that only this chain still holds before it is destroyed,
    // so that its destructor finds no link to follow.
    std::shared_ptr<PresolveAction> older = std::move(previous);
    while (older && older.use_count() == 1) {
        std::shared_ptr<PresolveAction> next = std::move(older->previous);
        older.reset();
        older = std::move(next);
    }
}

void replayActions(PresolveActionPtr& head, PresolveProblem& problem) {
    for (PresolveActionPtr action = head; action; action = action->previous) {
        RunStop::count(1 + action->reductionCount());
        action->undo(problem);
    }
    head.reset();
}

}  // namespace Tarvo

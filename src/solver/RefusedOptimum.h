#pragma once
// The finish of a linear OPTIMAL answer that the final check refuses because its point misses
// a bound or side by more than the primal tolerance, while the engine that found it took the
// miss for rounding: an engine widens its feasibility test by the error of its recomputed
// basic values, and on a model whose rows carry terms far larger than their sides that error
// can exceed the tolerance, so a basis whose exact vertex lies outside a bound still passes as
// optimal. The primal simplex runs again from the refused answer's basis on the unscaled model
// with each bound and side the point misses moved inward past the point: the engine then sees
// the miss as its own infeasibility and pivots it away, and its answer is measured on the
// model as given.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;

// Moves, in `moved` (a copy of `problem`, the model as given), each bound and side that the
// column values `x` miss by more than `primalTolerance` (as the tolerance rule measures it)
// inward by `shift` times the absolute miss beyond the one `moved` already has, never past
// the middle of its range (an equality row or fixed column stays). Answers whether anything
// moved.
bool moveMissedBoundsInward(const ProblemData& problem, ProblemData& moved, const std::vector<double>& x,
                            double primalTolerance, double shift);

// Runs the simplex flow once: the model, a result that is its warm start, and the parameters.
using WarmSimplexRun = std::function<void(ProblemData&, std::unique_ptr<ModelResult>&, ParameterTable&)>;

// How a finished answer was found.
enum class FinishRoad {
    BoundsMovedInward,  // from the refused basis, with the bounds and sides its point missed moved
    FromItsBasis,       // from the refused basis on the model as given (nothing was missed)
    FromSlackBasis,     // from a slack basis on the model as given
};

// The finish itself: up to three rounds, each moving the missed bounds and sides of the last
// answer inward (measured on `problem`) and running the primal simplex without presolve from
// that answer's basis (`run`), with the parameters of `start`; an answer that passes is taken
// to the vertex of its basis on `problem` itself, or else as close to `problem` as passes. A
// refused answer whose point misses nothing gets one run from its basis on `problem`. Where
// the rounds find none, a primal and then a dual simplex run from a slack basis on `problem`
// (other roads than the refused run's). Every run prices at a hundredth of the dual tolerance
// (at most 1e-7, at least its least value). Gives the first OPTIMAL answer that `passes`
// accepts on `problem` (`road` says how it was found), null when none does.
std::unique_ptr<ModelResult> finishFromRefusedBasis(const ProblemData& problem, const ModelResult& refused,
                                                    const ParameterTable& start, const WarmSimplexRun& run,
                                                    const std::function<bool(const ModelResult&)>& passes,
                                                    FinishRoad* road = nullptr);

}  // namespace Tarvo

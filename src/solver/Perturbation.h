#pragma once
// Small random changes of an LP's numbers around a solve, and the model randomiser that
// replaces the run's model by a permuted, scaled or perturbed copy. All draws come from
// 32-bit Mersenne twisters with fixed seeds, so equal runs draw equal numbers. With the
// default parameters none of them changes anything.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "solver/Module.h"

namespace Tarvo {

class ModelResult;
class ProblemData;

// Relaxes every row side whose row is wider than 10 x "SPX/PrimalTolerance" by e + e u
// (e = simplex real 16, u uniform in [0, 1]); backward puts the saved sides back. Both set
// the status of a result in the run to 0. ArgumentNullException without a problem.
class PerturbationBound : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::optional<std::vector<double>> savedUpper;  // columns then rows, before forward
    std::optional<std::vector<double>> savedLower;
};

// Moves the cost of every column with a finite bound away from that bound by a random
// amount of size e (|c_j| + g + 1); backward puts the saved costs back and turns an optimal
// status into 0. ArgumentNullException without a problem.
class PerturbationObj : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::optional<std::vector<double>> savedCost;  // columns then rows, before forward
};

// The shuffle of both permutations: from the identity of `size` entries, entry j (from the
// last down to 1) swaps with entry floor(j u / 2^32), u the next draw.
std::vector<int32_t> shuffledOrder(int32_t size, std::mt19937& generator);

// New column k is old column order[k] (cost, bounds and entries).
std::unique_ptr<ProblemData> permuteColumns(const ProblemData& problem, uint32_t seed,
                                            std::vector<int32_t>* order = nullptr);
// Old row i moves to position position[i] (sides and entries; the row costs stay).
std::unique_ptr<ProblemData> permuteRows(const ProblemData& problem, uint32_t seed,
                                         std::vector<int32_t>* position = nullptr);

// Replaces the run's model, when simplex int 4 (the key k) is not 0, by a transformed copy:
// k 1-99 permutes columns, 100-199 scales selected columns by random factors, 200-299
// perturbs costs, 300-399 perturbs row sides, 400-499 turns one-sided rows into equalities,
// 500-599 permutes rows, 600-699 permutes columns then rows, 700-799 scales selected columns
// by one factor, 800 and more changes nothing. Every generator is seeded with k.
// The copy belongs to the randomiser: the run's own model is never changed or deleted, and
// backward puts it back with the result mapped onto it (values of a perturbed copy come
// back with status 0).
class ModelRandomizer : public IModule {
public:
    ModelRandomizer(double selectProbability, double magnitudeExponent)
        : selectProbability(selectProbability), magnitudeExponent(magnitudeExponent) {}
    ~ModelRandomizer() override;

    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::unique_ptr<ProblemData> scaleColumnsRandomly(const ProblemData& problem, uint32_t seed);
    std::unique_ptr<ProblemData> scaleColumnsUniformly(const ProblemData& problem, uint32_t seed);
    std::unique_ptr<ProblemData> perturbCosts(const ProblemData& problem, uint32_t seed);
    std::unique_ptr<ProblemData> perturbRowSides(const ProblemData& problem, uint32_t seed);
    std::unique_ptr<ProblemData> fixOneSidedRows(const ProblemData& problem, uint32_t seed);

    // Whatever the key: swaps in a copy whose columns of a range up to the primal tolerance
    // that move their rows (rangeMovesRows, the rule by which the presolvers and the engines
    // leave such a column unfixed) and whose largest |a_ij| is 2 or more are scaled to a
    // largest coefficient in [1, 2) (a power of two): the engines then hold such a
    // column within the tolerance in its rows' units, not in its own, where a bound missed by
    // the tolerance would move its rows by that much times the coefficient. A result the run
    // holds is carried onto the copy; backward maps the answer back. Nothing when no column
    // is such, or when a copy is already in place.
    void scaleTinyRangeColumns(RunContext& ctx);

    double selectProbability;  // p: each row or column is touched when p > u
    double magnitudeExponent;  // x: decimal exponent of the size of the change

private:
    // The rays of the transformed copy's result, carried onto the model (none when costs or
    // sides changed).
    void mapRays(const ModelResult& from, ModelResult& to) const;

    ProblemData* original_ = nullptr;
    std::unique_ptr<ProblemData> transformed_;
    std::vector<int32_t> columnOrder_;  // new -> old, empty for the identity
    std::vector<int32_t> rowPosition_;  // old -> new, empty for the identity
    std::vector<double> columnScale_;   // factor of each column, empty when none
    bool valuesChanged_ = false;        // costs or sides differ from the model's
};

// The tiny-range column scaling (ModelRandomizer::scaleTinyRangeColumns) as a stage of its
// own, for the flows that chain modules: forward swaps in the scaled copy (quadratic terms
// scaled alike), backward maps the answer back onto the model.
class TinyRangeScaling : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

private:
    ModelRandomizer scaler_{0.0, 0.0};
};

}  // namespace Tarvo

#include "solver/EngineRays.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/MatrixProducts.h"

namespace Tarvo {
namespace {

// Entries of a ray below this share of its largest are the rounding of the basis solves that
// made it (where the exact solve has a zero); left in, they would put weights on infinite
// bounds and sides that the certificate does not use.
constexpr double kSolveRounding = 1e-12;

// The first `count` entries of the ray, with the rounding set to 0.
std::vector<double> withoutRounding(const std::vector<double>& ray, int32_t count) {
    std::vector<double> part(ray.begin(), ray.begin() + count);
    double largest = 0.0;
    for (double e : part) largest = std::max(largest, std::fabs(e));
    for (double& e : part)
        if (std::fabs(e) <= kSolveRounding * largest) e = 0.0;
    return part;
}

// -y over the rows, then Aᵀ(-y) over the columns.
std::vector<double> farkasRay(const ProblemData& problem, const std::vector<double>& engineRay) {
    std::vector<double> ray = withoutRounding(engineRay, problem.numRows());
    for (double& e : ray) e = -e;
    const std::vector<double> w = transposedProduct(problem, ray);
    ray.insert(ray.end(), w.begin(), w.end());
    return ray;
}

// d over the columns, then A d over the rows.
std::vector<double> directionRay(const ProblemData& problem, const std::vector<double>& engineRay) {
    std::vector<double> ray = withoutRounding(engineRay, problem.numColumns());
    const std::vector<double> r = product(problem, ray);
    ray.insert(ray.end(), r.begin(), r.end());
    return ray;
}

// The ray when it has the problem's size and finite entries; none otherwise.
bool usable(const std::optional<std::vector<double>>& ray, size_t entries) {
    return ray && ray->size() == entries && allFinite(*ray);
}

}  // namespace

void shapeEngineRays(const ProblemData& problem, ModelResult& result) {
    const size_t entries = size_t(problem.numColumns()) + size_t(problem.numRows());
    const int32_t status = result.status;
    if (status == ModelStatus::Infeasible && usable(result.dualRay, entries))
        result.dualRay = farkasRay(problem, *result.dualRay);
    else
        result.dualRay.reset();
    const bool rayStatus = status == ModelStatus::Unbounded || status == ModelStatus::InfeasibleOrUnbounded;
    if (rayStatus && usable(result.primalRay, entries))
        result.primalRay = directionRay(problem, *result.primalRay);
    else
        result.primalRay.reset();
}

}  // namespace Tarvo

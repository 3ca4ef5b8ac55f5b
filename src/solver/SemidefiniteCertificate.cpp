#include "solver/SemidefiniteCertificate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/Lapack.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "model/ModelRecords.h"
#include "model/ProblemData.h"
#include "solver/MatrixProducts.h"
#include "solver/VerdictCheck.h"

namespace Tarvo {
namespace {

// The entry columns of one matrix variable and its order.
struct Block {
    std::vector<int32_t> columns;
    int order = 0;
};

// The matrix variables of the model by their index; false when one's entries are not the
// order² entries of a square matrix.
bool matrixBlocks(const ConicProblemData& conic, std::vector<Block>& blocks) {
    std::map<int32_t, Block> found;
    for (int32_t j = 0; j < conic.numColumns() && size_t(j) < conic.columnCones.size(); ++j) {
        const ColumnCone& cone = conic.columnCones[size_t(j)];
        if (cone.kind == ConeKind::SymMatEntry) found[cone.coneIndex].columns.push_back(j);
    }
    blocks.clear();
    for (auto& [index, block] : found) {
        const auto entries = int64_t(block.columns.size());
        block.order = int(std::lround(std::sqrt(double(entries))));
        if (index < 0 || int64_t(block.order) * block.order != entries) return false;
        for (int32_t j : block.columns) {
            const ColumnCone& cone = conic.columnCones[size_t(j)];
            if (std::min(cone.position, cone.position2) < 0 || std::max(cone.position, cone.position2) >= block.order)
                return false;
        }
        blocks.push_back(std::move(block));
    }
    return true;
}

// The least eigenvalue of the block of v relative to 1 + its largest entry (NaN on failure).
double blockLeastEigenvalue(const ConicProblemData& conic, const Block& block, const std::vector<double>& v,
                            std::vector<double>& dense, std::vector<double>& eigenvalues) {
    const int order = block.order;
    dense.assign(size_t(order) * size_t(order), 0.0);
    double largest = 0.0;
    for (int32_t j : block.columns) {
        const ColumnCone& cone = conic.columnCones[size_t(j)];
        const int t = std::max(cone.position, cone.position2), w = std::min(cone.position, cone.position2);
        const double entry = v[size_t(j)];
        if (!std::isfinite(entry)) return std::numeric_limits<double>::quiet_NaN();
        largest = std::max(largest, std::fabs(entry));
        dense[size_t(t) + size_t(w) * size_t(order)] += t == w ? entry : 0.5 * entry;
    }
    eigenvalues.assign(size_t(order), 0.0);
    if (lapack::syevd('N', 'L', order, dense.data(), order, eigenvalues.data()) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return eigenvalues.front() / (1.0 + largest);
}

double leastOverBlocks(const ConicProblemData& conic, const std::vector<Block>& blocks, const std::vector<double>& v) {
    // Blocks of certificates are small next to the solve: one thread.
    const OpenMpThreadScope oneThread(1);
    std::vector<double> dense, eigenvalues;
    double least = 0.0;
    for (const Block& block : blocks) {
        const double value = blockLeastEigenvalue(conic, block, v, dense, eigenvalues);
        if (std::isnan(value)) return value;
        least = std::min(least, value);
    }
    return least;
}

// Entries of a ray (scaled to largest entry 1) below this are rounding and are set to 0.
constexpr double kRayResolution = 1e-12;

// v scaled to largest entry 1; false when v is zero or holds an entry that is not finite.
bool scaledToUnit(std::vector<double>& v) {
    double size = 0.0;
    for (double e : v) {
        if (!std::isfinite(e)) return false;
        size = std::max(size, std::fabs(e));
    }
    if (!(size > 0.0)) return false;
    for (double& e : v) e /= size;
    return true;
}

bool semidefinite(const ConicProblemData& conic, const std::vector<Block>& blocks, const std::vector<double>& v,
                  const ParameterTable& params) {
    const double least = leastOverBlocks(conic, blocks, v);
    return least >= -params.spxReal(SpxReal::PrimalTolerance).value;
}

}  // namespace

bool isSemidefiniteModel(const ProblemData& problem) {
    return dynamic_cast<const ConicProblemData*>(&problem) && problem.modelType() == ModelType::Semidefinite;
}

double leastRelativeEigenvalue(const ProblemData& problem, const std::vector<double>& v) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
    if (!conic) return 0.0;
    std::vector<Block> blocks;
    if (!matrixBlocks(*conic, blocks) || v.size() < size_t(problem.numColumns()))
        return std::numeric_limits<double>::quiet_NaN();
    return leastOverBlocks(*conic, blocks, v);
}

std::optional<std::vector<double>> certifiedSemidefiniteMultipliers(const ProblemData& problem,
                                                                    const std::vector<double>& y,
                                                                    const ParameterTable& params) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
    std::vector<Block> blocks;
    if (!conic || y.size() != size_t(problem.numRows()) || !matrixBlocks(*conic, blocks)) return std::nullopt;
    // The linear columns' measure with each matrix entry held at 0: the entries' part of the
    // rows' combination is ⟨W, X⟩, at most 0 on every X ⪰ 0 when -W ⪰ 0.
    std::unique_ptr<ProblemData> held = problem.clone();
    for (const Block& block : blocks)
        for (int32_t j : block.columns) {
            if (!problem.isFree(j)) return std::nullopt;
            held->lower()[j] = held->upper()[j] = 0.0;
        }
    for (const double sign : {1.0, -1.0}) {
        std::vector<double> signed_(y);
        for (double& e : signed_) e *= sign;
        std::optional<std::vector<double>> shown = certifiedMultipliers(*held, signed_, params);
        if (!shown) continue;
        std::vector<double> w = transposedProduct(problem, *shown);
        for (double& e : w) e = -e;
        if (semidefinite(*conic, blocks, w, params)) return shown;
    }
    return std::nullopt;
}

std::optional<std::vector<double>> certifiedSemidefiniteRay(const ProblemData& problem, const std::vector<double>& dIn,
                                                            const ParameterTable& params) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
    std::vector<Block> blocks;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (!conic || dIn.size() != size_t(n) || !matrixBlocks(*conic, blocks)) return std::nullopt;
    std::vector<double> d(dIn);
    if (!scaledToUnit(d)) return std::nullopt;
    // The bounds are kept exactly, but for rounding.
    for (int32_t j = 0; j < n; ++j) {
        double& e = d[size_t(j)];
        if (std::fabs(e) < kRayResolution) e = 0.0;
        if ((e < 0.0 && problem.hasFiniteLower(j)) || (e > 0.0 && problem.hasFiniteUpper(j))) return std::nullopt;
    }
    if (!scaledToUnit(d)) return std::nullopt;
    // A semidefinite solver's ray meets A d = 0 to its tolerance, not to the rounding of the
    // sums: each row's finite sides are held to the primal tolerance relative to 1 + its
    // largest term.
    const double p = params.spxReal(SpxReal::PrimalTolerance).value;
    std::vector<double> largest;
    const std::vector<double> activity = product(problem, d, &largest);
    for (int32_t i = 0; i < m; ++i) {
        const double value = activity[size_t(i)], allowed = p * (1.0 + largest[size_t(i)]);
        if (std::isnan(value) || (problem.hasFiniteLower(n + i) && -value > allowed) ||
            (problem.hasFiniteUpper(n + i) && value > allowed))
            return std::nullopt;
    }
    const RayMeasure measure = measureRay(problem, d);
    const double dual = params.spxReal(SpxReal::DualTolerance).value;
    if (!(measure.slope < -dual && measure.unitSlope < -dual) || !semidefinite(*conic, blocks, d, params))
        return std::nullopt;
    return d;
}

}  // namespace Tarvo

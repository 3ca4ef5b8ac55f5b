// The elastic filter of the IIS search: every candidate may be violated at a price through an
// elastic column; violated members are made hard until the hard ones alone are infeasible.
#include <cfloat>
#include <iostream>
#include <locale>
#include <sstream>

#include "solver/IisFilters.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kFiniteLimit = 1e100;
constexpr double kTotalElasticCost = 10000.0;

// A new row that holds a bounded column (coefficient 1) and elastic columns of its own.
struct ElasticBoundRow {
    int32_t column;
    double lower, upper;
    std::vector<double> elastics;  // coefficients of its elastic columns
};

// An elastic column in a row of the sub-problem.
struct ElasticRowColumn {
    int32_t row;
    double coefficient;
};

// The elastic program of sub-problem S: S's columns, then the elastic columns of S's rows,
// then those of the new rows; S's rows, then the new rows. Elastic columns lie in [0, +inf)
// and cost (q + 1) * 10000 / K by position q. Only the matrix is built with care: S's entries
// are copied and each bounded column gets its entries in the new rows after its own.
std::unique_ptr<ProblemData> buildElasticProgram(const ProblemData& s, const std::vector<ElasticRowColumn>& rowElastics,
                                                 const std::vector<ElasticBoundRow>& boundRows) {
    const int32_t n = s.numColumns(), m = s.numRows(), d = int32_t(boundRows.size());
    int64_t elastic = int64_t(rowElastics.size()), nonzeros = int64_t(s.numNonzeros()) + int64_t(rowElastics.size());
    for (const ElasticBoundRow& row : boundRows) {
        elastic += int64_t(row.elastics.size());
        nonzeros += 1 + int64_t(row.elastics.size());
    }
    if (int64_t(n) + elastic > INT32_MAX || int64_t(m) + d > INT32_MAX || nonzeros > INT32_MAX)
        throw ErrorException();
    const int32_t columns = n + int32_t(elastic), rows = m + d;
    auto e = std::make_unique<ProblemData>(columns, rows, int32_t(nonzeros), s.objectiveConstant);

    // Entries of the bounded columns in the new rows, column by column in row order.
    std::vector<int32_t> extraCount(size_t(n) + 1, 0);
    for (const ElasticBoundRow& row : boundRows) ++extraCount[size_t(row.column) + 1];
    for (int32_t j = 0; j < n; ++j) extraCount[size_t(j) + 1] += extraCount[size_t(j)];
    std::vector<int32_t> extraRows(boundRows.size());
    {
        std::vector<int32_t> next(extraCount.begin(), extraCount.end() - 1);
        for (int32_t t = 0; t < d; ++t) extraRows[size_t(next[size_t(boundRows[size_t(t)].column)]++)] = m + t;
    }

    double* values = e->editMatrixValues();
    int32_t* rowIndex = e->editRowIndices();
    int32_t* starts = e->editColumnStarts();
    int32_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
        starts[j] = at;
        for (int32_t k = s.columnStarts()[j]; k < s.columnStarts()[j + 1]; ++k, ++at) {
            values[at] = s.values()[k];
            rowIndex[at] = s.rowIndices()[k];
        }
        for (int32_t k = extraCount[size_t(j)]; k < extraCount[size_t(j) + 1]; ++k, ++at) {
            values[at] = 1.0;
            rowIndex[at] = extraRows[size_t(k)];
        }
    }
    int32_t column = n;
    auto addElastic = [&](int32_t row, double coefficient) {
        starts[column++] = at;
        values[at] = coefficient;
        rowIndex[at++] = row;
    };
    for (const ElasticRowColumn& elasticColumn : rowElastics) addElastic(elasticColumn.row, elasticColumn.coefficient);
    for (int32_t t = 0; t < d; ++t)
        for (double coefficient : boundRows[size_t(t)].elastics) addElastic(m + t, coefficient);
    starts[columns] = at;

    std::copy(s.lower(), s.lower() + n, e->lower());
    std::copy(s.upper(), s.upper() + n, e->upper());
    const double cost = kTotalElasticCost / double(elastic);
    for (int32_t q = 0; q < int32_t(elastic); ++q) {
        e->lower()[n + q] = 0.0;
        e->upper()[n + q] = DBL_MAX;
        e->objective()[n + q] = double(q + 1) * cost;
    }
    std::copy(s.lower() + n, s.lower() + n + m, e->lower() + columns);
    std::copy(s.upper() + n, s.upper() + n + m, e->upper() + columns);
    for (int32_t t = 0; t < d; ++t) {
        e->lower()[columns + m + t] = boundRows[size_t(t)].lower;
        e->upper()[columns + m + t] = boundRows[size_t(t)].upper;
    }
    return e;
}

// The elastic columns of the program (from column `first`) whose value exceeds the threshold.
std::vector<int32_t> violatedElastics(const ModelResult& result, int32_t first, int32_t count, double threshold) {
    std::vector<int32_t> violated;
    for (int32_t q = 0; q < count; ++q)
        if (result.primal[size_t(first + q)] > threshold) violated.push_back(q);
    return violated;
}

// Makes elastic column q of the program hard: fixed at 0 and free of cost.
void makeHard(ProblemData& program, int32_t column) {
    program.lower()[column] = 0.0;
    program.upper()[column] = 0.0;
    program.objective()[column] = 0.0;
}

// Sets what the re-solves of the elastic program use: a large phase-one penalty and no
// scaling (range-checked).
void configureResolves(ParameterTable& params) {
    params.setSpxReal(SpxReal::Penalty, 1e15);
    params.setGeneralInt(GenInt::PreScaling, 0);
    params.setGeneralInt(GenInt::PostScaling, 0);
}

bool finiteLower(double value) { return !(value < -kFiniteLimit); }
bool finiteUpper(double value) { return !(value > kFiniteLimit); }

}  // namespace

void logElasticStatusError(SolverLogger& logger, int32_t status) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "Error: Elastic LP solved with an nonoptimal status (" << status << ").";
    logger.writeLine(line.str());
}

IisCandidateSet ElasticFilter::run(RunContext& ctx, IisCandidateSet candidates, int mode) {
    reset();
    const double tolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    const int32_t m = ctx.currentProblem().numRows();
    auto failed = [&]() -> IisCandidateSet {
        resultConstraints.clear();
        resultBounds.clear();
        ctx.logger->setMuted(false);
        return {};
    };
    try {
        std::unique_ptr<ProblemData> s = buildCandidateSubproblem(ctx, candidates);
        beginRun(ctx, candidates);
        const int32_t n = s->numColumns();
        const std::vector<int32_t> positions = rowPositions(ctx, candidates.constraints);

        // Elastic columns and the candidate entry each stands for.
        std::vector<ElasticRowColumn> rowElastics;
        std::vector<ElasticBoundRow> boundRows;
        std::vector<IisEntry> owners;
        for (size_t q = 0; q < candidates.constraints.size(); ++q) {
            const int32_t k = candidates.constraints[q].index, at = n + positions[q];
            if (k < m ? !finiteLower(s->lower()[at]) : !finiteUpper(s->upper()[at])) continue;
            rowElastics.push_back({positions[q], k < m ? 1.0 : -1.0});
            owners.push_back({k, 1});
        }
        const int32_t constraintElastics = int32_t(owners.size());
        for (const IisEntry& entry : candidates.bounds) {
            const int32_t k = entry.index, j = k % n;
            if (k < n ? !finiteLower(s->lower()[j]) : !finiteUpper(s->upper()[j])) continue;
            if (k < n) boundRows.push_back({j, s->lower()[j], DBL_MAX, {1.0}});
            else boundRows.push_back({j, -DBL_MAX, s->upper()[j], {-1.0}});
            owners.push_back({k, 1});
        }
        std::unique_ptr<ProblemData> program = buildElasticProgram(*s, rowElastics, boundRows);
        for (const IisEntry& entry : candidates.bounds) {
            program->lower()[entry.index % n] = -DBL_MAX;
            program->upper()[entry.index % n] = DBL_MAX;
        }
        s.reset();

        IisSubRun sub(ctx, std::move(program));
        ProblemData& e = sub.problem();
        solveIisSubproblem(sub, mode, 1);
        const int32_t status = sub.result() ? sub.result()->status : ModelStatus::Unknown;
        if (status != ModelStatus::Optimal) {
            logElasticStatusError(*ctx.logger, status);
            return failed();
        }
        configureResolves(sub.params());

        const int32_t count = int32_t(owners.size());
        std::vector<uint8_t> hard(owners.size(), 0);
        std::vector<int32_t> violated = violatedElastics(*sub.result(), n, count, tolerance);
        while (!violated.empty()) {
            bool hardened = false;
            for (int32_t q : violated) {
                if (hard[size_t(q)]) continue;
                hard[size_t(q)] = 1;
                hardened = true;
                (q < constraintElastics ? resultConstraints : resultBounds).push_back(owners[size_t(q)]);
                makeHard(e, n + q);
            }
            // Only already-hard columns above the tolerance: nothing would change.
            if (!hardened) break;
            solveIisSubproblem(sub, mode, 2);
            if (sub.outcome() != IisOutcome::Feasible) break;
            violated = violatedElastics(*sub.result(), n, count, tolerance);
        }
    } catch (...) {
        IisCandidateSet none = failed();
        rethrowIfSearchEnds();
        return none;
    }
    endRun(ctx, candidates);
    return {resultConstraints, resultBounds};
}

IisIndexLists ElasticFilter::runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) {
    reset();
    const double tolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    std::unique_ptr<ProblemData> s = buildIndexSubproblem(ctx, rows, columns);
    beginIndexRun(ctx, rows, columns);
    const int32_t n = s->numColumns(), subRows = s->numRows();

    // Owners: a sub-problem row (kind 0) or a column (kind 1).
    struct Owner {
        int kind;
        int32_t index;
    };
    std::vector<ElasticRowColumn> rowElastics;
    std::vector<ElasticBoundRow> boundRows;
    std::vector<Owner> owners;
    for (int32_t i = 0; i < subRows; ++i) {
        if (finiteLower(s->lower()[n + i])) {
            rowElastics.push_back({i, 1.0});
            owners.push_back({0, i});
        }
        if (finiteUpper(s->upper()[n + i])) {
            rowElastics.push_back({i, -1.0});
            owners.push_back({0, i});
        }
    }
    std::vector<int32_t> listed = columns;
    if (listed.empty())
        for (int32_t j = 0; j < n; ++j) listed.push_back(j);
    for (int32_t j : listed) {
        const double lower = s->lower()[j], upper = s->upper()[j];
        if (finiteLower(lower) && finiteUpper(upper) && lower == upper) {
            boundRows.push_back({j, lower, upper, {1.0, -1.0}});
            owners.push_back({1, j});
            owners.push_back({1, j});
            continue;
        }
        if (finiteLower(lower)) {
            boundRows.push_back({j, lower, DBL_MAX, {1.0}});
            owners.push_back({1, j});
        }
        if (finiteUpper(upper)) {
            boundRows.push_back({j, -DBL_MAX, upper, {-1.0}});
            owners.push_back({1, j});
        }
    }
    std::unique_ptr<ProblemData> program = buildElasticProgram(*s, rowElastics, boundRows);
    for (int32_t j = 0; j < n; ++j) {
        program->lower()[j] = -DBL_MAX;
        program->upper()[j] = DBL_MAX;
    }
    s.reset();

    IisSubRun sub(ctx, std::move(program));
    ProblemData& e = sub.problem();
    solveIisSubproblem(sub, 1, 1);
    const int32_t status = sub.result() ? sub.result()->status : ModelStatus::Unknown;
    if (status != ModelStatus::Optimal) {
        logElasticStatusError(*ctx.logger, status);
        throw ErrorException();
    }
    configureResolves(sub.params());

    const int32_t count = int32_t(owners.size());
    std::vector<uint8_t> rowTaken(size_t(subRows), 0), columnTaken(size_t(n), 0);
    std::vector<int32_t> violated = violatedElastics(*sub.result(), n, count, 1e-9);
    while (!violated.empty()) {
        bool hardened = false;
        for (int32_t q : violated) {
            if (e.upper()[n + q] == 0.0) continue;
            hardened = true;
            makeHard(e, n + q);
            const Owner& owner = owners[size_t(q)];
            std::vector<uint8_t>& taken = owner.kind == 0 ? rowTaken : columnTaken;
            if (taken[size_t(owner.index)]) continue;
            taken[size_t(owner.index)] = 1;
            (owner.kind == 0 ? resultRows : resultColumns).push_back(owner.index);
        }
        if (!hardened) break;
        solveIisSubproblem(sub, 0, 2);
        const IisOutcome outcome = sub.outcome();
        if (outcome == IisOutcome::Infeasible) std::cout << "Infeasiblity detected! " << std::endl;
        if (outcome != IisOutcome::Feasible) break;
        violated = violatedElastics(*sub.result(), n, count, tolerance);
    }
    for (int32_t& row : resultRows) row = rowMap[size_t(row)];
    endIndexRun(ctx, rows, columns);
    return {resultRows, resultColumns};
}

}  // namespace Tarvo

#pragma once
// Penalty crash start: an approximately feasible, approximately optimal point of a linear
// program with estimates of its duals, found before any pivoting by the method of
// multipliers with cyclic coordinate descent. Two forms share the base: the column form
// works on the primal (one coordinate per column), the row form on the dual (one coordinate
// per row). The crash never polls stop flags, writes no log lines and throws nothing of its
// own; it runs a bounded number of passes and writes its point into a result.
#include <cfloat>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "model/ProblemData.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class SolverLogger;

// Kernels of both forms (unrolled by four).
namespace crash {
double denseDot(int n, const double* p, const double* q);
// max_k |p_k - q_k|, 0 for n = 0.
double maxAbsDifference(int n, const double* p, const double* q);
double sparseDot(int len, const double* vals, const int32_t* idx, const double* v);
// out_k = alpha p_k + q_k.
void axpyInto(int n, const double* p, const double* q, double alpha, double* out);
// q_k += alpha p_k.
void axpy(int n, const double* p, double* q, double alpha);
// v[idx_k] += alpha vals_k.
void sparseAxpy(int len, const double* vals, const int32_t* idx, double* v, double alpha);
}  // namespace crash

// A bound beyond the problem data's infinity is infinite for the crash.
inline bool crashInfinite(double bound) { return bound < -kProblemInfinity || bound > kProblemInfinity; }

class PenaltyCrash {
public:
    // Copies m, n and nnz from the problem and allocates the shared arrays.
    explicit PenaltyCrash(const ProblemData& problem);
    PenaltyCrash(const PenaltyCrash&) = delete;
    PenaltyCrash& operator=(const PenaltyCrash&) = delete;
    virtual ~PenaltyCrash();

    // Overwrites the result's primal array (column values, row activities) and dual array
    // (reduced costs, row duals); status, basis and counters stay. Both outputs receive the
    // final infeasibility sums. With n or m 0 nothing is written, outputs included.
    virtual void run(ModelResult& result, double& primalOut, double& dualOut) = 0;
    // Reads the settings from the snapshot; the logger is kept, never written to.
    virtual void setParameters(const ParameterTable& params, const SolverLogger* log) = 0;

    virtual void buildCanonicalForm(const ProblemData& problem) = 0;
    virtual void writeSolution(double* x, double* y, double* s, double* d) = 0;
    virtual void initialize(double* x, double* s, double* y, double* d) = 0;
    virtual void perturb() = 0;
    virtual double estimatePenalty() = 0;
    virtual bool shouldStop(int pass) = 0;
    virtual void updateMultipliers(double* y, const double* r, double mu) = 0;
    virtual void projectSlacks(double* s, double mu) = 0;
    virtual void updateAndMeasure(double* x, double* s, double* y, double* d, double mu, bool refresh) = 0;
    virtual void sweep(int maxSweeps, double* x, double* s, double mu, double& averageChange) = 0;
    virtual void gatherProducts(const double* v, double* out, int first, int last) const = 0;
    virtual void scatterProducts(const double* x, double* out) const = 0;

    double* rowCost() { return cost.data() + numCols; }
    double* rowUpper() { return upper.data() + numCols; }
    const double* rowUpper() const { return upper.data() + numCols; }

    // ---- State (public so that callers and tests can read and prepare it) ----
    int32_t numRows;
    int32_t numCols;
    int32_t numNonzeros;
    double primalInfeasibility = 0.0;
    double dualInfeasibility = 0.0;
    std::vector<double> cost;      // n + m + 1: working costs, then the row costs
    std::vector<double> upper;     // n + m + 1: canonical upper bounds, then the row upper bounds
    std::vector<double> values;    // canonical matrix
    std::vector<double> activeValues;
    std::vector<int32_t> indices;
    std::vector<int32_t> activeIndices;
    std::vector<double> shift;     // n + m + 1: column shifts, then the row offsets
    std::vector<double> activity;  // canonical row activities
    std::vector<double> colAbsSum;
    int32_t maxPasses = 90;
    int32_t lateSweeps = 50;
    int32_t earlySweeps = 25;
    double penaltyScale = 5.0;
    double penaltyFactor = 0.2;
    int32_t earlyPassLimit = 30;
    int32_t refreshPeriod = 10;
    int32_t projectionPeriod = 2;
    int32_t perturbExponent = 0;
    int32_t unrestrictedCount = 0;
    int32_t twoSidedCount = 0;
    int32_t signedCount = 0;
    int32_t unrestrictedNonzeros = 0;
    int32_t twoSidedNonzeros = 0;
    int32_t signedNonzeros = 0;
    double maxNormSq = DBL_MIN;
    double minNormSq = DBL_MAX;
    const SolverLogger* logger = nullptr;
    int32_t strategy = 2;
    bool signFix = true;
    double referenceInfeasibility = DBL_MAX;
    double costNorm = 0.0;
    double normGeoMean = 0.0;
    double boundNorm = 0.0;
    double primalTolerance = 1e-6;
    double dualTolerance = 1e-6;
    double multiplierStep = 0.0;
    double stopPrimalRatio = 1000.0;
    double stopDualRatio = 1000.0;

    // Fill of the two parts of the active set and their sum.
    int32_t activeTwoSidedCount = 0;
    int32_t activeSignedCount = 0;
    int32_t activeTotal = 0;

protected:
    // A uniform draw in [0, 1] from the form's generator.
    double draw() { return double(generator()) / 4294967295.0; }

    // The active set's compact copies: the signed part takes positions from 0 and entries
    // from 0, the two-sided part positions from signedCount and entries from signedNonzeros.
    struct ActiveSlot {
        int position;
        int entry;
    };
    void clearActive();
    // The next position of a part, with the coordinate's entries copied from `sourceStart`.
    ActiveSlot claimActive(bool signedPart, int sourceStart, int length);
    template <typename F>
    void forEachActive(F&& f) const {
        for (int pos = 0; pos < activeSignedCount; ++pos) f(pos);
        for (int pos = signedCount; pos < signedCount + activeTwoSidedCount; ++pos) f(pos);
    }

    std::mt19937 generator{0u};

private:
    int32_t signedEntryFill_ = 0;
    int32_t twoSidedEntryFill_ = 0;
};

// The primal form: columns are the coordinates, rows are slack targets.
class ColumnPenaltyCrash : public PenaltyCrash {
public:
    explicit ColumnPenaltyCrash(const ProblemData& problem);
    ~ColumnPenaltyCrash() override;

    void run(ModelResult& result, double& primalOut, double& dualOut) override;
    void setParameters(const ParameterTable& params, const SolverLogger* log) override;

    void buildCanonicalForm(const ProblemData& problem) override;
    void writeSolution(double* x, double* y, double* s, double* d) override;
    void initialize(double* x, double* s, double* y, double* d) override;
    void perturb() override;
    // The first penalty weight from the slack targets nearest to 0.
    double estimatePenalty() override;
    bool shouldStop(int pass) override;
    void updateMultipliers(double* y, const double* r, double mu) override;
    void projectSlacks(double* s, double mu) override;
    void updateAndMeasure(double* x, double* s, double* y, double* d, double mu, bool refresh) override;
    void sweep(int maxSweeps, double* x, double* s, double mu, double& averageChange) override;
    void gatherProducts(const double* v, double* out, int first, int last) const override;
    void scatterProducts(const double* x, double* out) const override;

    double computeNorms();
    double estimateInitialPenalty(const double* s);
    // 10^(sum w log10 v / sum w) over the pairs with v > 1e-6; 0 when the weights are tiny.
    static double weightedLogAverage(std::initializer_list<std::pair<double, double>> pairs);
    void buildActiveSet(const double* x, double mu, int mode, double tol, double drift);
    void appendActive(int k, const double* x);
    void sweepActive(int maxSweeps, double* x, double* s, double mu, double& averageChange, int firstSigned,
                     int firstTwoSided);
    void gatherActiveProducts(double mu);

    std::vector<double> gradient;
    std::vector<double> inactiveScore;
    std::vector<int32_t> problemIndex;
    std::vector<int32_t> flipped;
    std::vector<int32_t> activeOriginal;
    std::vector<uint8_t> activeFlag;
    std::vector<double> rowLower;
    std::vector<double> colNormSq;
    std::vector<double> activeNormSq;
    std::vector<int32_t> colLength;
    std::vector<int32_t> activeLength;
    std::vector<int32_t> colStart;
    std::vector<int32_t> activeStart;
    std::vector<double> activeX;
    std::vector<double> activeCost;
    std::vector<double> savedCost;
    std::vector<double> activeUpper;
    std::vector<double> savedResidual;
    std::vector<double> residual;
    double weights[7] = {1, 1, 1, 1, 1, 4, 0};

private:
    bool ready() const { return numCols > 0 && numRows > 0; }
    // Copies the active values back into x' for every member.
    void copyActiveBack(double* x) const;
    double measureDual(const double* x, const double* y, const double* d) const;
};

// The dual form: row duals are the coordinates, reduced costs are kept in the sign ranges
// that the column bounds dictate.
class RowPenaltyCrash : public PenaltyCrash {
public:
    explicit RowPenaltyCrash(const ProblemData& problem);
    ~RowPenaltyCrash() override;

    void run(ModelResult& result, double& primalOut, double& dualOut) override;
    void setParameters(const ParameterTable& params, const SolverLogger* log) override;

    void buildCanonicalForm(const ProblemData& problem) override;
    // Writes row duals and activities in the problem's order and the column values.
    void writeSolution(double* x, double* y, double* s, double* d) override;
    // d <- c, r <- c, x <- 0, t <- 0, y <- 0, activity <- 0.
    void initialize(double* x, double* t, double* y, double* d) override;
    void perturb() override;
    double estimatePenalty() override;
    // Not used by this form's run, which always makes every pass.
    bool shouldStop(int pass) override;
    void updateMultipliers(double* x, const double* r, double mu) override;
    void projectSlacks(double* t, double mu) override;
    void updateAndMeasure(double* x, double* t, double* y, double* d, double mu, bool refresh) override;
    void sweep(int maxSweeps, double* y, double* t, double mu, double& averageChange) override;
    void gatherProducts(const double* v, double* out, int first, int last) const override;
    void scatterProducts(const double* y, double* out) const override;

    void computeNorms();
    void buildActiveSet(const double* y, double mu, int mode);
    void appendActive(int i, const double* y);
    void sweepActive(int maxSweeps, double* y, double* t, double mu, double& averageChange);
    void gatherActiveProducts(double mu);

    std::vector<double> gradient;
    std::vector<double> savedRowLower;
    std::vector<double> savedRowUpper;
    std::vector<int32_t> problemRow;
    std::vector<int32_t> flipped;
    std::vector<int32_t> activeOriginal;
    std::vector<double> lower;  // n + m + 1: shifted column lower bounds, then canonical row lower bounds
    std::vector<double> rowNormSq;
    std::vector<double> activeNormSq;
    std::vector<int32_t> rowLength;
    std::vector<int32_t> activeLength;
    std::vector<int32_t> rowStart;
    std::vector<int32_t> activeStart;
    std::vector<double> activeCost;
    std::vector<double> activeY;
    std::vector<double> activeLower;
    std::vector<double> activeUpper;
    std::vector<double> residual;
    // Rows with both bounds infinite take no part; their entries are kept only to write
    // their activities.
    std::vector<int32_t> freeRows;
    std::vector<int32_t> freeRowStart;
    std::vector<int32_t> freeRowIndex;
    std::vector<double> freeRowValues;

    double* canonicalRowLower() { return lower.data() + numCols; }
    int32_t canonicalRows() const { return unrestrictedCount + signedCount + twoSidedCount; }

private:
    bool ready() const { return numCols > 0 && numRows > 0; }
    // One step on a canonical or active row; returns the step taken (0 when below tol).
    double rowStep(int group, double g, double mu, double normSq, double rowCostValue, double lo, double up,
                   double y) const;
    std::vector<double> slackWork_;  // t during a run
};

}  // namespace Tarvo

#pragma once
// Parameters of the numeric factorisation that are not part of MatrixCommon: the diagonal
// shift (beta) regularisation, the retry limits and copies of the twelve FACTOR options.
// Several fields are working state that the factorisation updates and that carries over to
// the next factorisation with the same record (betaScale, betaCoefficient, betaOffset); the
// owner resets it by assigning a freshly constructed record.
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

struct FactorParameter {
    double betaScale = 1.0;              // multiplier of computeInitialBeta (the multiplier search)
    double inv_growth_factor;            // option; carried
    double mu;                           // option: growth rate of the shift
    double nu;                           // option; carried
    double epsilon;                      // option: additive term of the betaOffset raises
    double betaCoefficient = 0;          // current coefficient k of the attempt loop
    double betaOffset;                   // option init_detect_beta: additive term of the shift
    bool betaRaised = false;             // set when the block factorisation raises betaOffset
    int32_t max_quasi_col;               // option; carried
    int32_t max_definite_col;            // option; carried
    bool split_super;                    // option; carried
    double quasi_split_bar;              // option; carried
    double quasi_extern_chol;            // option: when the LAPACK Cholesky may be tried
    double padding_diag_value;           // option: replaces each rejected pivot
    bool save_matrix;                    // option; carried
    double betaStart = 0;                // start of betaCoefficient in each attempt loop
    double betaIncreaseAddend = 1e-8;    // added when betaCoefficient is raised
    double betaCap = 1e14;               // the attempt loop stops when betaCoefficient reaches it
    int32_t maxAttempts = 21;            // kernel runs per attempt loop
    double preEliminateProbability = 0.8;
    int32_t searchMode = 0;              // 0 attempt loop, 1 multiplier search
    bool detecting = false;
    bool fallbackAfterLapack = true;
    bool stopAtFirstTrouble = false;
    bool keepEarlyShift = false;

    // Defaults, with the current values of the FACTOR options.
    FactorParameter();

    // The initial shift for a matrix whose absolute diagonal lies in range = {lo, hi}:
    // g ((d / e) (betaCoefficient + 1) + betaOffset) betaScale with d = 0.01 min(1e-4 hi, lo),
    // e = sqrt(lo / hi) min(hi / lo, 1e9) (1 when lo or hi is 0) and
    // g = log10(max(L's xsize, 10)).
    double computeInitialBeta(const double range[2], const Factor& L) const;

    // Multiplies betaCoefficient and betaOffset by x.
    void scaleBeta(double x);
};

}  // namespace Tarvo::quarn

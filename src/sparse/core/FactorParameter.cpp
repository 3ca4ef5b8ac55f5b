#include "sparse/core/FactorParameter.h"

#include <algorithm>
#include <cmath>

#include "sparse/core/Options.h"

namespace Tarvo::quarn {

FactorParameter::FactorParameter()
    : inv_growth_factor(factorOptions::invGrowthFactor.value),
      mu(factorOptions::mu.value),
      nu(factorOptions::nu.value),
      epsilon(factorOptions::epsilon.value),
      betaOffset(factorOptions::initDetectBeta.value),
      max_quasi_col(factorOptions::maxQuasiCol.value),
      max_definite_col(factorOptions::maxDefiniteCol.value),
      split_super(factorOptions::splitSuper.value),
      quasi_split_bar(factorOptions::quasiSplitBar.value),
      quasi_extern_chol(factorOptions::quasiExternChol.value),
      padding_diag_value(factorOptions::paddingDiagValue.value),
      save_matrix(factorOptions::saveMatrix.value) {}

double FactorParameter::computeInitialBeta(const double range[2], const Factor& L) const {
    const double lo = range[0], hi = range[1];
    const double d = 0.01 * std::min(1e-4 * hi, lo);
    double e = 1.0;
    if (lo != 0 && hi != 0) e = std::sqrt(lo / hi) * std::min(hi / lo, 1e9);
    const double g = std::log10(std::max(double(L.xsize), 10.0));
    return g * ((d / e) * (betaCoefficient + 1) + betaOffset) * betaScale;
}

void FactorParameter::scaleBeta(double x) {
    betaCoefficient *= x;
    betaOffset *= x;
}

}  // namespace Tarvo::quarn

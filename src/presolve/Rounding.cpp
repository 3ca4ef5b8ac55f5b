#include "presolve/Rounding.h"

#include <cmath>

namespace Tarvo {

double ceilToDigits(double x, int digits) {
    const double p = std::pow(10.0, double(digits));
    return std::ceil(x * p) / p;
}

}  // namespace Tarvo

#pragma once
// Decimal rounding shared by the presolvers and the conic reductions.

namespace Tarvo {

// ceil(x * 10^digits) / 10^digits: rounds towards plus infinity on a grid of 10^-digits.
double ceilToDigits(double x, int digits);

}  // namespace Tarvo

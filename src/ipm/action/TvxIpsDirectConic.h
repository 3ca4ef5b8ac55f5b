#pragma once
// The conic branches of the directions: the second-order products of a direction in scaled
// cone form, and the dual parts of the Newton and Mehrotra directions on the cone members
// (through the Nesterov-Todd scaled point lambda of the iterate). Ordinary columns follow the
// linear formulas: dz = q/x - z - (z/x) dx.
#include <cstdint>

namespace Tarvo {

class TvxIpsDirect;
class TvxIpsIterate;
struct TvxIpsContext;

// The direction's products over the current iterate: product = dx dz and scaledProduct =
// dx dz / x on the ordinary and bound entries; on the cones scaledProduct = T(lambda \ (W dx
// ∘ W⁻¹ dz)) with the Jordan product ∘ in standard-cone coordinates and T the scaling back.
// 0 or a code (TvxFatalError for pool and scaling failures); *status 10002, or the status of
// a cone information that did not compute.
int conicDirectionProducts(TvxIpsContext* ctx, const TvxIpsDirect* direction, double* product, double* scaledProduct,
                           int32_t* status);
// dz over the n columns of the direction: T(q lambda⁻¹) - T(b) - W² dx, with b the scaled
// dual point (z on the ordinary columns) when affine is set and 0 otherwise, less
// second[j] when second is given (the predictor's scaled products). 0 or a code; *status
// as above.
int conicDualCompletion(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, double q, bool affine,
                        const double* second, int32_t* status);

}  // namespace Tarvo

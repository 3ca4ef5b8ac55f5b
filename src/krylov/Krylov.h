#pragma once
// Krylov solvers of the library: GMRES and LSMR by reverse communication, MINRES-QLP with
// operator callbacks.
#include "krylov/Gmres.h"
#include "krylov/Lsmr.h"
#include "krylov/MinresQlp.h"

namespace Tarvo {

// Offers LSMR and MINRES-QLP to Kolm's iterative-solver entries (done when the shared
// library loads; programs on the static archive call it themselves).
void registerKrylovSolvers();

}  // namespace Tarvo

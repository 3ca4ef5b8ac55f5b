// LP output of problem data (the MPS output is in ProblemDataMps.cpp).
// The LP objective constant is ProblemData::lpObjectiveConstant() (LP files carry the
// negated constant).
#include "core/Exceptions.h"
#include "model/ProblemData.h"

namespace Tarvo {

void ProblemData::writeLp(const std::string&) const { throw NotImplementedException(); }

}  // namespace Tarvo

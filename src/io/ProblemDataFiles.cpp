// File output of problem data. Each class writes itself through the MPS and LP writers.
// The LP objective constant is ProblemData::lpObjectiveConstant() (LP files carry the
// negated constant).
#include "core/Exceptions.h"
#include "model/ProblemData.h"

namespace Tarvo {

void ProblemData::writeMps(const std::string&) const { throw NotImplementedException(); }
void QpProblemData::writeMps(const std::string&) const { throw NotImplementedException(); }
void QcpProblemData::writeMps(const std::string&) const { throw NotImplementedException(); }
void ConicProblemData::writeMps(const std::string&) const { throw NotImplementedException(); }
void MilpProblemData::writeMps(const std::string&) const { throw NotImplementedException(); }

void ProblemData::writeLp(const std::string&) const { throw NotImplementedException(); }

}  // namespace Tarvo

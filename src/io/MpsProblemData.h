#pragma once
#include <memory>
#include <string>

namespace Tarvo {

class ProblemData;
class SolverLogger;

// Reads an MPS file straight into problem data of the class the file describes: linear,
// mixed-integer, conic, quadratic or quadratically constrained. Raises FileReadException when
// the file cannot be opened and FormatException when it cannot be read or combines parts that
// no class holds (integer columns, indicators or SOS sets with a quadratic objective, quadratic
// constraints or cones; a quadratic objective with quadratic constraints or cones; quadratic
// constraints with cones). Skipped faulty lines are reported as one warning line on the
// logger (the default channel when none is given).
std::unique_ptr<ProblemData> readMpsProblemData(const std::string& fileName,
                                                SolverLogger* logger = nullptr);

}  // namespace Tarvo

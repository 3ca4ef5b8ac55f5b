#pragma once
#include <memory>
#include <string>

namespace Tarvo {

class LpFileModel;
class ProblemData;
class SolverLogger;

// Problem data from a filled LP file model: mixed-integer when a column has a type, linear
// otherwise; the first objective in minimisation form, the LP constant K as -K for a
// minimising and K for a maximising file (the model's constant is -K either way), the names.
std::unique_ptr<ProblemData> lpProblemData(LpFileModel& model);

// Reads an LP file (readLp) into problem data. FileReadException when the file cannot be
// opened, FormatException when it cannot be read. What the read left out or changed (an SOS
// section, row names replaced by default names) is told in warning lines on the logger (the
// default channel when none is given).
std::unique_ptr<ProblemData> readLpProblemData(const std::string& fileName, SolverLogger* logger = nullptr);

}  // namespace Tarvo

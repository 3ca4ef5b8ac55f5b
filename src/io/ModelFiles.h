#pragma once
// Choosing the reader or writer of a model file by its name.
#include <cstddef>
#include <string>

namespace Tarvo {

// The file part of a name (after the last "/" or "\"), lower-cased. The readers and writers
// are chosen by the suffixes it holds, so that a directory such as "run.lp.d" plays no part.
std::string modelFilePart(const char* fileName);

// " %+.14E\n" of the value into `out` (at least 64 characters), as the solution files write
// their values, without the cost of a formatted print; returns the length.
size_t formatSignedExponent(double value, char* out);

// The parts of a model that the LP form cannot hold, named for a message ("" when none).
std::string lpLostParts(bool quadraticObjective, bool quadraticConstraints, bool cones, bool matrixVariables,
                        bool indicators, bool sosSets);

// Raises FileWriteException: a `format` file ("LP", "MPS") cannot hold `parts` of the model,
// and writing it without them would give another model. Nothing is written.
[[noreturn]] void refuseModelFile(const char* format, const std::string& parts);

}  // namespace Tarvo

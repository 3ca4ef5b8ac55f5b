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

}  // namespace Tarvo

#pragma once
// Choosing the reader or writer of a model file by its name.
#include <string>

namespace Tarvo {

// The file part of a name (after the last "/" or "\"), lower-cased. The readers and writers
// are chosen by the suffixes it holds, so that a directory such as "run.lp.d" plays no part.
std::string modelFilePart(const char* fileName);

}  // namespace Tarvo

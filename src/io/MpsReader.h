#pragma once
#include <cstdint>
#include <string>

namespace Tarvo {

class MpsFileModel;

// Reads an MPS file (fixed or free form, decimal or IEEE numbers; plain, gzip or bzip2; "-" and
// "stdin" read the standard input) into the file model. Returns the number of faulty lines that
// were skipped. Raises FileReadException when the file cannot be found or opened and
// FormatException, with the model's error log as message, when the read fails.
int32_t readMps(MpsFileModel& model, const std::string& fileName);

}  // namespace Tarvo

#pragma once
// Checks the model-file readers share: why a file cannot be read, and bounds that leave a
// column or row without any value.
#include <cstdint>
#include <string>
#include <vector>

namespace Tarvo {

// Why the named file cannot be read: "No such file or directory", "Is a directory", "Not a
// regular file (a FIFO)", "Permission denied" or another system text; empty when it is a
// regular file that opens. The kind is told without opening the file: a FIFO would wait for a
// writer.
std::string regularFileReason(const std::string& path);

// The same for a model file, whose readers take "stdin" and "-" for the standard input.
std::string unreadableFileReason(const std::string& path);

// "Not a regular file (a FIFO)" and the like for a file of the given st_mode that is neither a
// regular file nor a directory.
std::string notRegularFileReason(unsigned mode);

// "Cannot read file [path]: " + the reason, for the log and the exception of a reader.
std::string unreadableFileMessage(const std::string& path, const std::string& reason);

// Raises FileReadException (-1001) naming the cause when the model file cannot be read.
void requireReadableFile(const std::string& path);

// The message for the first entry whose lower bound is +infinity or whose upper bound is
// -infinity as problem data sees them (beyond 1e100), e.g. "Column [x] has lower bound
// +infinity."; empty when there is none. kind is "Column" or "Row"; names may be shorter
// than the bounds (entries without a name are numbered). index, when given, receives the
// entry's index (-1 when there is none).
std::string describeInfiniteWrongSide(const char* kind, const std::vector<std::string>& names,
                                      const std::vector<double>& lower, const std::vector<double>& upper,
                                      int64_t* index = nullptr);

}  // namespace Tarvo

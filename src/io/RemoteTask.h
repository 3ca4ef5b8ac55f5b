#pragma once
// Remote tasks: a model and its parameters go to a remote solving service as two task files;
// the job's state, summary and solution come back by its identifier. Between the two calls
// the task files stay in a working directory under names that hold the identifier.
#include <string>

namespace Tarvo {

// The display word of a state word of the service: "Submitted", "Canceled", "Solving",
// "Failed", or "Finished" for any other word.
const char* remoteStatusText(const std::string& state);

// Creates every missing directory along the path, outermost first; "/" and "\" both separate.
// False for an empty path or when a directory cannot be created.
bool makeDirectoryPath(const std::string& path);

// Job identifiers go into request queries and file names: 1 to 128 characters out of
// A-Z, a-z, 0-9, "_" and "-".
bool isValidJobId(const std::string& id);

}  // namespace Tarvo

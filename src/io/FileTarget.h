#pragma once
// Output files that appear complete or not at all: the text goes to a temporary file beside the
// target, which is renamed over the target once everything was written.
#include <string>

namespace Tarvo {

class FileTarget {
public:
    // Standard output ("-", "stdout") and existing special files (devices, pipes) are written
    // directly; so is any target beside which no temporary file can be made.
    explicit FileTarget(const std::string& target);
    ~FileTarget();
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    // The name to open for writing.
    const std::string& writeName() const { return temporary_.empty() ? target_ : temporary_; }
    // Puts the written file in place; false when that fails.
    bool commit();

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace Tarvo

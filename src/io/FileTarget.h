#pragma once
// Output files that appear complete or not at all: the text goes to a temporary file beside the
// target, which takes the target's place once everything was written.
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
    // Whether that name is opened for appending rather than truncated: the temporary file was
    // made empty, and opening it without truncation spares the write-back that some file systems
    // (ext4) start when a file truncated to nothing is closed.
    bool appends() const { return !temporary_.empty(); }
    // Puts the written file in place; false when that fails.
    bool commit();

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace Tarvo

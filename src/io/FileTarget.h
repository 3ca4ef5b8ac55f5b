#pragma once
// Output files that appear complete or not at all: the text goes to a temporary file beside the
// target, which takes the target's place once everything was written.
//
// The temporary file is one of a few fixed names (the target's name followed by ".tarvex-0",
// ".tarvex-1", ...), locked by its writer for as long as it exists. A writer that died before
// putting its file in place (killed, for instance) leaves its temporary file unlocked: the next
// write of the same target removes it or takes its name, so such files never pile up.
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/FileStreams.h"

namespace Tarvo {

class FileTarget {
public:
    // Standard output ("-", "stdout") and existing special files (devices, pipes) are written
    // directly; so is any target beside which no temporary file can be made.
    explicit FileTarget(const std::string& target);
    ~FileTarget();
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    // The stream (kind as for openOutputStream) or stdio stream ("w" or "wb") to write the text
    // to. The temporary file is written through a copy of the descriptor it was made with, never
    // opened by its name again: a name swapped for a link meanwhile cannot redirect the text,
    // and the file, made empty, is not truncated (which spares the write-back that some file
    // systems, ext4, start when a file truncated to nothing is closed). A target written
    // directly is opened by its name. FileWriteException, or null, when it cannot be opened.
    std::unique_ptr<OutputFileStream> openStream(int kind) const;
    FILE* openFile(const char* mode) const;
    // The name written to: the temporary file's, or the target's when it is written directly.
    const std::string& writeName() const { return temporary_.empty() ? target_ : temporary_; }
    // Puts the written file in place; false when that fails.
    bool commit();

    // The name of temporary slot k of a target.
    static std::string temporaryName(const std::string& target, int slot);
    // Number of temporary names per target: as many writers of one target can run at once.
    static constexpr int kSlots = 8;

private:
    // Creates (with `mode`, less the process's file-creation mask) and locks temporary slot k;
    // false when the slot is held by a live writer or cannot be made.
    bool claimSlot(int slot, mode_t mode, bool& directoryUsable);
    void release();
    // A new descriptor of the temporary file (-1 when the target is written directly or no
    // descriptor is left).
    int copyDescriptor() const;

    std::string target_;
    std::string temporary_;
    int lock_ = -1;  // the temporary file, held open and locked while it exists
    bool committed_ = false;
};

}  // namespace Tarvo

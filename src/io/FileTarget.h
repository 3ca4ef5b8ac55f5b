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
#include <vector>

#include "core/Exceptions.h"
#include "io/FileStreams.h"

namespace Tarvo {

// True when a failed write names its cause (a refused target) rather than only the failure;
// writers whose own failure line is fixed log the cause as a line of its own.
bool namesItsCause(const FileWriteException& failure);

class FileTarget {
public:
    // Standard output ("-", "stdout") is written directly; so is a target beside which the
    // directory allows no temporary file (opened without following a link, and only when it
    // is a regular file), unless a FileTargetGroup is open on the thread. An existing name that
    // is not a regular file (a link, a FIFO, a device, a directory) is refused, and so is a
    // target whose temporary names are all taken or whose temporary file cannot be made for
    // another reason (no room on the file system, no such directory): openStream then raises
    // FileWriteException with the reason, openFile gives null.
    explicit FileTarget(const std::string& target);
    ~FileTarget();
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    // The stream (kind as for openOutputStream) or stdio stream ("w" or "wb") to write the text
    // to. The temporary file is written through a copy of the descriptor it was made with, never
    // opened by its name again: a name swapped for a link meanwhile cannot redirect the text,
    // and the file, made empty, is not truncated (which spares the write-back that some file
    // systems, ext4, start when a file truncated to nothing is closed). A target written
    // directly is opened by its name without following a link. FileWriteException, or null,
    // when it cannot be opened; the exception names the file and the reason when the target is
    // refused (a link where it is written directly, not a regular file, no free temporary name).
    std::unique_ptr<OutputFileStream> openStream(int kind) const;
    FILE* openFile(const char* mode) const;
    // The name written to: the temporary file's, or the target's when it is written directly.
    const std::string& writeName() const { return temporary_.empty() ? target_ : temporary_; }
    // Puts the written file in place (or, while a FileTargetGroup is open on the thread, hands
    // it to the group); false when that fails.
    bool commit();
    // Closes the stream and puts the written file in place; raises failure(stream) when
    // anything could not be written.
    void finish(OutputFileStream& stream);
    // The failure of a write through `stream` to this target: names the file and the system's
    // reason (such as "No space left on device") when there is one, else the plain failure.
    FileWriteException failure(const OutputFileStream& stream) const;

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
    // The target opened by its name, emptied, when it is (or becomes) a regular file; -1
    // otherwise, with the reason when it is refused.
    int openDirectly(std::string& reason) const;
    // The descriptor to write to, or -1 with the reason of a refusal (an empty reason for a
    // file that could not be opened). Not for the standard output.
    int descriptorToWrite(std::string& reason) const;
    bool isStandardOutput() const { return target_ == "-" || target_ == "stdout"; }

    std::string target_;
    std::string temporary_;
    std::string refusal_;  // why the target is not written, or empty
    int createError_ = 0;  // errno of a temporary file that could not be made
    int commitError_ = 0;  // errno of a commit that failed
    int lock_ = -1;  // the temporary file, held open and locked while it exists
    bool committed_ = false;
};

// Output files that appear together or not at all. While a group is open on a thread, every
// FileTarget committed on that thread hands its written temporary file to the group instead of
// putting it in place, and a target beside which no temporary file can be made is refused
// rather than written in place. commit() then puts every file in place, each as FileTarget
// would, and puts back what it replaced when one of them cannot be put in place; a group
// closed without a successful commit() removes its files. Either way every target holds its
// old text (or stays absent) or all hold their new ones; only on a file system that cannot
// swap two names does an undo leave a replaced target with its new text. Groups on one thread
// nest: the innermost open one takes the files.
class FileTargetGroup {
public:
    FileTargetGroup();
    ~FileTargetGroup();
    FileTargetGroup(const FileTargetGroup&) = delete;
    FileTargetGroup& operator=(const FileTargetGroup&) = delete;

    // True when every file is in place. False with every target as it was when one cannot
    // be; failure() then says which and why. Either way the group takes no further files
    // (they are put in place one by one, as without a group).
    bool commit();
    // "Cannot write file [<target>]: <reason>." after a failed commit.
    const std::string& failure() const { return failure_; }

    // The group open on the calling thread, or null.
    static FileTargetGroup* open();

private:
    friend class FileTarget;
    struct Entry {
        // Held: written, not placed; Swapped: placed by swapping names, the old text is under
        // `temporary`; Created: placed where no file was; Replaced: renamed over the old text.
        enum class State { Held, Swapped, Created, Replaced };
        std::string target, temporary;
        int lock = -1;  // the written file, held locked until the group ends
        State state = State::Held;
    };
    void take(const std::string& target, const std::string& temporary, int lock);
    // Puts the first `placed` entries back as they were, newest first.
    void undo(size_t placed);
    // Removes what is left under the temporary names this group still holds (the written
    // files not placed, the old texts swapped out) and lets go of the locks.
    void release();

    std::vector<Entry> entries_;
    FileTargetGroup* outer_;
    std::string failure_;
    bool closed_ = false;  // committed, or tried to
};

}  // namespace Tarvo

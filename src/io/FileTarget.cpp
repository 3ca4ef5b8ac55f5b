#include "io/FileTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/Exceptions.h"

namespace Tarvo {

namespace {

// A temporary file younger than this may belong to a writer that has made it and not yet
// locked it; only older ones are judged.
constexpr time_t kStaleAfterSeconds = 1;

// How long before `now` the time `then` lies, to the nanosecond (whole seconds alone would call a
// file written at x.999 s a second old at x+1.001 s).
int64_t ageInNanoseconds(const struct timespec& now, const struct timespec& then) {
    return (int64_t(now.tv_sec) - int64_t(then.tv_sec)) * 1000000000 + (int64_t(now.tv_nsec) - int64_t(then.tv_nsec));
}

// Removes the temporary file `name` when no live writer holds it: it is a regular file of this
// user, old enough, and its lock can be taken. True when the name is free afterwards.
bool removeIfStale(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;
    struct stat held {};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bool stale = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                 ageInNanoseconds(now, held.st_mtim) >= int64_t(kStaleAfterSeconds) * 1000000000 &&
                 ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale) {
        // Still the file that was judged, under that name.
        struct stat named {};
        stale = ::lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
                ::unlink(name.c_str()) == 0;
    }
    ::close(fd);
    return stale;
}

// Why a temporary file could not be made, when the target may still be written in place: the
// directory forbids new files (or their names grow too long) while the target itself may be
// writable.
bool allowsDirectWrite(int error) { return error == EACCES || error == EPERM || error == ENAMETOOLONG; }

constexpr const char* kLinkRefusal = "it is a link, which is not followed";

}  // namespace

bool namesItsCause(const FileWriteException& failure) {
    return std::string_view(failure.what()) != FileWriteException().what();
}

std::string FileTarget::temporaryName(const std::string& target, int slot) {
    return target + ".tarvex-" + std::to_string(slot);
}

FileTarget::FileTarget(const std::string& target) : target_(target) {
    if (isStandardOutput()) return;
    // Only a regular file is replaced. A link is neither followed (it may lead anywhere, put
    // there by anyone who can write the directory) nor replaced (the user's link would be lost
    // and the file it leads to left old); a FIFO would hold the writer until someone reads it,
    // and a device or directory is no file.
    struct stat info;
    const bool exists = ::lstat(target.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        refusal_ = kLinkRefusal;
        return;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        refusal_ = "it is not a regular file";
        return;
    }
    bool directoryUsable = true;
    for (int slot = 0; slot < kSlots && directoryUsable; ++slot) {
        // The file gets the permissions the target has (made private until it has them), or
        // those the system gives a new file.
        if (!claimSlot(slot, exists ? 0600 : 0666, directoryUsable)) continue;
        if (exists) ::fchmod(lock_, info.st_mode & 07777);
        // What dead writers left under the other names goes too.
        for (int other = slot + 1; other < kSlots; ++other) {
            const std::string name = temporaryName(target, other);
            struct stat left;
            if (::lstat(name.c_str(), &left) == 0) removeIfStale(name);
        }
        return;
    }
    // No temporary file can be made for want of room or for a reason that forbids the target
    // as well: writing the target in place could leave it cut short. A file of a group is not
    // written in place either: it would be replaced before the others of the group are whole.
    if (!directoryUsable && (!allowsDirectWrite(createError_) || FileTargetGroup::open())) {
        refusal_ = std::strerror(createError_);
        return;
    }
    // Every temporary name is held (by live writers, or by files this user cannot judge, such
    // as links): writing the target by its name instead would follow whatever another user of
    // the directory put there.
    if (directoryUsable)
        refusal_ = "no temporary name beside it is free (" + temporaryName(target, 0) + " to -" +
                   std::to_string(kSlots - 1) + " are taken)";
}

bool FileTarget::claimSlot(int slot, mode_t mode, bool& directoryUsable) {
    const std::string name = temporaryName(target_, slot);
    // A stale file under the name is removed once, then the name is tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return false;
            }
            temporary_ = name;
            lock_ = fd;
            return true;
        }
        if (errno != EEXIST) {
            createError_ = errno;
            directoryUsable = false;  // no temporary file can be made here
            return false;
        }
        if (!removeIfStale(name)) return false;  // a live writer's file
    }
    return false;
}

int FileTarget::copyDescriptor() const {
    return temporary_.empty() ? -1 : ::fcntl(lock_, F_DUPFD_CLOEXEC, 0);
}

int FileTarget::openDirectly(std::string& reason) const {
    // No link is followed and nothing blocks: a FIFO opens at once (or not at all) and is
    // then refused. The file is emptied only once it is known to be a regular file.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = errno == ELOOP ? kLinkRefusal : std::strerror(errno);
        return -1;
    }
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && ::ftruncate(fd, 0) == 0 && ::fcntl(fd, F_SETFL, 0) == 0) return fd;
    if (!regular) reason = "it is not a regular file";
    ::close(fd);
    return -1;
}

int FileTarget::descriptorToWrite(std::string& reason) const {
    if (!refusal_.empty()) {
        reason = refusal_;
        return -1;
    }
    if (!temporary_.empty()) return copyDescriptor();
    return openDirectly(reason);
}

std::unique_ptr<OutputFileStream> FileTarget::openStream(int kind) const {
    if (isStandardOutput()) return openOutputStream(target_, kind);
    std::string reason;
    const int descriptor = descriptorToWrite(reason);
    if (descriptor < 0) {
        if (reason.empty()) throw FileWriteException();
        throw FileWriteException("Cannot write file [" + target_ + "]: " + reason + ".");
    }
    return openOutputStream(writeName(), kind, descriptor);
}

FILE* FileTarget::openFile(const char* mode) const {
    if (isStandardOutput()) return openOutputFile(target_, mode);
    std::string reason;
    const int descriptor = descriptorToWrite(reason);
    return descriptor < 0 ? nullptr : openOutputFile(writeName(), mode, descriptor);
}

void FileTarget::release() {
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

FileTarget::~FileTarget() {
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
    release();
}

bool FileTarget::commit() {
    if (temporary_.empty()) return true;
    if (FileTargetGroup* group = FileTargetGroup::open()) {
        // The group places the file, or removes it, with the others.
        group->take(target_, temporary_, lock_);
        lock_ = -1;
        committed_ = true;
        return true;
    }
    // An existing target is swapped with the written file and the old text then removed under
    // the temporary name: as atomic as a rename over the target, without the synchronous
    // write-back that some file systems (ext4) start when a rename replaces an existing file.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        committed_ = true;
        ::unlink(temporary_.c_str());
        release();
        return true;
    }
    committed_ = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (committed_)
        release();
    else
        commitError_ = errno;
    return committed_;
}

FileWriteException FileTarget::failure(const OutputFileStream& stream) const {
    const int error = stream.errorNumber() != 0 ? stream.errorNumber() : commitError_;
    if (error == 0) return FileWriteException();
    return FileWriteException("Cannot write file [" + target_ + "]: " + std::strerror(error) + ".");
}

void FileTarget::finish(OutputFileStream& stream) {
    if (!stream.close() || !commit()) throw failure(stream);
}

namespace {
thread_local FileTargetGroup* tOpenGroup = nullptr;
}  // namespace

FileTargetGroup::FileTargetGroup() : outer_(tOpenGroup) { tOpenGroup = this; }

FileTargetGroup::~FileTargetGroup() {
    release();
    if (tOpenGroup == this) tOpenGroup = outer_;
}

FileTargetGroup* FileTargetGroup::open() {
    FileTargetGroup* group = tOpenGroup;
    while (group && group->closed_) group = group->outer_;
    return group;
}

void FileTargetGroup::take(const std::string& target, const std::string& temporary, int lock) {
    entries_.push_back({target, temporary, lock});
}

void FileTargetGroup::release() {
    for (Entry& entry : entries_) {
        // A name renamed away may already be another writer's temporary file.
        if (entry.state == Entry::State::Held || entry.state == Entry::State::Swapped)
            ::unlink(entry.temporary.c_str());
        if (entry.lock >= 0) ::close(entry.lock);
        entry.lock = -1;
    }
    entries_.clear();
}

void FileTargetGroup::undo(size_t placed) {
    for (size_t k = placed; k-- > 0;) {
        Entry& entry = entries_[k];
        if (entry.state == Entry::State::Swapped &&
            ::renameat2(AT_FDCWD, entry.temporary.c_str(), AT_FDCWD, entry.target.c_str(), RENAME_EXCHANGE) == 0)
            entry.state = Entry::State::Held;
        else if (entry.state == Entry::State::Created && ::unlink(entry.target.c_str()) == 0)
            entry.state = Entry::State::Held;
    }
}

bool FileTargetGroup::commit() {
    if (closed_) return failure_.empty();
    // The group takes no more files, whatever the outcome.
    closed_ = true;
    auto fail = [this](const Entry& entry, const std::string& reason) {
        failure_ = "Cannot write file [" + entry.target + "]: " + reason + ".";
        release();
        return false;
    };
    // A target that became something else than a regular file since it was written is
    // refused before anything is placed.
    for (const Entry& entry : entries_) {
        struct stat info;
        if (::lstat(entry.target.c_str(), &info) != 0 || S_ISREG(info.st_mode)) continue;
        return fail(entry, S_ISLNK(info.st_mode) ? kLinkRefusal : "it is not a regular file");
    }
    for (size_t k = 0; k < entries_.size(); ++k) {
        Entry& entry = entries_[k];
        struct stat info;
        const bool exists = ::lstat(entry.target.c_str(), &info) == 0;
        // An existing target swaps names with its new text, which keeps the old text for an
        // undo; where the file system cannot swap, the new text is renamed over it.
        if (exists && ::renameat2(AT_FDCWD, entry.temporary.c_str(), AT_FDCWD, entry.target.c_str(),
                                  RENAME_EXCHANGE) == 0) {
            entry.state = Entry::State::Swapped;
            continue;
        }
        if (::rename(entry.temporary.c_str(), entry.target.c_str()) == 0) {
            entry.state = exists ? Entry::State::Replaced : Entry::State::Created;
            continue;
        }
        const int error = errno;
        undo(k);
        return fail(entry, std::strerror(error));
    }
    release();
    return true;
}

}  // namespace Tarvo

#include "io/FileTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace Tarvo {

namespace {

// The process's file-creation mask, read without changing it (umask() would race with threads).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

FileTarget::FileTarget(const std::string& target) : target_(target) {
    struct stat info;
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (target == "-" || target == "stdout" || (exists && !S_ISREG(info.st_mode))) return;
    std::string pattern = target + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    // The file gets the permissions the target has, or those a new file would get.
    ::fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~currentUmask()));
    ::close(fd);
    temporary_ = pattern;
}

FileTarget::~FileTarget() {
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

bool FileTarget::commit() {
    if (temporary_.empty()) return true;
    // An existing target is swapped with the written file and the old text then removed under
    // the temporary name: as atomic as a rename over the target, without the synchronous
    // write-back that some file systems (ext4) start when a rename replaces an existing file.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        committed_ = true;
        ::unlink(temporary_.c_str());
        return true;
    }
    committed_ = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    return committed_;
}

}  // namespace Tarvo

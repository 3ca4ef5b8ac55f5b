#include "io/ReaderChecks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "core/Exceptions.h"
#include "core/NumberedName.h"
#include "model/ProblemData.h"

namespace Tarvo {

std::string unreadableFileReason(const std::string& path) {
    if (path == "stdin" || path == "-") return {};
    return regularFileReason(path);
}

std::string regularFileReason(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    // A reader opens its file more than once (to find it, to look at its first bytes, to
    // read it): a FIFO would wait for a writer each time and lose the bytes looked at, and a
    // device may never end. The standard input is named "stdin".
    if (!S_ISREG(info.st_mode)) return notRegularFileReason(info.st_mode);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::strerror(errno);
    std::fclose(file);
    return {};
}

std::string notRegularFileReason(unsigned mode) {
    const char* kind = S_ISFIFO(mode)  ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "not a file";
    return std::string("Not a regular file (") + kind + ")";
}

std::string unreadableFileMessage(const std::string& path, const std::string& reason) {
    return "Cannot read file [" + path + "]: " + reason + ".";
}

void requireReadableFile(const std::string& path) {
    const std::string reason = unreadableFileReason(path);
    if (!reason.empty()) throw FileReadException(unreadableFileMessage(path, reason));
}

std::string describeInfiniteWrongSide(const char* kind, const std::vector<std::string>& names,
                                      const std::vector<double>& lower, const std::vector<double>& upper,
                                      int64_t* index) {
    if (index) *index = -1;
    for (size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
        const bool lowerInfinite = lower[i] > kProblemInfinity;
        if (!lowerInfinite && !(upper[i] < -kProblemInfinity)) continue;
        if (index) *index = int64_t(i);
        const std::string name = i < names.size() ? names[i] : numberedName("#", int64_t(i));
        return std::string(kind) + " [" + name + "] has " +
               (lowerInfinite ? "lower bound +infinity." : "upper bound -infinity.");
    }
    return {};
}

}  // namespace Tarvo

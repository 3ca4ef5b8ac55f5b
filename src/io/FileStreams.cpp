#include "io/FileStreams.h"

#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/Exceptions.h"

namespace Tarvo {

namespace {

constexpr size_t kPlainBufferSize = 1 << 16;

bool isStandardInput(const std::string& name) { return name == "stdin"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain input

PlainInputFileStream::PlainInputFileStream(const std::string& fileName)
    : InputFileStream("plain", fileName) {
    if (isStandardInput(fileName)) {
        handle_ = stdin;
        return;
    }
    handle_ = std::fopen(fileName.c_str(), "r");
    if (!handle_) throw FileReadException();
    std::setvbuf(handle_, nullptr, _IOFBF, kPlainBufferSize);
}

PlainInputFileStream::PlainInputFileStream(FILE* handle, const std::string& fileName)
    : InputFileStream("plain", fileName), handle_(handle) {}

PlainInputFileStream::~PlainInputFileStream() {
    // The host's standard input stays open: it is not ours to close.
    if (handle_ && handle_ != stdin) std::fclose(handle_);
}

int32_t PlainInputFileStream::read(char* buffer, int32_t length) {
    if (!handle_ || !buffer || length <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(length), handle_));
}

char* PlainInputFileStream::gets(char* buffer, int32_t capacity) {
    if (!handle_ || !buffer || capacity <= 1) return nullptr;
    // One reader owns the handle: the line reads need not take the stream's lock.
    return fgets_unlocked(buffer, capacity, handle_);
}

// ---------------------------------------------------------------------------------------------
// Buffered (compressed) input

BufferedInputFileStream::BufferedInputFileStream(const char* kind, const std::string& fileName)
    : InputFileStream(kind, fileName), buffer_(kBufferSize, 0) {}

int32_t BufferedInputFileStream::read(char* buffer, int32_t length) {
    if (!buffer || length <= 0) return 0;
    int32_t delivered = 0;
    const int32_t held = dataEnd_ - position_;
    if (held > 0) {
        delivered = held < length ? held : length;
        std::memcpy(buffer, buffer_.data() + position_, static_cast<size_t>(delivered));
        position_ += delivered;
    }
    // Whatever is still wanted goes straight from the source into the caller's buffer.
    while (delivered < length) {
        const int32_t got = rawRead(buffer + delivered, length - delivered);
        if (got <= 0) break;
        delivered += got;
    }
    return delivered;
}

char* BufferedInputFileStream::gets(char* buffer, int32_t capacity) {
    if (!buffer || capacity <= 1) return nullptr;
    int32_t stored = 0;
    const int32_t limit = capacity - 1;
    while (stored < limit) {
        if (position_ >= dataEnd_) {
            position_ = dataEnd_ = 0;
            const int32_t got = rawRead(buffer_.data(), kBufferSize);
            if (got <= 0) break;
            dataEnd_ = got;
        }
        const char* start = buffer_.data() + position_;
        int32_t take = dataEnd_ - position_;
        if (take > limit - stored) take = limit - stored;
        const void* newline = std::memchr(start, '\n', static_cast<size_t>(take));
        if (newline) take = static_cast<int32_t>(static_cast<const char*>(newline) - start) + 1;
        std::memcpy(buffer + stored, start, static_cast<size_t>(take));
        stored += take;
        position_ += take;
        if (newline) break;
    }
    if (stored == 0) return nullptr;
    buffer[stored] = '\0';
    return buffer;
}

void BufferedInputFileStream::requireWholeData() {
    position_ = dataEnd_ = 0;
    // The source raises FileReadException for an end that is missing or fails its check.
    while (rawRead(buffer_.data(), kBufferSize) > 0) {
    }
}

// ---------------------------------------------------------------------------------------------
// gzip input

GzipInputFileStream::GzipInputFileStream(const std::string& fileName)
    : BufferedInputFileStream("zlib", fileName) {
    gzFile handle = gzopen(fileName.c_str(), "r");
    if (!handle) throw FileReadException();
    gzbuffer(handle, 1 << 17);
    handle_ = handle;
}

GzipInputFileStream::~GzipInputFileStream() {
    if (handle_) gzclose(static_cast<gzFile>(handle_));
}

int32_t GzipInputFileStream::rawRead(char* buffer, int32_t length) {
    if (length <= 0) return 0;
    gzFile handle = static_cast<gzFile>(handle_);
    const int got = gzread(handle, buffer, static_cast<unsigned>(length));
    if (got > 0) return got;
    // zlib ends a member that is cut short or fails its check like a complete one: the file
    // would be read without its end.
    int status = Z_OK;
    const char* text = gzerror(handle, &status);
    if (got < 0 || (status != Z_OK && status != Z_STREAM_END)) {
        // zlib's text begins with the file's name.
        std::string detail = text && *text ? text : "read error";
        if (detail.compare(0, fileName().size() + 2, fileName() + ": ") == 0) detail.erase(0, fileName().size() + 2);
        const std::string reason =
            status == Z_BUF_ERROR ? "the gzip data is cut short" : "the gzip data is damaged (" + detail + ")";
        throw FileReadException("Cannot read file [" + fileName() + "]: " + reason + ".");
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// bzip2 input

Bzip2InputFileStream::Bzip2InputFileStream(const std::string& fileName)
    : BufferedInputFileStream("bzlib", fileName) {
    file_ = std::fopen(fileName.c_str(), "rb");
    if (!file_) throw FileReadException();
    if (!openNextStream(nullptr, 0)) {
        std::fclose(file_);
        file_ = nullptr;
        throw FileReadException();
    }
}

Bzip2InputFileStream::~Bzip2InputFileStream() {
    closeStream();
    if (file_) std::fclose(file_);
}

bool Bzip2InputFileStream::openNextStream(void* unused, int numUnused) {
    int status = BZ_OK;
    BZFILE* handle = BZ2_bzReadOpen(&status, file_, 0, 0, unused, numUnused);
    if (status != BZ_OK || !handle) {
        if (handle) BZ2_bzReadClose(&status, handle);
        return false;
    }
    handle_ = handle;
    return true;
}

void Bzip2InputFileStream::closeStream() {
    if (!handle_) return;
    int status = BZ_OK;
    BZ2_bzReadClose(&status, static_cast<BZFILE*>(handle_));
    handle_ = nullptr;
}

int32_t Bzip2InputFileStream::rawRead(char* buffer, int32_t length) {
    while (!finished_ && handle_ && length > 0) {
        int status = BZ_OK;
        const int got = BZ2_bzRead(&status, static_cast<BZFILE*>(handle_), buffer, length);
        if (status == BZ_OK) {
            if (got > 0) return got;
            continue;
        }
        if (status != BZ_STREAM_END) {
            // A body that is cut short or fails its check cannot be read as the file it was.
            finished_ = true;
            const std::string reason = status == BZ_UNEXPECTED_EOF ? "the bzip2 data is cut short"
                                       : status == BZ_IO_ERROR     ? "the bzip2 data cannot be read"
                                                                   : "the bzip2 data is damaged";
            throw FileReadException("Cannot read file [" + fileName() + "]: " + reason + ".");
        }
        // End of one stream: carry its unused bytes into the next stream, if the file has one.
        void* unusedPointer = nullptr;
        int numUnused = 0;
        char unused[BZ_MAX_UNUSED];
        BZ2_bzReadGetUnused(&status, static_cast<BZFILE*>(handle_), &unusedPointer, &numUnused);
        if (status != BZ_OK) numUnused = 0;
        if (numUnused > 0) std::memcpy(unused, unusedPointer, static_cast<size_t>(numUnused));
        closeStream();
        bool more = numUnused > 0;
        if (!more) {
            const int next = std::fgetc(file_);
            if (next != EOF) {
                std::ungetc(next, file_);
                more = true;
            }
        }
        if (!more || !openNextStream(numUnused > 0 ? unused : nullptr, numUnused)) finished_ = true;
        if (got > 0) return got;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Outputs

void OutputFileStream::noteFailure() {
    if (errorNumber_ == 0) errorNumber_ = errno;
}

bool OutputFileStream::puts(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) return true;
    return write(text, static_cast<int32_t>(length)) == static_cast<int32_t>(length);
}

FILE* openOutputFile(const std::string& fileName, const char* mode, int descriptor) {
    if (descriptor < 0) return std::fopen(fileName.c_str(), mode);
    FILE* handle = ::fdopen(descriptor, mode);
    if (!handle) ::close(descriptor);
    return handle;
}

PlainOutputFileStream::PlainOutputFileStream(const std::string& fileName, int descriptor)
    : OutputFileStream("plain", fileName) {
    if (descriptor < 0 && (fileName == "-" || fileName == "stdout")) {
        handle_ = stdout;
        return;
    }
    handle_ = openOutputFile(fileName, "w", descriptor);
    if (!handle_) throw FileWriteException();
}

PlainOutputFileStream::~PlainOutputFileStream() { close(); }

bool PlainOutputFileStream::close() {
    if (!handle_) return true;
    FILE* handle = handle_;
    handle_ = nullptr;
    bool ok = std::ferror(handle) == 0;
    errno = 0;
    // The standard output stays open for the host.
    const bool closed = (handle == stdout ? std::fflush(handle) : std::fclose(handle)) == 0;
    if (!closed) noteFailure();
    return closed && ok;
}

int32_t PlainOutputFileStream::write(const char* buffer, int32_t length) {
    if (!handle_ || !buffer || length <= 0) return 0;
    errno = 0;
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(length), handle_);
    if (written < static_cast<size_t>(length)) noteFailure();
    return static_cast<int32_t>(written);
}

bool PlainOutputFileStream::puts(const char* text) {
    if (!handle_) return false;
    errno = 0;
    if (std::fputs(text ? text : "", handle_) >= 0) return true;
    noteFailure();
    return false;
}

GzipOutputFileStream::GzipOutputFileStream(const std::string& fileName, int descriptor)
    : OutputFileStream("zlib", fileName) {
    gzFile handle = descriptor < 0 ? gzopen(fileName.c_str(), "w") : gzdopen(descriptor, "w");
    if (!handle) {
        if (descriptor >= 0) ::close(descriptor);  // zlib leaves it open when it fails
        throw FileWriteException();
    }
    handle_ = handle;
}

GzipOutputFileStream::~GzipOutputFileStream() { close(); }

bool GzipOutputFileStream::close() {
    if (!handle_) return true;
    gzFile handle = static_cast<gzFile>(handle_);
    handle_ = nullptr;
    errno = 0;
    const int status = gzclose(handle);
    if (status == Z_ERRNO) noteFailure();
    return status == Z_OK;
}

int32_t GzipOutputFileStream::write(const char* buffer, int32_t length) {
    if (!handle_ || !buffer || length <= 0) return 0;
    gzFile handle = static_cast<gzFile>(handle_);
    errno = 0;
    const int written = gzwrite(handle, buffer, static_cast<unsigned>(length));
    if (written != length) {
        int status = Z_OK;
        gzerror(handle, &status);
        if (status == Z_ERRNO) noteFailure();
    }
    return written;
}

Bzip2OutputFileStream::Bzip2OutputFileStream(const std::string& fileName, int descriptor)
    : OutputFileStream("bzlib", fileName) {
    file_ = openOutputFile(fileName, "wb", descriptor);
    if (!file_) throw FileWriteException();
    int status = BZ_OK;
    BZFILE* handle = BZ2_bzWriteOpen(&status, file_, 9, 0, 30);
    if (status != BZ_OK || !handle) {
        if (handle) BZ2_bzWriteClose(&status, handle, 1, nullptr, nullptr);
        std::fclose(file_);
        file_ = nullptr;
        throw FileWriteException();
    }
    handle_ = handle;
}

Bzip2OutputFileStream::~Bzip2OutputFileStream() { close(); }

bool Bzip2OutputFileStream::close() {
    bool ok = true;
    if (handle_) {
        int status = BZ_OK;
        errno = 0;
        // bzlib's close returns at once, its buffers kept, while the file holds an error or
        // when its last writes fail: such a stream is closed again as abandoned, with the
        // file's error cleared (the failure is noted first).
        BZFILE* handle = static_cast<BZFILE*>(handle_);
        handle_ = nullptr;
        const bool abandon = failed_ || (file_ && std::ferror(file_) != 0);
        if (abandon && file_) std::clearerr(file_);
        BZ2_bzWriteClose(&status, handle, abandon ? 1 : 0, nullptr, nullptr);
        if (status == BZ_IO_ERROR) {
            noteFailure();
            if (file_) std::clearerr(file_);
            int again = BZ_OK;
            BZ2_bzWriteClose(&again, handle, 1, nullptr, nullptr);
        }
        ok = status == BZ_OK && !abandon;
    }
    if (file_) {
        ok = std::ferror(file_) == 0 && ok;
        errno = 0;
        if (std::fclose(file_) != 0) {
            noteFailure();
            ok = false;
        }
        file_ = nullptr;
    }
    return ok;
}

int32_t Bzip2OutputFileStream::write(const char* buffer, int32_t length) {
    if (!handle_ || !buffer || length <= 0) return 0;
    int status = BZ_OK;
    errno = 0;
    if (failed_) return 0;
    BZ2_bzWrite(&status, static_cast<BZFILE*>(handle_), const_cast<char*>(buffer), length);
    if (status == BZ_IO_ERROR) noteFailure();
    if (status != BZ_OK) failed_ = true;  // bzlib allows only the close after an error
    return status == BZ_OK ? length : 0;
}

// ---------------------------------------------------------------------------------------------
// Opening and paths

std::unique_ptr<InputFileStream> openFileStream(const std::string& fileName) {
    if (isStandardInput(fileName)) return std::make_unique<PlainInputFileStream>(fileName);
    FILE* probe = std::fopen(fileName.c_str(), "rb");
    if (!probe) throw FileReadException();
    unsigned char magic[4] = {0, 0, 0, 0};
    const size_t got = std::fread(magic, 1, sizeof magic, probe);
    std::fclose(probe);
    if (got >= 2 && magic[0] == 0x1F && magic[1] == 0x8B)
        return std::make_unique<GzipInputFileStream>(fileName);
    if (got >= 3 && magic[0] == 'B' && magic[1] == 'Z' && magic[2] == 'h')
        return std::make_unique<Bzip2InputFileStream>(fileName);
    // A file that ends inside a compression magic is a compressed file cut short, not text.
    const auto cutMagic = [&](const char* sign, size_t length) {
        return got > 0 && got < length && std::memcmp(magic, sign, got) == 0;
    };
    if (cutMagic("\x1F\x8B", 2))
        throw FileReadException("Cannot read file [" + fileName + "]: the gzip data is cut short.");
    if (cutMagic("BZh", 3))
        throw FileReadException("Cannot read file [" + fileName + "]: the bzip2 data is cut short.");
    return std::make_unique<PlainInputFileStream>(fileName);
}

int outputKindOfName(const std::string& fileName) {
    auto endsWith = [&fileName](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return fileName.size() >= n && strncasecmp(fileName.c_str() + fileName.size() - n, suffix, n) == 0;
    };
    return endsWith(".gz") ? 1 : endsWith(".bz2") ? 2 : 0;
}

std::unique_ptr<OutputFileStream> openOutputStream(const std::string& fileName, int kind, int descriptor) {
    switch (kind) {
        case 0: return std::make_unique<PlainOutputFileStream>(fileName, descriptor);
        case 1: return std::make_unique<GzipOutputFileStream>(fileName, descriptor);
        case 2: return std::make_unique<Bzip2OutputFileStream>(fileName, descriptor);
        default:
            if (descriptor >= 0) ::close(descriptor);
            throw ArgumentOutOfRangeException();
    }
}

char pathSeparator() {
    std::vector<char> buffer(1000);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return '/';
        buffer.resize(buffer.size() * 2);
    }
    return buffer[0] == '/' ? '/' : '\\';
}

namespace {

bool fileOpens(const std::string& name) {
    // Only a regular file or a directory is opened: opening a FIFO waits for a writer. The
    // readers refuse anything else by its kind.
    struct stat info;
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return true;
    FILE* handle = std::fopen(name.c_str(), "r");
    if (!handle) return false;
    std::fclose(handle);
    return true;
}

}  // namespace

bool resolvePath(std::string& fileName, const std::string& directory) {
    if (isStandardInput(fileName)) return true;
    const char separator = pathSeparator();
    std::string prefix = directory.empty() ? std::string(separator == '/' ? "./" : ".\\") : directory;
    if (prefix.back() != separator) prefix += separator;
    const bool drive = fileName.size() >= 2 && fileName[1] == ':' &&
                       ((fileName[0] >= 'a' && fileName[0] <= 'z') ||
                        (fileName[0] >= 'A' && fileName[0] <= 'Z'));
    const bool absolute = drive || (!fileName.empty() && fileName[0] == separator);
    if (!absolute) {
        // Only "~/" names the home folder: "~x.mps" is a file of that name here, as the
        // shell would have it.
        const bool home = fileName.size() >= 2 && fileName[0] == '~' && fileName[1] == separator;
        if (home) {
            if (const char* value = std::getenv("HOME")) fileName = std::string(value) + fileName.substr(1);
        } else {
            fileName = prefix + fileName;
        }
    }
    if (fileOpens(fileName)) return true;
    for (const char* suffix : {".gz", ".bz2"}) {
        const std::string candidate = fileName + suffix;
        if (fileOpens(candidate)) {
            fileName = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace Tarvo

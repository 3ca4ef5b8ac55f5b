#pragma once
// Input and output streams of the model-file readers and writers: plain text, gzip and bzip2,
// chosen by content on input and by a kind number on output.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Tarvo {

class FileStream {
public:
    FileStream(const char* kind, std::string fileName) : kind_(kind), fileName_(std::move(fileName)) {}
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    virtual ~FileStream() = default;

    const char* kind() const { return kind_; }
    const std::string& fileName() const { return fileName_; }

private:
    const char* kind_;
    std::string fileName_;
};

class InputFileStream : public FileStream {
public:
    using FileStream::FileStream;
    // Copies up to length bytes into buffer; returns how many were delivered (0 at end of data).
    virtual int32_t read(char* buffer, int32_t length) = 0;
    // One line with the semantics of fgets: at most capacity - 1 characters, the newline kept,
    // zero-terminated. Null when end of data comes before any character was stored.
    virtual char* gets(char* buffer, int32_t capacity) = 0;
    // Reads and discards what the reader left unread, so that a compressed stream reaches its
    // end and checks it: FileReadException when the data is cut short or damaged there (a
    // reader that stops at its end keyword would otherwise take a file without its last bytes).
    // Plain text has no end to check.
    virtual void requireWholeData() {}
};

class PlainInputFileStream : public InputFileStream {
public:
    // "stdin" reads the standard input; any other name is opened (FileReadException on failure).
    explicit PlainInputFileStream(const std::string& fileName);
    // Takes ownership of an open handle.
    PlainInputFileStream(FILE* handle, const std::string& fileName);
    ~PlainInputFileStream() override;
    int32_t read(char* buffer, int32_t length) override;
    char* gets(char* buffer, int32_t capacity) override;

private:
    FILE* handle_ = nullptr;
};

// Compressed input: blocks of 8192 bytes from the decompressor, lines cut from the block. Data
// that is damaged or cut short (a failed check, a missing end) raises FileReadException naming
// the file, rather than ending the text early.
class BufferedInputFileStream : public InputFileStream {
public:
    static constexpr int32_t kBufferSize = 8192;
    BufferedInputFileStream(const char* kind, const std::string& fileName);
    int32_t read(char* buffer, int32_t length) override;
    char* gets(char* buffer, int32_t capacity) override;
    void requireWholeData() override;

protected:
    // Takes at most length bytes from the compressed source; 0 or less means end or failure.
    virtual int32_t rawRead(char* buffer, int32_t length) = 0;

private:
    std::vector<char> buffer_;
    int32_t position_ = 0;
    int32_t dataEnd_ = 0;
};

class GzipInputFileStream : public BufferedInputFileStream {
public:
    explicit GzipInputFileStream(const std::string& fileName);
    ~GzipInputFileStream() override;

protected:
    int32_t rawRead(char* buffer, int32_t length) override;

private:
    void* handle_ = nullptr;  // gzFile
};

// Reads every bzip2 stream of the file in turn (files made by parallel compressors hold several).
class Bzip2InputFileStream : public BufferedInputFileStream {
public:
    explicit Bzip2InputFileStream(const std::string& fileName);
    ~Bzip2InputFileStream() override;

protected:
    int32_t rawRead(char* buffer, int32_t length) override;

private:
    bool openNextStream(void* unused, int numUnused);
    void closeStream();
    FILE* file_ = nullptr;
    void* handle_ = nullptr;  // BZFILE
    bool finished_ = false;
};

class OutputFileStream : public FileStream {
public:
    using FileStream::FileStream;
    // Writes length bytes; returns the count written.
    virtual int32_t write(const char* buffer, int32_t length) = 0;
    // Writes a zero-terminated text; true on success.
    virtual bool puts(const char* text);
    // Flushes and closes; false when anything written could not reach the file. The destructor
    // closes a stream that is still open.
    virtual bool close() = 0;
    // The system's error number (errno) of the first write or close that failed, or 0 when
    // none failed or the failure was not the system's.
    int errorNumber() const { return errorNumber_; }

protected:
    // Keeps errno after a failed call, unless an earlier failure was kept.
    void noteFailure();

private:
    int errorNumber_ = 0;
};

// The output streams open their file by its name, or write to an open descriptor that they take
// over (`descriptor` >= 0: an empty file, written from its start and never truncated; the name
// then only names it).
class PlainOutputFileStream : public OutputFileStream {
public:
    // "-" and "stdout" write to the standard output, which the destructor leaves open.
    explicit PlainOutputFileStream(const std::string& fileName, int descriptor = -1);
    ~PlainOutputFileStream() override;
    int32_t write(const char* buffer, int32_t length) override;
    bool close() override;
    bool puts(const char* text) override;

private:
    FILE* handle_ = nullptr;
};

class GzipOutputFileStream : public OutputFileStream {
public:
    explicit GzipOutputFileStream(const std::string& fileName, int descriptor = -1);
    ~GzipOutputFileStream() override;
    int32_t write(const char* buffer, int32_t length) override;
    bool close() override;

private:
    void* handle_ = nullptr;  // gzFile
};

class Bzip2OutputFileStream : public OutputFileStream {
public:
    explicit Bzip2OutputFileStream(const std::string& fileName, int descriptor = -1);
    ~Bzip2OutputFileStream() override;
    int32_t write(const char* buffer, int32_t length) override;
    bool close() override;

private:
    FILE* file_ = nullptr;
    void* handle_ = nullptr;  // BZFILE
    bool failed_ = false;     // a write was refused: the stream is abandoned on closing
};

// The output kind (as for openOutputStream) a file name asks for: 1 when it ends in ".gz", 2 in
// ".bz2" (in any case), 0 otherwise.
int outputKindOfName(const std::string& fileName);

// Opens a file for reading, choosing plain, gzip or bzip2 by its first bytes ("stdin": standard
// input). Raises FileReadException when the file or its decompressor cannot be opened.
std::unique_ptr<InputFileStream> openFileStream(const std::string& fileName);

// kind 0 plain, 1 gzip, 2 bzip2; FileWriteException when the output cannot be created,
// ArgumentOutOfRangeException for another kind. `descriptor` as for the streams (taken over,
// closed also when the stream cannot be made).
std::unique_ptr<OutputFileStream> openOutputStream(const std::string& fileName, int kind, int descriptor = -1);

// A stdio stream on the file: opened by its name with `mode` ("w" or "wb"), or on `descriptor`
// (taken over as by the streams, closed when no stream can be made). Null on failure.
FILE* openOutputFile(const std::string& fileName, const char* mode, int descriptor = -1);

// Completes a model file name in place: directory prefix for relative names, "~/" from HOME,
// ".gz" or ".bz2" appended when only that form exists. True when the (completed) file exists.
bool resolvePath(std::string& fileName, const std::string& directory);

// "/" when the working directory starts with "/", else a backslash.
char pathSeparator();

}  // namespace Tarvo

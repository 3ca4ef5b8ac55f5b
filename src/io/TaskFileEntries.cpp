// Interface functions of task files.
#include <cerrno>
#include <cstring>
#include <istream>
#include <locale>
#include <memory>
#include <sstream>
#include <streambuf>
#include <vector>

#include "api/Handles.h"
#include "core/Exceptions.h"
#include "core/platform/Platform.h"
#include "io/FileStreams.h"
#include "io/ReaderChecks.h"
#include "io/TaskFile.h"

using namespace Tarvo;

namespace {

// The bytes of a plain, gzip or bzip2 file (chosen by its content) as a stream buffer.
class FileStreamBuffer : public std::streambuf {
public:
    explicit FileStreamBuffer(const char* fileName) : file_(openFileStream(fileName)), buffer_(1 << 16) {}
    // Reads the rest of the file: FileReadException when compressed data is cut short there.
    void requireWhole() {
        setg(nullptr, nullptr, nullptr);
        file_->requireWholeData();
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const int32_t got = file_->read(buffer_.data(), static_cast<int32_t>(buffer_.size()));
        if (got <= 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::unique_ptr<InputFileStream> file_;
    std::vector<char> buffer_;
};

// "<prefix><seconds with three decimals>s"
std::string timeLine(const char* prefix, int64_t startTicks) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line.setf(std::ios::fixed, std::ios::floatfield);
    line.precision(3);
    line << prefix << platform::secondsSince(startTicks) << 's';
    return line.str();
}

}  // namespace

extern "C" {

TVX_API TvxResult Tvx_writeTask(Tvx_Mdl* model, const char* fileName, int withModel,
                                int withParameters, int withSolution) {
    return onModel(model, -1002, [&](Model& m) -> TvxResult {
        if (!fileName) return m.refuse(-1002, "Task file name: a null pointer");
        return writeTaskFile(m, fileName, withModel != 0, withParameters != 0, withSolution != 0);
    });
}

TVX_API TvxResult Tvx_readTask(Tvx_Mdl* model, const char* fileName, int withModel,
                               int withParameters, int withSolution) {
    return onModel(model, -1001, [&](Model& m) -> TvxResult {
        if (!fileName) return m.refuse(-1001, "Task file name: a null pointer");
        m.logger.writeLine(std::string("Reader started. File        : ") + fileName);
        const int64_t start = platform::tickCount();
        // A regular file is read plain or compressed, as its content says (the test of the first
        // bytes opens it twice). Anything else is refused by its kind before it is opened: a
        // FIFO would wait for a writer, a directory holds no bytes.
        if (const std::string reason = regularFileReason(fileName); !reason.empty()) {
            m.logger.writeLine(unreadableFileMessage(fileName, reason));
            return -1001;
        }
        std::unique_ptr<FileStreamBuffer> buffer;
        try {
            buffer = std::make_unique<FileStreamBuffer>(fileName);
        } catch (const FileReadException& e) {
            // A compressed file cut inside its magic is named so; a file that did not open, by
            // the system's reason.
            const bool named = std::string(e.what()).rfind("Cannot read file [", 0) == 0;
            m.logger.writeLine(named ? e.what() : unreadableFileMessage(fileName, std::strerror(errno)));
            return -1001;
        }
        std::istream in(buffer.get());
        const TvxResult code = readTaskFile(m, in, withModel != 0, withParameters != 0, withSolution != 0,
                                            [&] { buffer->requireWhole(); });
        if (code == 0) m.logger.writeLine(timeLine("Reader terminated. Time     : ", start));
        return code;
    });
}

TVX_API TvxResult __Tvx_parseTask(Tvx_Mdl* model, void* stream, int withModel,
                                  int withParameters, int withSolution) {
    return onModel(model, -1001, [&](Model& m) -> TvxResult {
        if (!stream) return m.refuse(-1001, "Task stream: a null pointer");
        m.logger.writeLine("Parser started.");
        const int64_t start = platform::tickCount();
        const TvxResult code = readTaskFile(m, *static_cast<std::istream*>(stream), withModel != 0,
                                            withParameters != 0, withSolution != 0);
        if (code == 0) m.logger.writeLine(timeLine("Parser terminated. Time : ", start));
        return code;
    });
}

}  // extern "C"

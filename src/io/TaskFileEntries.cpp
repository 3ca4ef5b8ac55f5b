// Interface functions of task files.
#include <sys/stat.h>

#include <fstream>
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
#include "io/TaskFile.h"

using namespace Tarvo;

namespace {

// The bytes of a plain, gzip or bzip2 file (chosen by its content) as a stream buffer.
class FileStreamBuffer : public std::streambuf {
public:
    explicit FileStreamBuffer(const char* fileName) : file_(openFileStream(fileName)), buffer_(1 << 16) {}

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
        if (!fileName) return -1002;
        return writeTaskFile(m, fileName, withModel != 0, withParameters != 0, withSolution != 0);
    });
}

TVX_API TvxResult Tvx_readTask(Tvx_Mdl* model, const char* fileName, int withModel,
                               int withParameters, int withSolution) {
    return onModel(model, -1001, [&](Model& m) -> TvxResult {
        if (!fileName) return -1001;
        m.logger.writeLine(std::string("Reader started. File        : ") + fileName);
        const int64_t start = platform::tickCount();
        // A regular file is read plain or compressed, as its content says (the test of the first
        // bytes opens it twice); anything else, a pipe for one, as it comes.
        struct stat info {};
        std::unique_ptr<FileStreamBuffer> buffer;
        std::ifstream file;
        if (::stat(fileName, &info) == 0 && S_ISREG(info.st_mode)) {
            try {
                buffer = std::make_unique<FileStreamBuffer>(fileName);
            } catch (const FileReadException&) {
                return -1001;
            }
        } else {
            file.open(fileName, std::ios::binary);
            if (!file.is_open()) return -1001;
        }
        std::istream in(buffer ? static_cast<std::streambuf*>(buffer.get()) : file.rdbuf());
        const TvxResult code = readTaskFile(m, in, withModel != 0, withParameters != 0, withSolution != 0);
        if (code == 0) m.logger.writeLine(timeLine("Reader terminated. Time     : ", start));
        return code;
    });
}

TVX_API TvxResult __Tvx_parseTask(Tvx_Mdl* model, void* stream, int withModel,
                                  int withParameters, int withSolution) {
    return onModel(model, -1001, [&](Model& m) -> TvxResult {
        if (!stream) return -1001;
        m.logger.writeLine("Parser started.");
        const int64_t start = platform::tickCount();
        const TvxResult code = readTaskFile(m, *static_cast<std::istream*>(stream), withModel != 0,
                                            withParameters != 0, withSolution != 0);
        if (code == 0) m.logger.writeLine(timeLine("Parser terminated. Time : ", start));
        return code;
    });
}

}  // extern "C"

// Interface functions of task files.
#include <fstream>
#include <istream>
#include <locale>
#include <sstream>

#include "api/Handles.h"
#include "core/platform/Platform.h"
#include "io/TaskFile.h"

using namespace Tarvo;

namespace {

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
        std::ifstream in(fileName, std::ios::binary);
        if (!in.is_open()) return -1001;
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

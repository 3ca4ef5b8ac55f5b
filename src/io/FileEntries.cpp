// Interface functions of model, solution and basis files.
//
// Model, solution and basis files choose their reader or writer by the suffixes the file part
// of the name holds, compared without regard to case.

#include <charconv>
#include <chrono>

#include "api/Handles.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "io/ModelFiles.h"
#include "tarvex.h"

using namespace Tarvo;

namespace {

bool holds(const std::string& part, const char* suffix) {
    return part.find(suffix) != std::string::npos;
}

TvxResult readByName(Model& m, const char* fileName) {
    const std::string part = modelFilePart(fileName);
    if (holds(part, ".lp") || holds(part, ".ilp")) return m.readLpFile(fileName);
    if (holds(part, ".mps") || holds(part, ".qps")) return m.readMpsFile(fileName);
    if (holds(part, ".dat-s")) {
        // The SDPA read polls for Ctrl-C (a large file takes long): the handler listens while
        // it reads, and a press ends the read with -9002.
        CtrlCHandler listening;
        listening.install();
        const RunStop::Reading reading;
        return m.readSdpaFile(fileName);
    }
    return m.readMpsFile(fileName);
}

// Why a name chooses no writer: "File [x.txt]: its name holds none of .bas or .sol".
std::string unknownForm(const char* fileName, const char* suffixes) {
    return "File [" + std::string(fileName) + "]: its name holds none of " + suffixes;
}

}  // namespace

extern "C" {

TVX_API TvxResult Tvx_readProb(Tvx_Mdl* model, const char* fileName) {
    return onModel(model, -1001, [&](Model& m) -> TvxResult {
        if (!fileName) return m.refuse(-1001, "Model file name: a null pointer");
        m.logger.logTextWithString("Reader started. File    : ", fileName);
        const auto start = std::chrono::steady_clock::now();
        const TvxResult code = guardedCall(-1001, [&] { return readByName(m, fileName); });
        if (code != 0) {
            // Whichever reader failed, and whatever the model held before: an empty model.
            m.becomeEmpty();
            return code;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[64];
        const auto written =
            std::to_chars(text, text + sizeof text - 2, seconds, std::chars_format::fixed, 3);
        *written.ptr = 's';
        written.ptr[1] = '\0';
        m.logger.logTextWithString("Reader terminated. Time : ", text);
        m.logger.writeLine("");
        return 0;
    });
}

TVX_API TvxResult Tvx_writeProb(Tvx_Mdl* model, const char* fileName) {
    return onModel(model, -1002, [&](Model& m) -> TvxResult {
        if (!fileName) return m.refuse(-1002, "Model file name: a null pointer");
        const std::string part = modelFilePart(fileName);
        if (holds(part, ".lp")) return m.writeLpFile(fileName);
        if (holds(part, ".ilp")) return m.writeIisLpFile(fileName);
        if (holds(part, ".mps") || holds(part, ".qps")) return m.writeModelFile(fileName);
        if (holds(part, ".dat-s")) return m.writeSdpaFile(fileName);
        return m.refuse(-1002, unknownForm(fileName, ".lp, .ilp, .mps, .qps or .dat-s"));
    });
}

TVX_API TvxResult Tvx_writeSoln(Tvx_Mdl* model, const char* fileName) {
    return onModel(model, -1002, [&](Model& m) -> TvxResult {
        if (!fileName) return m.refuse(-1002, "Solution file name: a null pointer");
        const std::string part = modelFilePart(fileName);
        if (holds(part, ".bas")) return m.writeBasisFile(fileName);
        if (holds(part, ".sol")) return m.writeSolutionFile(fileName);
        return m.refuse(-1002, unknownForm(fileName, ".bas or .sol"));
    });
}

}  // extern "C"

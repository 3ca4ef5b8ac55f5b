// Interface functions of solving, status, logging and the mixed-integer callbacks.
#include <cfloat>
#include <cstring>
#include <string>

#include "api/CallbackContext.h"
#include "api/Handles.h"

using namespace Tarvo;

namespace {

// "a quadratic model" and the like.
std::string modelKindText(const Model& m) {
    if (!m.problem) return "this model";
    switch (m.problem->modelType()) {
        case ModelType::Linear: return "a linear model";
        case ModelType::Quadratic: return "a quadratic model";
        case ModelType::Conic: return "a second-order cone model";
        case ModelType::Semidefinite: return "a semidefinite model";
        case ModelType::QuadraticallyConstrained: return "a quadratically constrained model";
        case ModelType::MixedInteger: return "a mixed-integer model";
        default: return "this model";
    }
}

// A solve or IIS call refused by the flow choice (-9011, -9012), or an IIS call on a model that
// is not infeasible (-3005), that did not say why says it in one line.
TvxResult explainedRefusal(Model& m, int linesBefore, TvxResult code) {
    if ((code != -9011 && code != -9012 && code != -3005) || m.logger.linesWritten() != linesBefore) return code;
    if (code == -3005)
        return m.refuse(code, std::string("No IIS: the model's status is ") +
                                  statusText(m.result ? m.result->status : ModelStatus::Unknown) + ", not INFEASIBLE");
    if (code == -9012) return m.refuse(code, "No method of this library takes " + modelKindText(m));
    const IntParamEntry* method = m.parameters().findInt("Method");
    return m.refuse(code, "Method " + std::to_string(method ? method->value : 0) + " does not solve " +
                              modelKindText(m) + " (-1 or 2 do)");
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ solving and status

TVX_API TvxResult Tvx_solveProb(Tvx_Mdl* model) {
    return onModel(model, -1, [](Model& m) {
        const int linesBefore = m.logger.linesWritten();
        return explainedRefusal(m, linesBefore, m.solve());
    });
}

TVX_API TvxResult Tvx_computeIIS(Tvx_Mdl* model) {
    return onModel(model, -1, [](Model& m) {
        const int linesBefore = m.logger.linesWritten();
        return explainedRefusal(m, linesBefore, m.computeIIS());
    });
}

TVX_API TvxResult Tvx_displayResults(Tvx_Mdl* model) {
    return onModel(model, -1, [](Model& m) { return m.displayResults(); });
}

TVX_API int Tvx_getStatus(Tvx_Mdl* model) {
    return inSeat(model, int(ModelStatus::Unknown),
                  [](Model& m) { return m.result ? int(m.result->status) : int(ModelStatus::Unknown); });
}

TVX_API void Tvx_explainStatus(Tvx_Mdl*, int status, char* buffer) {
    if (!buffer) return;
    std::strcpy(buffer, statusText(status));
}

// ------------------------------------------------------------------ logging

// The log settings of a model that another call holds stay as they are (its solve writes
// through them).
TVX_API TvxResult Tvx_setLogToConsole(Tvx_Mdl* model, int flag) {
    inSeat(model, 0, [&](Model& m) {
        getMessageChannel(m.logger.channelIndex()).setConsole(flag != 0);
        return 0;
    });
    return 0;
}

TVX_API TvxResult Tvx_setLogFile(Tvx_Mdl* model, const char* fileName) {
    if (!fileName) return 0;
    onModel(model, 0, [&](Model& m) {
        getMessageChannel(m.logger.channelIndex()).openFile(fileName);
        return 0;
    });
    return 0;
}

TVX_API TvxResult Tvx_setLogCallback(Tvx_Mdl* model, Tvx_LogCallback callback, void* userdata) {
    inSeat(model, 0, [&](Model& m) {
        getMessageChannel(m.logger.channelIndex()).setCallback(callback, userdata);
        return 0;
    });
    return 0;
}

// ------------------------------------------------------------------ mixed-integer callbacks

TVX_API TvxResult Tvx_setCallback(Tvx_Mdl* model, Tvx_MipCallback callback, void* userdata) {
    onModel(model, 0, [&](Model& m) {
        if (!m.runControl) m.runControl = std::make_unique<RunControl>();
        m.runControl->setCallback(reinterpret_cast<MipCallback>(callback), userdata, model);
        return 0;
    });
    return 0;
}

TVX_API TvxResult Tvx_getCallback(Tvx_Mdl* model, Tvx_MipCallback* callback) {
    if (!callback) return 0;
    *callback = inSeat(model, static_cast<Tvx_MipCallback>(nullptr), [](Model& m) {
        return m.runControl ? reinterpret_cast<Tvx_MipCallback>(m.runControl->callback()) : nullptr;
    });
    return 0;
}

TVX_API TvxResult Tvx_cbget(void* cbdata, int what, void* arg1, void* arg2) {
    if (what < 3 || what > 5) {
        logError("Tvx_cbget: what " + std::to_string(what) + " is not one of 3 to 5: refused.");
        return -5000;
    }
    MipCallbackInterface* plugin = callbackInterfaceOf(cbdata);
    if (!plugin) return -1;
    return guardedCall(-1, [&] { return plugin->query(what, arg1, arg2); });
}

TVX_API TvxResult Tvx_cbcut(void* cbdata, void* arg1, void* arg2, void* arg3, char sense,
                            double rhs) {
    double lower, upper;
    if (sense == 'L' || sense == 'l') {
        lower = -DBL_MAX;
        upper = rhs;
    } else if (sense == 'G' || sense == 'g') {
        lower = rhs;
        upper = DBL_MAX;
    } else {
        logError(std::string("Tvx_cbcut: sense '") + sense + "' is neither L nor G: refused.");
        return -5002;
    }
    MipCallbackInterface* plugin = callbackInterfaceOf(cbdata);
    if (!plugin) return -1;
    return guardedCall(-1, [&] { return plugin->cut(arg1, arg2, arg3, lower, upper, 0.0, false); });
}

TVX_API TvxResult Tvx_cbsolution(void* cbdata, const double* solution, double* objective, void* arg) {
    if (objective) *objective = 1e20;
    MipCallbackInterface* plugin = callbackInterfaceOf(cbdata);
    if (!plugin) return -1;
    return guardedCall(-1, [&] { return plugin->solution(solution, objective, arg); });
}

TVX_API TvxResult Tvx_cbbranch(void* cbdata, void* arg1, void* arg2, void* arg3) {
    MipCallbackInterface* plugin = callbackInterfaceOf(cbdata);
    if (!plugin) return -1;
    return guardedCall(-1, [&] { return plugin->branch(arg1, arg2, arg3); });
}

}  // extern "C"

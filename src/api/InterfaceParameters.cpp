// Interface functions that set and read parameters by name.
#include <string>

#include "api/Api.h"
#include "api/Handles.h"

using namespace Tarvo;

namespace {

std::string nullOutput(const char* name) {
    return "Parameter [" + std::string(name ? name : "") + "]: a null output";
}

}  // namespace

extern "C" {

TVX_API TvxResult Tvx_setIntParam(Tvx_Mdl* model, const char* name, int value) {
    return onModel(model, -4000, [&](Model& m) { return m.setIntParam(name, value); });
}

TVX_API TvxResult Tvx_getIntParam(Tvx_Mdl* model, const char* name, int* value) {
    return onModel(model, -4001, [&](Model& m) -> TvxResult {
        if (!value) return m.refuse(-4001, nullOutput(name));
        int32_t out = 0;
        TvxResult code = m.getIntParam(name, out);
        if (code == 0) *value = out;
        return code;
    });
}

TVX_API TvxResult Tvx_setRealParam(Tvx_Mdl* model, const char* name, double value) {
    return onModel(model, -4000, [&](Model& m) { return m.setRealParam(name, value); });
}

TVX_API TvxResult Tvx_getRealParam(Tvx_Mdl* model, const char* name, double* value) {
    return onModel(model, -4001, [&](Model& m) -> TvxResult {
        if (!value) return m.refuse(-4001, nullOutput(name));
        double out = 0.0;
        TvxResult code = m.getRealParam(name, out);
        if (code == 0) *value = out;
        return code;
    });
}

TVX_API TvxResult Tvx_setStrParam(Tvx_Mdl* model, const char* name, const char* value) {
    return onModel(model, -4000, [&](Model& m) -> TvxResult {
        if (!value) return m.refuse(-4000, "Parameter [" + std::string(name ? name : "") + "]: a null value");
        return m.setStrParam(name, std::string(value));
    });
}

TVX_API TvxResult Tvx_getStrParam(Tvx_Mdl* model, const char* name, int bufferSize, char* buffer) {
    return onModel(model, -4001, [&](Model& m) -> TvxResult {
        std::string value;
        TvxResult code = m.getStrParam(name, value);
        if (code == 0) boundedCopy(value, buffer, bufferSize);
        return code;
    });
}

}  // extern "C"

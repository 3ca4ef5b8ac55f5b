#pragma once
// Settings given on a benchmark's command line as name=value: an integer parameter when the
// model has one of that name, a real one otherwise.
#include <cstdlib>
#include <string>

#include "tarvex.h"

// Applies "name=value" to the model; false when it is no such setting or the value is refused.
inline bool applyBenchSetting(Tvx_Mdl* model, const std::string& setting) {
    const size_t eq = setting.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    int current = 0;
    if (Tvx_getIntParam(model, name.c_str(), &current) == 0)
        return Tvx_setIntParam(model, name.c_str(), std::atoi(value.c_str())) == 0;
    return Tvx_setRealParam(model, name.c_str(), std::strtod(value.c_str(), nullptr)) == 0;
}

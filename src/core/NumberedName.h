// A prefix followed by a decimal index ("c12", "#3"): the default names of rows and columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tarvo {

// Built by appending to the prefix: the same text as `"c" + std::to_string(k)`, which g++ 12
// reports as an overlapping copy (-Wrestrict) once it is inlined.
inline std::string numberedName(std::string_view prefix, int64_t index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

}  // namespace Tarvo

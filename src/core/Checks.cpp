#include "core/Checks.h"

namespace Tarvo {

void failCheck(const char* condition, const std::string& message, const char* file, int line) {
    throw InternalCheckException("Internal check failed: " + message + " (" + condition + ", " + file + ":" +
                                 std::to_string(line) + ")");
}

}  // namespace Tarvo

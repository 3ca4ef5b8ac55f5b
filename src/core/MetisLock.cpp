#include "core/MetisLock.h"

namespace Tarvo {

std::mutex& metisLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace Tarvo

#include "core/MetisLock.h"

namespace Tarvo {

// Never destroyed: an ordering abandoned after Ctrl-C may still hold it while the process ends.
std::mutex& metisLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

}  // namespace Tarvo

#include "core/OpenMpThreads.h"

#include <omp.h>

namespace Tarvo {

OpenMpThreadScope::OpenMpThreadScope(int threads) : previous_(omp_get_max_threads()) {
    if (threads > 0) omp_set_num_threads(threads);
}

OpenMpThreadScope::~OpenMpThreadScope() { omp_set_num_threads(previous_); }

}  // namespace Tarvo

// Task-file reader: header, parameters, every model type and the solution section.
#include <sstream>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tvx_Mdl* model = tarvexfuzz::fuzzModel();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (__Tvx_parseTask(model, &in, 1, 1, 1) == 0) {
        Tvx_getNumCols(model);
        Tvx_getNumRows(model);
    }
    return 0;
}

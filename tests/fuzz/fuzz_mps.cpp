// MPS reader: fixed and free form, every section, through the interface.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvexfuzz::readModelFile(data, size, ".mps");
    return 0;
}

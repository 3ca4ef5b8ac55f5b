// SDPA sparse reader and its conversion into the model store, through the interface.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvexfuzz::readModelFile(data, size, ".dat-s");
    return 0;
}

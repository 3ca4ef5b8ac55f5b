// MPS reader: fixed and free form, every section, through the interface; a file that reads is
// written back and must read again as the same model.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvexfuzz::readModelFile(data, size, ".mps", true);
    return 0;
}

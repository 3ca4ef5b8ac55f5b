// LP reader: tokenizer, grammar and name rules, through the interface.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvexfuzz::readModelFile(data, size, ".lp");
    return 0;
}

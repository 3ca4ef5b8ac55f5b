#pragma once
#include <cstdint>
#include <string>

namespace Tarvo {

// Processor identification recorded once, on first use; read-only afterwards.
struct ProcessorFeatures {
    int32_t highestLeaf = 0;
    uint32_t leaf1Ebx = 0;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    std::string vendor;  // "GenuineIntel", "AuthenticAMD", ...
    std::string brand;
};

// Runs the identification instruction and fills the process-wide record.
void probeProcessor();
// The record, probed on the first call.
const ProcessorFeatures& processorFeatures();
// True when the processor has AVX2 and FMA and the system saves their registers.
bool avx2AndFmaUsable(const ProcessorFeatures& features);

// Vector alignment in bytes (64, 32, 16 or 8) for the given or the recorded processor.
int simdAlignmentFor(const ProcessorFeatures& features);
int getSimdAlignment();

}  // namespace Tarvo

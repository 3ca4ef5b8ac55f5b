#include "core/platform/Processor.h"

#include <cpuid.h>

#include <cstring>

namespace Tarvo {
namespace {

ProcessorFeatures& record() {
    static ProcessorFeatures features;
    return features;
}

// Filled on first use: the identification instruction traps to the hypervisor on virtual
// machines (some ten microseconds each), which a run that never asks should not pay.
const ProcessorFeatures& probedRecord() {
    static const bool probed = (probeProcessor(), true);
    (void)probed;
    return record();
}

}  // namespace

void probeProcessor() {
    ProcessorFeatures features;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        features.highestLeaf = int32_t(a);
        char vendor[13];
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        vendor[12] = '\0';
        features.vendor = vendor;
    }
    if (features.highestLeaf >= 1 && __get_cpuid_count(1, 0, &a, &b, &c, &d)) {
        features.leaf1Ebx = b;
        features.leaf1Ecx = c;
        features.leaf1Edx = d;
    }
    if (features.highestLeaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) features.leaf7Ebx = b;
    unsigned maxExtended = __get_cpuid_max(0x80000000u, nullptr);
    if (maxExtended >= 0x80000004u) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
            std::memcpy(brand + 16 * leaf, &a, 4);
            std::memcpy(brand + 16 * leaf + 4, &b, 4);
            std::memcpy(brand + 16 * leaf + 8, &c, 4);
            std::memcpy(brand + 16 * leaf + 12, &d, 4);
        }
        features.brand = brand;
    }
    record() = features;
}

const ProcessorFeatures& processorFeatures() { return probedRecord(); }

bool avx2AndFmaUsable(const ProcessorFeatures& f) {
    const bool osSaves = (f.leaf1Ecx >> 27) & 1u;  // OSXSAVE: the system saves the vector state
    if (!osSaves || !((f.leaf7Ebx >> 5) & 1u) || !((f.leaf1Ecx >> 12) & 1u)) return false;
    // The system saves the SSE and AVX registers (XCR0 bits 1 and 2).
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6u) == 6u;
}

int simdAlignmentFor(const ProcessorFeatures& f) {
    const uint32_t avx512 = (1u << 16) | (1u << 26) | (1u << 27) | (1u << 28);
    if (f.leaf7Ebx & avx512) return 64;
    if ((f.leaf1Ecx & (1u << 28)) || (f.leaf7Ebx & (1u << 5))) return 32;
    if (f.leaf1Edx & (1u << 26)) return 16;
    return 8;
}

int getSimdAlignment() { return simdAlignmentFor(probedRecord()); }

}  // namespace Tarvo

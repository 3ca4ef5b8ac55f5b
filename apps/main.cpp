// The tarvex program: the library's command-line front end.
#include <malloc.h>

#include "tarvex.h"

int main(int argc, char** argv) {
    // A solve allocates and frees large work arrays phase after phase. Keeping freed memory
    // in the process (instead of handing every large block back to the system and mapping
    // it again) spares a page fault for every page of every new array; the program ends
    // after one solve, so the memory kept is bounded by the solve's own peak.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    return Tvx_startCmd(argc, argv);
}

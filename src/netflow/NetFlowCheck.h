#pragma once
// Internal index contracts of the network-flow routines (node and arc indices in range,
// arc lists ascending, room in a mark list). They cost a pass over the data, so they are
// tested in the checking build (TARVEX_CHECKED, on in the sanitizer build) only; a broken
// contract there raises the internal-error exception.
#include "core/Exceptions.h"

#ifdef TARVEX_CHECKED
#define NETFLOW_CHECK(condition)                                 \
    do {                                                         \
        if (!(condition)) throw ::Tarvo::ErrorException();       \
    } while (0)
#else
#define NETFLOW_CHECK(condition) \
    do {                         \
    } while (0)
#endif

#pragma once
// Internal index contracts of the network-flow routines (node and arc indices in range,
// arc lists ascending, room in a mark list). They cost a pass over the data, so they are
// tested in the checking build (TARVEX_CHECKS, on in the sanitizer build) only; a broken
// contract there raises the internal-error exception.
#include "core/Checks.h"

#define NETFLOW_CHECK(condition) TARVEX_CHECK(condition, "network-flow index contract")

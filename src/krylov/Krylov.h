#pragma once
// Krylov solvers of the library, driven by reverse communication.
#include "krylov/Gmres.h"

#pragma once
// LSMR for min ||A y - b||^2 + damp^2 ||y||^2 by reverse communication: the host applies A
// and its transpose. Each call advances the solve until it needs the host and says what in
// `action`: 1 v += A'u, 2 u += A v, 3 the host tests convergence itself (leave info.flag 0
// to go on, set it to stop), 0 the solve is over (the reason in info.flag). A call with
// action 0 starts a solve with b in u. The options and results are the Kolm records.
//
// Exit flags: 0 x = 0 is exact, 1 compatible system solved to atol/btol, 2 least-squares
// solution to atol, 3 cond estimate above conlim, 4 and 5 the same as 1 and 2 at machine
// precision, 6 cond too large for the machine, 7 iteration limit, 8 allocation failed,
// 9 release failed, 10 m or n below 1.
#include <cstdint>
#include <string>
#include <vector>

#include "supernodal/interface/KolmRecords.h"

namespace Tarvo {

using LsmrOptions = KOLM_LSMR_OPTIONS;
using LsmrInform = KOLM_LSMR_INFO;

// What a solve keeps between calls; the work arrays are also kept from one solve to the next.
struct LsmrState {
    int resume = 0;  // 0 start, 1 after the first A'u, 2 after A v, 3 after A'u, 4 after a host test
    int32_t savedFlag = 0;
    std::vector<double> h, hbar, local;
    // Recurrences.
    double alpha = 0, beta = 0, alphabar = 0, zetabar = 0, rho = 1, rhobar = 1, cbar = 1, sbar = 0;
    double betadd = 0, betad = 0, rhodold = 1, tautildeold = 0, thetatilde = 0, zeta = 0, d = 0;
    double normA2 = 0, maxrbar = 0, minrbar = 0, ctol = 0;
    double test1 = 0, test2 = 0, test3 = 0, rtol = 0;
    int32_t itnlim = 0, testInterval = 0;
    int32_t localSize = 0, localPointer = 0, localUsed = 0;
    bool localFull = false, localOn = false;
    int32_t outUnit = -1, errUnit = -1;
    bool outOn = false, errOn = false, damped = false;
    double damp = 0;
    int32_t linesPrinted = 0, testCounter = 0;
};

void lsmrSolve(int32_t& action, int32_t m, int32_t n, double* u, double* v, double* y, LsmrState& state,
               const LsmrOptions& options, LsmrInform& inform, const double* damp);
// Releases the work arrays (status 0: nothing here can fail).
void lsmrFreeWorkspace(LsmrState& state, int32_t& status);
// The 54-character message of an exit flag ("Unknown exit flag" outside 0..10).
std::string lsmrMessage(int32_t flag);

}  // namespace Tarvo

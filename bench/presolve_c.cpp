// Presolver C on every problem of a set: the passes built so far in the order of its driver,
// then the table of PresolveBench.h (rows, columns and entries left and removed, the objective
// against the known optimum, the KKT errors of the restored solution and the times). Each
// line ends with presolver B's figures for the same problem, run right after it: rows,
// columns and entries left, presolve and total time. A restored basis whose statuses disagree
// with values or duals, or that does not hold exactly m basic entries, is noted on its line
// and tallied at the end.
//
//   bench_presolve_c [set] [--only file[,file...]] [--csv out.csv]
#include <cstdio>

#include "../tests/presolve/PresolverCRoundTrip.h"
#include "PresolveBench.h"

int main(int argc, char** argv) {
    const presolvebench::Options options = presolvebench::parseOptions(argc, argv, [](char**, int, int&) { return false; });
    return presolvebench::runTable(options, [](const Tarvo::ProblemData& p) {
        presolvetest::RoundTrip trip = presolvectest::roundTripC(p);
        const presolvetest::RoundTrip b = presolvetest::roundTripB(p);
        char beside[128];
        std::snprintf(beside, sizeof beside, "B: %d %d %d  pre %.3f total %.3f", b.rowsLeft, b.columnsLeft,
                      b.nonzerosLeft, b.presolveSeconds,
                      b.presolveSeconds + b.solveSeconds + b.postsolveSeconds);
        trip.note = beside;
        if (!trip.restored) return trip;
        const kkt::StatusErrors statuses = kkt::checkStatuses(p, *trip.restored);
        if (statuses.basicCount != p.numRows() || statuses.largest() > 1e-6) {
            char text[96];
            std::snprintf(text, sizeof text, "  basis: %d basic of %d rows, status error %.2g", statuses.basicCount,
                          p.numRows(), statuses.largest());
            trip.note += text;
            trip.tally = "basis not consistent";
        }
        return trip;
    });
}

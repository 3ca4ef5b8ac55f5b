// Presolver C on every problem of a set: its driver's passes, then the table of
// PresolveBench.h (rows, columns and entries left and removed, the objective against the known
// optimum, the KKT errors of the restored solution and the times). Each line ends with
// presolver B's figures for the same problem, run right after it: rows, columns and entries
// left, presolve and total time. Both presolvers take the settings their stages in the simplex
// flow choose for the model's size (presolver C's option windows, presolver B's instance
// settings). A restored basis whose statuses disagree with values or duals, or that does not
// hold exactly m basic entries, is noted on its line and tallied at the end.
//
//   bench_presolve_c [set] [--only file[,file...]] [--csv out.csv] [--simple-passes]
//
// --simple-passes runs only presolver C's simple passes (clean-up, singletons, forcing rows,
// row activities and the hash-based duplicate passes) in their places of the driver's schedule.
#include <cstdio>
#include <cstring>

#include "../tests/presolve/PresolverCRoundTrip.h"
#include "PresolveBench.h"
#include "presolve/SimplexPresolveDriver.h"

int main(int argc, char** argv) {
    bool simplePasses = false;
    const presolvebench::Options options = presolvebench::parseOptions(argc, argv, [&](char** args, int, int& i) {
        if (std::strcmp(args[i], "--simple-passes") != 0) return false;
        simplePasses = true;
        return true;
    });
    if (simplePasses) std::printf("presolver C: simple passes only\n");
    int restoredCount = 0, consistent = 0;
    const int code = presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) {
        const Tarvo::ParameterTable params;
        Tarvo::Tarvo018::PresolveOptionsC optionsC;
        Tarvo::Tarvo018::PresolveScheduleC schedule;
        Tarvo::Tarvo018::chooseOptionsC(optionsC, schedule, p.numRows(), p.numColumns(), p.numNonzeros(), params);
        schedule.simplePassesOnly = simplePasses;
        presolvetest::RoundTrip trip = presolvectest::roundTripC(p, optionsC, schedule);
        Tarvo::PresolveSettings settingsB;
        Tarvo::tuneSettingsForInstance(settingsB, p);
        Tarvo::applyPresolveParameters(settingsB, params);
        const presolvetest::RoundTrip b = presolvetest::roundTripB(p, settingsB);
        char beside[128];
        std::snprintf(beside, sizeof beside, "B: %d %d %d  pre %.3f total %.3f", b.rowsLeft, b.columnsLeft,
                      b.nonzerosLeft, b.presolveSeconds,
                      b.presolveSeconds + b.solveSeconds + b.postsolveSeconds);
        trip.note = beside;
        if (!trip.restored) return trip;
        ++restoredCount;
        const kkt::StatusErrors statuses = kkt::checkStatuses(p, *trip.restored);
        if (statuses.basicCount == p.numRows() && statuses.largest() <= 1e-6) {
            ++consistent;
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "  basis: %d basic of %d rows, status error %.2g", statuses.basicCount,
                          p.numRows(), statuses.largest());
            trip.note += text;
            trip.tally = "basis not consistent";
        }
        return trip;
    });
    std::printf("restored bases with exactly m basic entries and statuses that agree with values and duals (1e-6): "
                "%d of %d\n", consistent, restoredCount);
    return code;
}

// Presolver B on every problem of a set: the simplex presolver's passes with the default
// settings (or with the switches below), then the table of PresolveBench.h.
//
//   bench_presolve_b [set] [--no-substitution] [--no-dependent-rows] [--only file[,file...]]
//                    [--csv out.csv]
//
// --no-substitution leaves the free-column substitution out, --no-dependent-rows the search
// for dependent rows.
#include <string>

#include "PresolveBench.h"

int main(int argc, char** argv) {
    Tarvo::PresolveSettings settings;
    const presolvebench::Options options = presolvebench::parseOptions(argc, argv, [&](char** args, int, int& i) {
        const std::string arg = args[i];
        if (arg == "--no-substitution") settings.enableColumnSubstitution = settings.enableSingletonSubstitution = 0;
        else if (arg == "--no-dependent-rows") settings.enableDependentRows = 0;
        else return false;
        return true;
    });
    return presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) { return presolvetest::roundTripB(p, settings); });
}

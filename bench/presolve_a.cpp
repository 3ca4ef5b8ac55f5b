// Presolver A on every problem of a set: the full schedule, then the table of PresolveBench.h.
//
//   bench_presolve_a [set] [--second] [--only file[,file...]] [--csv out.csv]
//                    [--skip pass[,pass...]]
//
// --second runs the second form of the schedule; --skip leaves passes out (to find the pass
// behind a failure).
#include <string>

#include "PresolveBench.h"

int main(int argc, char** argv) {
    Tarvo::FullScheduleSettings settings;
    std::string skip;
    const presolvebench::Options options = presolvebench::parseOptions(argc, argv, [&](char** args, int count, int& i) {
        const std::string arg = args[i];
        if (arg == "--second") settings.secondForm = true;
        else if (arg == "--skip" && i + 1 < count) skip = "," + std::string(args[++i]) + ",";
        else return false;
        return true;
    });
    if (!skip.empty())
        settings.skipPass = [&](const char* pass) { return skip.find("," + std::string(pass) + ",") != std::string::npos; };
    return presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) { return presolvetest::roundTrip(p, settings); });
}

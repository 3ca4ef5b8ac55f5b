// Writes every model of a benchmark set back as MPS and as LP through the C interface, reads
// each written file into a fresh model and solves it: a file that reads back as the same
// model gives the same status and objective. Prints one line per model and the counts; a
// quadratic model's LP write must be refused (an LP file cannot hold its quadratic part).
//
//   bench_model_file_roundtrip <set> [--only file[,file...]] [--tolerance t] [--csv out.csv]
//
// <set> is a folder of the benchmark data (netlib, netlib-infeas, maros-meszaros, ...);
// objectives count as the same within t relative to the larger of 1 and their size (1e-6, the
// measure bench_solve_set takes against the known optima: the LP form lists the columns in
// another order, and the solve takes another path to the optimum). The summary gives the
// largest relative difference of each form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchHome.h"
#include "DataFiles.h"
#include "api/Handles.h"
#include "api/Model.h"
#include "io/RoundTripCheck.h"

namespace {

namespace fs = std::filesystem;

// "same", "refused" (an LP write of a quadratic model, as it must be) or what differs.
std::string verdict(const roundtrip::Outcome& original, const roundtrip::Outcome& back, int writeCode,
                    bool refusalExpected, double tolerance) {
    if (refusalExpected) return writeCode != 0 ? "refused" : "WRITTEN";
    if (writeCode != 0) return "WRITE " + std::to_string(writeCode);
    if (back.code != 0) return "READ " + std::to_string(back.code);
    if (roundtrip::sameAnswer(original, back, tolerance)) return "same";
    char text[96];
    std::snprintf(text, sizeof text, "DIFFERS %d %.12g", back.status, back.objective);
    return text;
}

// Whether the model read has a quadratic objective.
bool hasQuadraticObjective(Tvx_Mdl* model) {
    Tarvo::Model& m = *Tarvo::toModel(model);
    m.ensureStoreLoaded();
    return m.store->countNonzeroQ() > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <set> [--only file,...] [--tolerance t] [--csv out.csv]\n", argv[0]);
        return 2;
    }
    ensureBenchInstallationHome();
    const std::string set = argv[1];
    std::set<std::string> only;
    double tolerance = 1e-6;
    std::string csvPath;
    for (int k = 2; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--only" && k + 1 < argc) {
            std::stringstream list(argv[++k]);
            for (std::string name; std::getline(list, name, ',');) only.insert(name);
        } else if (arg == "--tolerance" && k + 1 < argc) {
            tolerance = std::atof(argv[++k]);
        } else if (arg == "--csv" && k + 1 < argc) {
            csvPath = argv[++k];
        }
    }
    const fs::path folder = fs::path(TARVEX_BENCH_DATA) / set;
    const std::vector<fs::path> files = datafiles::filesIn(folder);
    if (files.empty()) {
        std::fprintf(stderr, "no model files in %s\n", folder.c_str());
        return 2;
    }
    const fs::path scratch = fs::temp_directory_path() / ("tarvex_roundtrip_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::ofstream csv;
    if (!csvPath.empty()) {
        csv.open(csvPath);
        csv << "problem,status,objective,mps,lp,seconds\n";
    }

    std::printf("%-14s %6s %22s  %-28s %-28s %8s\n", "problem", "status", "objective", "MPS", "LP", "seconds");
    int models = 0, mpsSame = 0, lpSame = 0, lpChecked = 0, lpRefused = 0, quadratic = 0;
    double total = 0.0, mpsWorst = 0.0, lpWorst = 0.0;
    // Relative difference of two optimal objectives (0 otherwise).
    const auto difference = [](const roundtrip::Outcome& a, const roundtrip::Outcome& b) {
        if (a.code != 0 || b.code != 0 || a.status != 1 || b.status != 1) return 0.0;
        return std::fabs(a.objective - b.objective) / std::max(1.0, std::fabs(a.objective));
    };
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        if (!only.empty() && !only.count(name) && !only.count(file.stem().stem().string())) continue;
        bool isQuadratic = false;
        {
            roundtrip::QuietModel probe;
            if (Tvx_readProb(probe.get(), file.c_str()) == 0) isQuadratic = hasQuadraticObjective(probe.get());
        }
        const roundtrip::RoundTrip r = roundtrip::roundTrip(file.string(), (scratch / "back").string());
        ++models;
        const double seconds = r.original.seconds + r.mps.seconds + r.lp.seconds;
        total += seconds;
        if (r.original.code != 0) {
            std::printf("%-14s   READ %d\n", name.c_str(), r.original.code);
            continue;
        }
        const std::string mps = verdict(r.original, r.mps, r.mpsWrite, false, tolerance);
        const std::string lp = verdict(r.original, r.lp, r.lpWrite, isQuadratic, tolerance);
        mpsSame += mps == "same";
        mpsWorst = std::max(mpsWorst, difference(r.original, r.mps));
        if (!isQuadratic) lpWorst = std::max(lpWorst, difference(r.original, r.lp));
        if (isQuadratic) {
            ++quadratic;
            lpRefused += lp == "refused";
        } else {
            ++lpChecked;
            lpSame += lp == "same";
        }
        std::printf("%-14s %6d %22.12g  %-28s %-28s %8.2f\n", name.c_str(), r.original.status, r.original.objective,
                    mps.c_str(), lp.c_str(), seconds);
        std::fflush(stdout);
        if (csv) csv << name << ',' << r.original.status << ',' << r.original.objective << ',' << mps << ',' << lp << ','
                     << seconds << '\n';
    }
    fs::remove_all(scratch);
    std::printf("\n%s: %d models; MPS form same answer: %d of %d (largest objective difference %.2g); "
                "LP form same answer: %d of %d (largest %.2g); LP write refused for %d of %d quadratic models; "
                "%.1f s\n",
                set.c_str(), models, mpsSame, models, mpsWorst, lpSame, lpChecked, lpWorst, lpRefused, quadratic,
                total);
    return mpsSame == models && lpSame == lpChecked && lpRefused == quadratic ? 0 : 1;
}

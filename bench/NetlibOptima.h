#pragma once
// The mid-size Netlib problems and their published optima (those of c x in the minimisation
// form; scrs8 with the value the README of the data gives), and the loop that reads them.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/MpsProblemData.h"
#include "model/ProblemData.h"

struct KnownOptimum {
    const char* file;
    double optimum;
};

inline const KnownOptimum kMidSizeNetlib[] = {
    {"adlittle.mps.gz", 2.2549496316e+05},  {"blend.mps.gz", -3.0812149846e+01},
    {"sc105.mps.gz", -5.2202061212e+01},    {"scagr7.mps.gz", -2.3313892548e+06},
    {"share1b.mps.gz", -7.6589318579e+04},  {"share2b.mps.gz", -4.1573224074e+02},
    {"stocfor1.mps.gz", -4.1131976219e+04}, {"israel.mps.gz", -8.9664482186e+05},
    {"e226.mps.gz", -1.8751929066e+01},     {"lotfi.mps.gz", -2.5264706062e+01},
    {"bore3d.mps.gz", 1.3730803942e+03},    {"capri.mps.gz", 2.6900129138e+03},
    {"scorpion.mps.gz", 1.8781248227e+03},  {"sctap1.mps.gz", 1.4122500000e+03},
    {"scfxm1.mps.gz", 1.8416759028e+04},    {"boeing1.mps.gz", -3.3521356751e+02},
    {"grow7.mps.gz", -4.7787811815e+07},    {"etamacro.mps.gz", -7.5571521774e+02},
    {"agg.mps.gz", -3.5991767287e+07},      {"agg3.mps.gz", 1.0312115935e+07},
    {"standata.mps.gz", 1.2576995000e+03},  {"scsd1.mps.gz", 8.6666666743e+00},
    {"scsd6.mps.gz", 5.0500000078e+01},     {"degen2.mps.gz", -1.4351780000e+03},
    {"finnis.mps.gz", 1.7279096547e+05},    {"fffff800.mps.gz", 5.5567961165e+05},
    {"bnl1.mps.gz", 1.9776292856e+03},      {"ship04s.mps.gz", 1.7987147004e+06},
    {"ship04l.mps.gz", 1.7933245380e+06},   {"scrs8.mps.gz", 9.0429695380e+02},
    {"seba.mps.gz", 1.5711600000e+04},      {"gfrd-pnc.mps.gz", 6.9022359995e+06},
    {"modszk1.mps.gz", 3.2061972906e+02},   {"shell.mps.gz", 1.2088253460e+09},
    {"25fv47.mps.gz", 5.5018458883e+03},    {"scfxm2.mps.gz", 3.6660261565e+04},
    {"sctap2.mps.gz", 1.7248071429e+03},    {"ship08s.mps.gz", 1.9200982105e+06},
    {"grow15.mps.gz", -1.0687094129e+08},   {"pilot4.mps.gz", -2.5811392641e+03},
    {"maros.mps.gz", -5.8063743701e+04},    {"ship12l.mps.gz", 1.4701879193e+06},
    {"sierra.mps.gz", 1.5394362184e+07},    {"standmps.mps.gz", 1.4060175000e+03},
    {"tuff.mps.gz", 2.9214776509e-01},      {"vtpbase.mps.gz", 1.2983146246e+05},
    {"woodw.mps.gz", 1.3044763331e+00},     {"fit1d.mps.gz", -9.1463780924e+03},
    {"qap8.mps.bz2", 2.0350000000e+02},     {"d6cube.mps.gz", 3.1549166667e+02},
};

// Reads each mid-size Netlib problem whose file name contains one of `filters` (all when empty)
// from the bench data folder and hands it to visit(known, path, problem). A file that cannot be
// read is reported on stderr and skipped.
template <class Visit>
void forEachMidSizeNetlib(const std::vector<std::string>& filters, Visit visit) {
    const std::filesystem::path folder = std::filesystem::path(TARVEX_BENCH_DATA) / "netlib";
    for (const KnownOptimum& known : kMidSizeNetlib) {
        const std::string name = known.file;
        if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string& f) {
                return name.find(f) != std::string::npos;
            }))
            continue;
        const std::string path = (folder / name).string();
        std::unique_ptr<Tarvo::ProblemData> problem;
        try {
            problem = Tarvo::readMpsProblemData(path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
            continue;
        }
        visit(known, path, *problem);
    }
}

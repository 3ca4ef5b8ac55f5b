// The default thread count comes from the CPU topology the operating system reports: a fake
// sysfs folder and cpuinfo file stand for machines of one and of two threads per core.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "core/platform/Platform.h"

namespace fs = std::filesystem;
using Tarvo::platform::coresInTopology;

namespace {

// A processor of the fake topology: the files of its topology folder ("" leaves one out).
struct Cpu {
    std::string siblings, package, core;
};

class FakeTopology {
public:
    explicit FakeTopology(const std::string& name) : dir_(name) {}
    // cpu<k>/topology/ for each processor k, beside the folders sysfs has that are no processors.
    std::string sysfs(const std::vector<Cpu>& cpus) const {
        const fs::path root = dir_.path() / "cpu";
        fs::create_directories(root / "cpufreq");
        fs::create_directories(root / "cpuidle");
        write(root / "online", "0-" + std::to_string(cpus.size() - 1) + "\n");
        for (size_t k = 0; k < cpus.size(); ++k) {
            const fs::path topology = root / ("cpu" + std::to_string(k)) / "topology";
            fs::create_directories(topology);
            if (!cpus[k].siblings.empty()) write(topology / "thread_siblings_list", cpus[k].siblings + "\n");
            if (!cpus[k].package.empty()) write(topology / "physical_package_id", cpus[k].package + "\n");
            if (!cpus[k].core.empty()) write(topology / "core_id", cpus[k].core + "\n");
        }
        return root.string();
    }
    std::string file(const std::string& name, const std::string& text) const {
        write(dir_.path() / name, text);
        return (dir_.path() / name).string();
    }

private:
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    ProcessScratchDir dir_;
};

std::vector<int> upTo(int count) {
    std::vector<int> cpus;
    for (int k = 0; k < count; ++k) cpus.push_back(k);
    return cpus;
}

// Four processors of a machine with two threads per core, as /proc/cpuinfo lists them.
const char kCpuInfoTwoPerCore[] =
    "processor\t: 0\nvendor_id\t: GenuineIntel\nphysical id\t: 0\nsiblings\t: 4\ncore id\t\t: 0\ncpu cores\t: 2\n\n"
    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 3\nphysical id\t: 0\ncore id\t\t: 1\n";

TEST(PhysicalCores, CountedFromTheSystemsTopology) {
    FakeTopology fake("tarvex_cores_");
    const std::string none = fake.file("no-cpuinfo", "");
    // One thread per core (the 15-processor virtual machine whose processor identification
    // claims hyper-threading), two per core with the siblings written both ways, cores told
    // only by package and core id (core ids repeat across packages), nothing at all.
    // Two threads per core come as siblings k and k + 4 ("0,4") or as neighbours ("0-1").
    std::vector<Cpu> one, apart, neighbours, ids;
    for (int k = 0; k < 15; ++k) one.push_back({std::to_string(k), "0", std::to_string(k)});
    for (int k = 0; k < 8; ++k) {
        apart.push_back({std::to_string(k % 4) + "," + std::to_string(k % 4 + 4), "0", std::to_string(k % 4)});
        neighbours.push_back({std::to_string(k & ~1) + "-" + std::to_string(k | 1), "0", std::to_string(k / 2)});
    }
    for (int k = 0; k < 8; ++k) ids.push_back({"", std::to_string(k / 4), std::to_string(k % 2)});
    const std::string oneRoot = fake.sysfs(one);
    EXPECT_EQ(coresInTopology(oneRoot, none, upTo(15)), 15);
    fs::remove_all(oneRoot);
    const std::string neighbourRoot = fake.sysfs(neighbours);
    EXPECT_EQ(coresInTopology(neighbourRoot, none, upTo(8)), 4);
    fs::remove_all(neighbourRoot);
    const std::string apartRoot = fake.sysfs(apart);
    EXPECT_EQ(coresInTopology(apartRoot, none, upTo(8)), 4);
    // Only the processors the process may run on count: both threads of core 0, or one
    // thread of each of two cores.
    EXPECT_EQ(coresInTopology(apartRoot, none, {0, 4}), 1);
    EXPECT_EQ(coresInTopology(apartRoot, none, {0, 1}), 2);
    // A processor the topology does not know: no count.
    EXPECT_EQ(coresInTopology(apartRoot, none, {0, 8}), 0);
    fs::remove_all(apartRoot);
    const std::string idRoot = fake.sysfs(ids);
    EXPECT_EQ(coresInTopology(idRoot, none, upTo(8)), 4);
    fs::remove_all(idRoot);
    EXPECT_EQ(coresInTopology(fake.file("missing-root", ""), none, upTo(2)), 0);

    // A system that says simultaneous multithreading is off: every processor a core, without
    // a topology file; where it says it is on, the siblings decide.
    const std::string silent = fake.sysfs(std::vector<Cpu>(6));
    EXPECT_EQ(coresInTopology(silent, none, upTo(6)), 0);
    fs::create_directories(fs::path(silent) / "smt");
    std::ofstream(fs::path(silent) / "smt" / "active") << "0\n";
    EXPECT_EQ(coresInTopology(silent, none, upTo(6)), 6);
    EXPECT_EQ(coresInTopology(silent, none, {0, 6}), 0);
    fs::remove_all(silent);
    const std::string smtOn = fake.sysfs(apart);
    fs::create_directories(fs::path(smtOn) / "smt");
    std::ofstream(fs::path(smtOn) / "smt" / "active") << "1\n";
    EXPECT_EQ(coresInTopology(smtOn, none, upTo(8)), 4);
    fs::remove_all(smtOn);
}

TEST(PhysicalCores, TheCpuInfoFileStandsInForAMissingTopology) {
    FakeTopology fake("tarvex_cpuinfo_");
    const std::string info = fake.file("cpuinfo", kCpuInfoTwoPerCore);
    const std::string noRoot = (fs::path(info).parent_path() / "no-such-folder").string();
    EXPECT_EQ(coresInTopology(noRoot, info, upTo(4)), 2);
    EXPECT_EQ(coresInTopology(noRoot, info, {1, 3}), 1);
    // Processors whose topology folders hold none of the three files are looked up there too.
    const std::string empty = fake.sysfs({{}, {}, {}, {}});
    EXPECT_EQ(coresInTopology(empty, info, upTo(4)), 2);
    EXPECT_EQ(coresInTopology(empty, fake.file("short", "processor\t: 0\nphysical id\t: 0\ncore id\t: 0\n"), upTo(2)), 0);
}

// On this machine: at least one, and no more than the processors the process may use.
TEST(PhysicalCores, NeverMoreThanTheProcessorsTheProcessMayUse) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const int cores = Tarvo::platform::countPhysicalCores();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, CPU_COUNT(&set));
    // A process held to one processor runs one thread.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &first);
                break;
            }
        const bool held = ::sched_setaffinity(0, sizeof first, &first) == 0;
        ::_exit(held && Tarvo::platform::countPhysicalCores() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

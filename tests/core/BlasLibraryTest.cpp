// Runs under an address-space limit: the program, run in a child process under setrlimit,
// starts and solves with the interior-point method (which calls BLAS) however many threads
// the environment asks for; a run that would need more of BLAS's work buffers than the limit
// holds ends, solved or with -2, instead of spinning; and memory that runs out anywhere else
// in a solve (presolve, the crash, the simplex work vectors) ends it with -2 as well.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/ApiFixture.h"
#include "io/IoTestSupport.h"

namespace {

struct ProgramRun {
    bool finished = false;  // false: still running at the deadline (then killed)
    int exitCode = -1;
    std::string output;
};

// Runs the program with the arguments under an address-space limit of `limitBytes`, with the
// given environment variables added; waits at most `seconds`.
ProgramRun runLimited(const std::vector<std::string>& arguments, rlim_t limitBytes,
                      const std::vector<std::pair<std::string, std::string>>& environment, int seconds,
                      const std::string& outputFile) {
    ProgramRun run;
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        std::FILE* out = std::freopen(outputFile.c_str(), "w", stdout);
        if (!out || ::dup2(::fileno(stdout), 2) < 0) ::_exit(120);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        const struct rlimit limit = {limitBytes, limitBytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(121);
        std::vector<char*> argv;
        std::string program = TARVEX_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(122);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.output = Tarvo::iotest::readText(outputFile);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.finished = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = Tarvo::iotest::readText(outputFile);
    return run;
}

// An MPS model of n columns in [0, 1] and m rows "sum >= 1" ("FREE" form: the names outgrow
// the fixed fields); `columns` writes the lines of the COLUMNS section.
std::string unitBoxModel(int n, int m, const std::function<void(std::ostream&)>& columns) {
    std::ostringstream text;
    text << "NAME MODEL FREE\nROWS\n N  COST\n";
    for (int i = 0; i < m; ++i) text << " G  R" << i << "\n";
    text << "COLUMNS\n";
    columns(text);
    text << "RHS\n";
    for (int i = 0; i < m; ++i) text << "    RHS  R" << i << "  1\n";
    text << "BOUNDS\n";
    for (int j = 0; j < n; ++j) text << " UP BND  X" << j << "  1\n";
    text << "ENDATA\n";
    return text.str();
}

// n columns in blocks of 100, each block covering its row at distinct costs: BLAS level-1
// calls on vectors of n entries run on several threads.
std::string blockModel(int n) {
    const int block = 100;
    return unitBoxModel(n, n / block, [&](std::ostream& out) {
        for (int j = 0; j < n; ++j)
            out << "    X" << j << "  COST  " << 1 + (j % block) * 0.01 + (j / block) * 0.001 << "  R" << j / block
                << "  1\n";
    });
}

// A covering LP: each column in 5 of the m rows, costs 1 to 7.
std::string coveringModel(int n, int m) {
    return unitBoxModel(n, m, [&](std::ostream& out) {
        uint32_t state = 12345;
        for (int j = 0; j < n; ++j) {
            out << "    X" << j << "  COST  " << 1 + j % 7 << "\n";
            int row = j % m;  // every row is covered
            for (int k = 0; k < 5; ++k) {
                out << "    X" << j << "  R" << row % m << "  1\n";
                state = state * 1664525u + 1013904223u;
                row += 1 + int(state % uint32_t(m / 5 - 1));
            }
        }
    });
}

constexpr rlim_t kMegabyte = rlim_t{1} << 20;

class BlasUnderLimit : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(TARVEX_SANITIZED)
        GTEST_SKIP() << "an address-space limit and the address sanitizer exclude each other";
#endif
    }
    std::vector<std::pair<std::string, std::string>> environment(const char* threads) const {
        return {{"TARVEX_HOME", apitest::installationHome()}, {"OMP_NUM_THREADS", threads}};
    }
    Tarvo::iotest::TempDir dir;
};

// The program used to map a work buffer of 128 MB per OpenMP thread before main: with 16
// threads asked for, a limit of 1 GB was never passed.
TEST_F(BlasUnderLimit, ProgramStartsAndSolvesWhateverTheThreadCountAtStart) {
    const std::string afiro = tarvexBenchFile("netlib", "afiro.mps.gz");
    for (const char* method : {"Method=0", "Method=2"}) {
        const ProgramRun run = runLimited({afiro, method, "-d"}, 1024 * kMegabyte, environment("16"), 120,
                                          dir.file("out.txt"));
        ASSERT_TRUE(run.finished) << method << ": still running after 120 s\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << method << "\n" << run.output;
        EXPECT_NE(run.output.find("Optimizer status   : OPTIMAL"), std::string::npos) << method << "\n" << run.output;
    }
}

// An interior run on two threads used to spin in BLAS when its threads needed work buffers
// beyond the limit. Now it ends: solved (BLAS then runs its calls one at a time on one thread),
// or, when even that does not fit, with -2.
TEST_F(BlasUnderLimit, InteriorRunEndsSolvedOrOutOfMemory) {
    const std::string model = dir.file("blocks.mps");
    Tarvo::iotest::writeText(model, blockModel(20000));
    struct Case {
        rlim_t limit;
        bool solved;  // false: either outcome is right
    };
    // Near 550 MB the run itself (not BLAS) may run out of address space, depending on where the
    // system places the threads' memory: the limit that must solve keeps a margin.
    const Case cases[] = {{700 * kMegabyte, true}, {400 * kMegabyte, false}, {260 * kMegabyte, false}};
    for (const Case& c : cases) {
        const ProgramRun run = runLimited({model, "Method=2", "NumThreads=2", "Presolve=0", "-d"}, c.limit,
                                          environment("1"), 120, dir.file("out.txt"));
        SCOPED_TRACE(std::to_string(c.limit / kMegabyte) + " MB");
        ASSERT_TRUE(run.finished) << "still running after 120 s\n" << run.output;
        const bool solved = run.exitCode == 0 && run.output.find("Optimizer status   : OPTIMAL") != std::string::npos &&
                            run.output.find("Objective          : 2.1990000000e+02") != std::string::npos;
        const bool outOfMemory = run.exitCode == (-2 & 0xff) && run.output.find("Insufficient memory.") != std::string::npos;
        if (c.solved) { EXPECT_TRUE(solved) << run.output; }
        EXPECT_TRUE(solved || outOfMemory) << run.exitCode << "\n" << run.output;
    }
}

// Memory that runs out in the middle of a solve used to end it with -1, "Unspecified internal
// error". Limits from tight to ample put the failure into building presolve, the reduced
// problem, the crash and the simplex work vectors (and, for the interior method, into loading
// BLAS): every run ends solved or with -2, "Insufficient memory.".
TEST_F(BlasUnderLimit, MemoryRunningOutAnywhereInASolveEndsWithMinusTwo) {
    const std::string model = dir.file("cover.mps");
    Tarvo::iotest::writeText(model, coveringModel(100000, 500));
    const std::pair<rlim_t, const char*> cases[] = {
        {80, "Method=0"}, {110, "Method=0"}, {130, "Method=0"}, {150, "Method=0"}, {300, "Method=2"}};
    for (const auto& [megabytes, method] : cases) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB, " + method);
        const ProgramRun run = runLimited({model, method, "NumThreads=1"}, megabytes * kMegabyte, environment("1"), 120,
                                          dir.file("out.txt"));
        ASSERT_TRUE(run.finished) << "still running after 120 s\n" << run.output;
        const bool solved = run.exitCode == 0 && run.output.find("Optimizer status   : OPTIMAL") != std::string::npos;
        const bool outOfMemory = run.exitCode == (-2 & 0xff) && run.output.find("Insufficient memory.") != std::string::npos;
        EXPECT_TRUE(solved || outOfMemory) << run.exitCode << "\n" << run.output;
    }
}


// The OpenMP run time ends the process when it cannot create a thread: an SDP solve asking for
// 64 threads under 640 MB used to end with exit status 1 ("Thread creation failed"). The run
// now takes the threads whose stacks and heaps the address space holds, and solves.
TEST_F(BlasUnderLimit, ThreadsTheAddressSpaceCannotHoldAreNotAskedFor) {
    const std::string theta2 = tarvexBenchFile("sdplib", "theta2.dat-s");
    const ProgramRun run = runLimited({theta2, "NumThreads=64", "-d"}, 640 * kMegabyte, environment("1"), 120,
                                      dir.file("out.txt"));
    ASSERT_TRUE(run.finished) << "still running after 120 s\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Optimizer status   : OPTIMAL"), std::string::npos) << run.output;
}


// The compression libraries, like the ordering libraries, are loaded on the first call of one of
// their routines: the program (on the shared library) reads a plain model without loading zlib or
// bzip2, and a compressed one with its own library only; the loader's log shows what it opened.
// No run loads the shared C++ run time.
TEST(LoadedOnFirstUse, ProgramLoadsACompressionLibraryOnlyForItsFiles) {
    const Tarvo::iotest::TempDir dir;
    const std::string plain = dir.file("cover.mps");
    Tarvo::iotest::writeText(plain, coveringModel(40, 20));
    struct Case {
        std::string model;
        bool zlib, bzip2;
        const char* objective;  // the optimum as the program prints it, or nullptr
    };
    const std::vector<Case> cases = {{plain, false, false, nullptr},
                                     {tarvexBenchFile("netlib", "afiro.mps.gz"), true, false, "-4.6475314286e+02"},
                                     {tarvexBenchFile("netlib", "afiro.mps.bz2"), false, true, "-4.6475314286e+02"}};
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"TARVEX_HOME", apitest::installationHome()}, {"LD_DEBUG", "files"}};
    for (const Case& c : cases) {
        const ProgramRun run = runLimited({c.model, "-d"}, RLIM_INFINITY, environment, 60, dir.file("out.txt"));
        ASSERT_TRUE(run.finished) << c.model;
        EXPECT_EQ(run.exitCode, 0) << c.model << "\n" << run.output;
        EXPECT_NE(run.output.find("Optimizer status   : OPTIMAL"), std::string::npos) << c.model;
        if (c.objective) {
            EXPECT_NE(run.output.find(c.objective), std::string::npos) << c.model;
        }
        EXPECT_EQ(run.output.find("/libz.so.1 [") != std::string::npos, c.zlib) << c.model;
        EXPECT_EQ(run.output.find("/libbz2.so.1.0 [") != std::string::npos, c.bzip2) << c.model;
#if !defined(TARVEX_SANITIZED)
        // The C++ run time is inside the library (the sanitizer build keeps the shared one).
        EXPECT_EQ(run.output.find("/libstdc++.so.6 ["), std::string::npos) << c.model;
#endif
    }
}

}  // namespace

// The command-line front end: usage, options, settings and result files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "CommandLineTest.h"
#include "IoTestSupport.h"
#include "api/ApiFixture.h"
#include "io/CommandLine.h"

using namespace Tarvo;
using namespace Tarvo::iotest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const char kSmallModel[] =
    "NAME          SMALL\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    "COLUMNS\n"
    "    X1        COST      -1.0   LIM1      1.0\n"
    "    X1        LIM2      1.0\n"
    "    X2        COST      -2.0   LIM1      1.0\n"
    "RHS\n"
    "    RHS       LIM1      4.0    LIM2      1.0\n"
    "BOUNDS\n"
    " UP BND       X1        3.0\n"
    " UP BND       X2        2.0\n"
    "ENDATA\n";

const std::regex kVersionLine(R"(Tarvex Version: 0\.25\.1 \(Build date: \d{8}\))");

class CommandLineTest : public apitest::ApiTest {};

}  // namespace

TEST_F(CommandLineTest, UsageAndVersion) {
    const CommandRun none = runCommand({});
    EXPECT_EQ(none.code, -1);
    EXPECT_EQ(none.out, "");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(none.err, match, kVersionLine));
    EXPECT_EQ(match.position(0), 1);
    EXPECT_THAT(none.err, StartsWith("\n" + match.str(0) + "\n\nError: Missing input file.\n\nGeneral settings.\n"
                                     "  <file>                        : read MPS or LP file\n\n"
                                     "Parameter settings (for details, please visit: " +
                                     apitest::installationHome() + "/README.md, section \"Parameters\").\n"));
    EXPECT_THAT(none.err, HasSubstr("  --relax  (or -r)              : relax all integrality requirements\n"));
    EXPECT_THAT(none.err, HasSubstr("Example.\n  tarvex " + apitest::installationHome() +
                                    "/examples/data/afiro.mps MaxTime=10800 SPX/MaxIterations=1000000000\n\n\n"));

    for (const char* help : {"-h", "--help"}) {
        const CommandRun run = runCommand({help});
        EXPECT_EQ(run.code, 0);
        EXPECT_THAT(run.err, Not(HasSubstr("Missing input file")));
        EXPECT_THAT(run.err, HasSubstr("Other helpers.\n"));
    }
    for (const char* version : {"-v", "--version"}) {
        const CommandRun run = runCommand({version});
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(std::regex_match(run.err, std::regex(R"(Tarvex Version: 0\.25\.1 \(Build date: \d{8}\)\n)")))
            << run.err;
    }
}

// Values outside a parameter's bounds, or beyond int, and values that are not wholly a number
// are refused with the warning of an unrecognized setting and leave the earlier value.
TEST_F(CommandLineTest, SettingsAreTriedAsIntegerRealThenText) {
    ::testing::internal::CaptureStderr();
    for (const char* setting : {"MaxTime=60", "Method=1", "NumThreads= 3", "Remote/Desc=night run", "Method=abc",
                                "Method=2x", "Method=2.0", "NumThreads=4 ", "MaxTime=abc", "MaxTime=7s", "a=b=c",
                                "Method", "Method=", "NoSuch=1", "Method=99", "Method=4294967298", "MaxTime=nan",
                                "MaxTime=-1", "MaxTime=0x10", "MaxTime=inf", "MaxTime=1e", "MaxTime=.",
                                "Method=--1", "Method=+-1", "MaxTime=-+1", "MaxTime=--5"})
        applySetting(model, setting);
    const std::string err = ::testing::internal::GetCapturedStderr();
    double maxTime = 0;
    int method = -5, threads = 0;
    char desc[64];
    Tvx_getRealParam(model, "MaxTime", &maxTime);
    Tvx_getIntParam(model, "Method", &method);
    Tvx_getIntParam(model, "NumThreads", &threads);
    Tvx_getStrParam(model, "Remote/Desc", sizeof desc, desc);
    EXPECT_EQ(maxTime, 60.0);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(threads, 3);
    EXPECT_STREQ(desc, "night run");
    EXPECT_EQ(err,
              "Warning: Skip invalid/unrecognized parameter : Method=abc\n"
              "Warning: Skip invalid/unrecognized parameter : Method=2x\n"
              "Warning: Skip invalid/unrecognized parameter : Method=2.0\n"
              "Warning: Skip invalid/unrecognized parameter : NumThreads=4 \n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=abc\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=7s\n"
              "Warning: Skip invalid parameter : a=b=c\n"
              "Warning: Skip invalid parameter : Method\n"
              "Warning: Skip invalid parameter : Method=\n"
              "Warning: Skip invalid/unrecognized parameter : NoSuch=1\n"
              "Warning: Skip invalid/unrecognized parameter : Method=99\n"
              "Warning: Skip invalid/unrecognized parameter : Method=4294967298\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=nan\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=-1\n"
              // Numbers are decimal: no hexadecimal, no "inf".
              "Warning: Skip invalid/unrecognized parameter : MaxTime=0x10\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=inf\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=1e\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=.\n"
              // One sign at most.
              "Warning: Skip invalid/unrecognized parameter : Method=--1\n"
              "Warning: Skip invalid/unrecognized parameter : Method=+-1\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=-+1\n"
              "Warning: Skip invalid/unrecognized parameter : MaxTime=--5\n");
    // Decimal forms of every kind are taken.
    for (const char* setting : {"MaxTime=1.5e1", "MaxTime=+.5E+2", "MaxTime= 3."}) {
        applySetting(model, setting);
        Tvx_getRealParam(model, "MaxTime", &maxTime);
        EXPECT_EQ(maxTime, std::strtod(std::strchr(setting, '=') + 1, nullptr)) << setting;
    }
}

TEST(CommandLine, ResultFilesLieNextToTheModel) {
    const std::pair<const char*, const char*> cases[] = {
        {"model.mps", "model"},           {"data/model.mps", "data/model"},
        {"data/model", "data/model"},     {"model.mps.gz", "model.mps"},  {"model", "model"},
        {"../up/model", "../up/model"},
        {"dir.x/model", "dir.x/model"},   {"C:\\data\\m.lp", "C:\\data\\m"},
        {"/abs/dir/m.lp.bz2", "/abs/dir/m.lp"},
    };
    for (const auto& [argument, stem] : cases) EXPECT_EQ(resultFileStem(argument), stem) << argument;
}

TEST_F(CommandLineTest, RunReadsSolvesAndWritesResultFilesNextToTheModel) {
    TempDir dir;
    fs::create_directory(dir.file("data"));
    const std::string modelFile = dir.file("data/model.mps");
    writeText(modelFile, kSmallModel);

    // The command line reports what a solve of the same model through the interface gives.
    ASSERT_EQ(Tvx_readProb(model, modelFile.c_str()), 0);
    const TvxResult solved = Tvx_solveProb(model);

    const CommandRun run = runCommand({modelFile, "MaxTime=10", "-h", "-x"});
    EXPECT_EQ(run.code, solved);
    EXPECT_THAT(run.out, StartsWith("Tarvex Version 0.25.1 (Build date: "));
    EXPECT_THAT(run.out, HasSubstr("Optimizer summary."));
    EXPECT_THAT(run.err, HasSubstr("Warning: Skip unknown option : -h\nWarning: Skip unknown option : -x\n"));
    if (solved == 0) {
        EXPECT_TRUE(fs::exists(dir.file("data/model.sol")));
        EXPECT_TRUE(fs::exists(dir.file("data/model.bas")));
        EXPECT_THAT(readText(dir.file("data/model.bas")), HasSubstr("ENDATA"));
    } else {
        EXPECT_FALSE(fs::exists(dir.file("data/model.sol")));
        EXPECT_THAT(run.err, HasSubstr("===================================\nError   : code <" +
                                       std::to_string(solved) + ">\nReason  : "));
    }

    fs::remove(dir.file("data/model.sol"));
    fs::remove(dir.file("data/model.bas"));
    const CommandRun quiet = runCommand({modelFile, "-d"});
    EXPECT_EQ(quiet.code, solved);
    EXPECT_FALSE(fs::exists(dir.file("data/model.sol")));
    EXPECT_FALSE(fs::exists(dir.file("data/model.bas")));
}

TEST_F(CommandLineTest, UnreadableModelAndMissingInstallation) {
    TempDir dir;
    const CommandRun missing = runCommand({dir.file("none.mps")});
    EXPECT_EQ(missing.code, -1001);
    EXPECT_THAT(missing.err, HasSubstr("Error   : code <-1001>\nReason  : "));

    // What is not a regular file is refused before it is opened: a FIFO would wait for a
    // writer for ever, /dev/zero would be read for ever.
    ASSERT_EQ(::mkfifo(dir.file("pipe.lp").c_str(), 0600), 0);
    const std::pair<std::string, std::string> notFiles[] = {{dir.file("pipe.lp"), "a FIFO"},
                                                            {"/dev/zero", "a character device"},
                                                            {dir.path(), "Is a directory"}};
    for (const auto& [file, kind] : notFiles) {
        const CommandRun refused = runCommand({file, "MaxTime=5"});
        EXPECT_EQ(refused.code, -1001) << file;
        EXPECT_THAT(refused.err, HasSubstr("Error: Cannot read model file [" + file + "]: " +
                                           (kind[0] == 'a' ? "Not a regular file (" + kind + ")" : kind) +
                                           ".\n===================================\nError   : code <-1001>"))
            << file;
    }

    // A model named without an extension has its result files beside it.
    fs::create_directory(dir.file("data"));
    writeText(dir.file("data/plain"), kSmallModel);
    const CommandRun beside = runCommand({dir.file("data/plain")});
    if (beside.code == 0) {
        EXPECT_TRUE(fs::exists(dir.file("data/plain.sol")));
        EXPECT_TRUE(fs::exists(dir.file("data/plain.bas")));
    }
    EXPECT_FALSE(fs::exists("plain.sol"));

    writeText(dir.file("m.mps"), kSmallModel);
    apitest::HomeGuard noHome(nullptr);
    const CommandRun run = runCommand({dir.file("m.mps")});
    EXPECT_EQ(run.code, -11);
    EXPECT_THAT(run.err, HasSubstr("Error   : code <-11>"));
}
// A convex model with one quadratic constraint (x² + y² <= 4, as an MPS QCMATRIX section) is
// rewritten into cones and then stops as the cone models do: the STOP line in the log and -1,
// with no result files.
TEST_F(CommandLineTest, AQuadraticallyConstrainedModelStopsWithTheStopLine) {
    TempDir dir;
    writeText(dir.file("qc.mps"),
              "NAME          QC\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x         obj       -1.0\n"
              "    y         obj       -1.0\nRHS\n    rhs       c1        4.0\nBOUNDS\n FR bnd       x\n"
              " FR bnd       y\nQCMATRIX   c1\n    x         x         1.0\n    y         y         1.0\nENDATA\n");
    const CommandRun run = runCommand({dir.file("qc.mps")});
    EXPECT_EQ(run.code, -1);
    EXPECT_THAT(run.out, HasSubstr("Reformulator started.\nReformulator terminated. Time : "));
    EXPECT_THAT(run.out, HasSubstr("\n* * * STOP -- IPM HOOK UP IN PROGRESS * * *\n"));
    EXPECT_THAT(run.err, HasSubstr("Error   : code <-1>"));
    EXPECT_FALSE(fs::exists(dir.file("qc.sol")));
    EXPECT_FALSE(fs::exists(dir.file("qc.bas")));
}

// ---- A run that cannot write both result files -----------------------------------------------

enum class WriteFailure { SolutionPathIsAFolder, FullFileSystem, FileSizeLimit };
constexpr int kCannotMount = 77;

// Fills the file system of `path` up to one free block, with a file of that name.
bool fillLeavingOneBlock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    off_t blocks = 0;
    while (::write(fd, block.data(), block.size()) == ssize_t(block.size())) ++blocks;
    struct statvfs room {};
    const bool left = blocks > 0 && ::ftruncate(fd, (blocks - 1) * 4096) == 0 && ::fstatvfs(fd, &room) == 0 &&
                      room.f_bavail * room.f_frsize == 4096;
    ::close(fd);
    return left;
}

// In a child process (what it mounts or limits stays there): a run on `dir`/m.mps whose .sol
// cannot be written, with older result files beside the model or none. 0 when the run ends
// with -1002 and leaves the files as they were, kCannotMount when no tmpfs can be mounted.
int failedRunLeavesTheFiles(const std::string& dir, WriteFailure cause, bool older, rlim_t limit) {
    if (cause == WriteFailure::FullFileSystem &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0))
        return kCannotMount;
    const std::string model = dir + "/m.mps", bas = dir + "/m.bas", sol = dir + "/m.sol";
    writeText(model, kSmallModel);
    if (older) writeText(bas, "old bas\n");
    if (cause == WriteFailure::SolutionPathIsAFolder) fs::create_directory(sol);
    else if (older) writeText(sol, "old sol\n");
    if (cause == WriteFailure::FullFileSystem && !fillLeavingOneBlock(dir + "/filler")) {
        std::fprintf(stderr, "the tmpfs was not filled up to one block\n");
        return 1;
    }
    if (cause == WriteFailure::FileSizeLimit) {
        const struct rlimit files = {limit, limit};
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &files);
    }
    const CommandRun run = runCommand({model});
    std::string wrong;
    if (run.code != -1002 || run.err.find("Error   : code <-1002>") == std::string::npos)
        wrong += "the run ended " + std::to_string(run.code) + "\n";
    if (older ? readText(bas) != "old bas\n" : fs::exists(bas)) wrong += "the .bas is not as it was\n";
    if (cause == WriteFailure::SolutionPathIsAFolder ? !fs::is_directory(sol)
                                                     : older ? readText(sol) != "old sol\n" : fs::exists(sol))
        wrong += "the .sol is not as it was\n";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "m.mps" && name != "m.bas" && name != "m.sol" && name != "filler") wrong += "left: " + name + "\n";
    }
    if (wrong.empty()) return 0;
    std::fprintf(stderr, "%s%s%s", wrong.c_str(), run.out.c_str(), run.err.c_str());
    return 1;
}

// A run whose .bas can be written and whose .sol cannot ends with -1002 and replaces neither:
// older files stay whole and no new one appears. The .sol path is taken by a folder, or the
// file system is full (a small tmpfs of the test's own, where it may mount one), or the
// process's file-size limit takes the .bas and not the .sol.
TEST_F(CommandLineTest, ARunThatCannotWriteBothResultFilesLeavesBothAsTheyWere) {
    TempDir sized;
    writeText(sized.file("m.mps"), kSmallModel);
    ASSERT_EQ(runCommand({sized.file("m.mps")}).code, 0);
    const uintmax_t basSize = fs::file_size(sized.file("m.bas")), solSize = fs::file_size(sized.file("m.sol"));
    ASSERT_LT(basSize + 16, solSize);
    const rlim_t limit = rlim_t((basSize + solSize) / 2);
    int mounted = 0;
    for (const WriteFailure cause :
         {WriteFailure::SolutionPathIsAFolder, WriteFailure::FullFileSystem, WriteFailure::FileSizeLimit})
        for (const bool older : {true, false}) {
            SCOPED_TRACE("cause " + std::to_string(int(cause)) + (older ? ", older files" : ", no older files"));
            TempDir dir;
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) ::_exit(failedRunLeavesTheFiles(dir.path(), cause, older, limit));
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            if (WEXITSTATUS(status) == kCannotMount) continue;
            mounted += cause == WriteFailure::FullFileSystem;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    if (mounted == 0) std::printf("No tmpfs could be mounted here: the full file system was not tried.\n");
}


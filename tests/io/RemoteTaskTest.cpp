// Remote tasks against a server this test starts on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "IoTestSupport.h"
#include "LoopbackHttpServer.h"
#include "api/ApiFixture.h"
#include "io/HttpTransfer.h"
#include "io/RemoteTask.h"

using namespace Tarvo;
using namespace Tarvo::iotest;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// What the fake service answers, per request kind.
struct Service {
    HttpResponse submit{200, "job_42"};
    HttpResponse status{200, "DONE"};
    HttpResponse summary{200, R"({"status": 1, "code": 0, "has_soln": true})"};
    HttpResponse solution{200, ""};
    std::function<void()> onSubmit;

    HttpResponse answer(const HttpRequest& r) {
        if (r.target == "/api/client/submit") {
            if (onSubmit) onSubmit();
            return submit;
        }
        if (r.target.rfind("/api/client/getStatus?id=", 0) == 0) return status;
        if (r.target.find("&fileName=summary") != std::string::npos) return summary;
        if (r.target.find("&fileName=solution") != std::string::npos) return solution;
        return {404, ""};
    }
};

class RemoteTaskTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
        allowPlainHttpToLoopback(true);
        addColumns(3);
        const int cols[] = {0, 1, 2};
        const double ones[] = {1, 1, 1};
        ASSERT_EQ(Tvx_addRow(model, 1, 8, 3, cols, ones, "cap"), 0);
        configure(model);
    }
    void TearDown() override {
        allowPlainHttpToLoopback(false);
        fs::current_path(previous_);
        ApiTest::TearDown();
    }

    void configure(Tvx_Mdl* target) {
        ASSERT_EQ(Tvx_setStrParam(target, "Remote/Server", server.url().c_str()), 0);
        ASSERT_EQ(Tvx_setStrParam(target, "Remote/Token", "tok-123"), 0);
        ASSERT_EQ(Tvx_setStrParam(target, "Remote/Desc", "my task"), 0);
    }

    std::string param(Tvx_Mdl* target, const char* name) {
        char buffer[1024];
        EXPECT_EQ(Tvx_getStrParam(target, name, sizeof buffer, buffer), 0);
        return buffer;
    }

    TvxResult submit(std::string* errors = nullptr) {
        ::testing::internal::CaptureStderr();
        const TvxResult code = Tvx_submitTask(model, jobId);
        const std::string text = ::testing::internal::GetCapturedStderr();
        if (errors) *errors = text;
        return code;
    }

    struct Retrieval {
        TvxResult code = 0;
        std::string statusText;
        int status = 7, code2 = 7, hasSolution = 7;
        std::string errors;
    };
    Retrieval retrieve(Tvx_Mdl* target, const char* id) {
        Retrieval r;
        char text[16] = "unset";
        ::testing::internal::CaptureStderr();
        r.code = Tvx_retrieveTask(target, id, text, &r.status, &r.code2, &r.hasSolution);
        r.errors = ::testing::internal::GetCapturedStderr();
        r.statusText = text;
        return r;
    }

    // A solution task file for the model as it stands, with a finished result installed.
    std::string solutionBytes() {
        ModelResult& result = installResult(ModelStatus::Optimal);
        for (size_t i = 0; i < result.primal.size(); ++i) result.primal[i] = 1.5 * double(i);
        EXPECT_EQ(Tvx_writeTask(model, "solution.tvx", 0, 0, 1), 0);
        std::string bytes = readText("solution.tvx");
        fs::remove("solution.tvx");
        object().result.reset();
        return bytes;
    }

    TempDir dir_;
    fs::path previous_;
    Service service;
    LoopbackHttpServer server{[this](const HttpRequest& r) { return service.answer(r); }};
    char jobId[1024] = "unset";
};

const std::string kDefaultWarning =
    "Warning: String parameter <Remote/File/Path> is empty.\n"
    "Default to set string parameter <Remote/File/Path> to './tmp/' to restore serialization files.\n";

}  // namespace

TEST_F(RemoteTaskTest, SubmissionSendsModelAndParametersAndKeepsThemUnderTheJobId) {
    std::string errors;
    ASSERT_EQ(submit(&errors), 0) << errors;
    EXPECT_STREQ(jobId, "job_42");
    EXPECT_EQ(errors, kDefaultWarning + "Returned job ID: job_42.\n");
    EXPECT_EQ(param(model, "Remote/File/Path"), "./tmp/");
    EXPECT_TRUE(fs::exists("tmp/mjob_42.tvx"));
    EXPECT_TRUE(fs::exists("tmp/pjob_42.tvx"));
    EXPECT_FALSE(fs::exists("tmp/mtmp.tvx"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    const auto parts = parseMultipart(requests[0]);
    ASSERT_EQ(parts.size(), 4u);
    const char* names[] = {"token", "taskName", "model", "parameters"};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(parts[k].name, names[k]);
        EXPECT_THAT(parts[k].headers, Not(HasSubstr("filename")));
    }
    EXPECT_EQ(parts[0].content, "tok-123");
    EXPECT_EQ(parts[1].content, "my task");
    EXPECT_EQ(parts[2].content, readText("tmp/mjob_42.tvx"));
    EXPECT_EQ(parts[3].content, readText("tmp/pjob_42.tvx"));
    // Model only, then parameters only; the token is in neither file.
    EXPECT_EQ(parts[2].content.substr(32, 3), std::string("\0\1\0", 3));
    EXPECT_EQ(parts[3].content.substr(32, 3), std::string("\1\0\0", 3));
    EXPECT_THAT(parts[3].content, Not(HasSubstr("tok-123")));
}

TEST_F(RemoteTaskTest, WorkingDirectoryWithoutTrailingSlash) {
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/File/Path", "out"), 0);
    bool seen = false;
    service.onSubmit = [&] { seen = fs::exists("out/mtmp.tvx") && fs::exists("out/ptmp.tvx"); };
    std::string errors;
    ASSERT_EQ(submit(&errors), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(errors, "Returned job ID: job_42.\n");
    EXPECT_TRUE(fs::exists("out/mjob_42.tvx"));
}

TEST_F(RemoteTaskTest, TaskFilesNamedByParametersGoAsTheyAreAndTheModelKeepsItsNames) {
    fs::create_directory("ext");
    ASSERT_EQ(Tvx_writeTask(model, "ext/model.tvx", 1, 0, 0), 0);
    ASSERT_EQ(Tvx_writeTask(model, "ext/params.tvx", 0, 1, 0), 0);
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/File/Model", "ext/model.tvx"), 0);
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/File/Param", "ext/params.tvx"), 0);
    ASSERT_EQ(submit(), 0);
    const auto parts = parseMultipart(server.requests().at(0));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2].content, readText("ext/model.tvx"));
    EXPECT_EQ(parts[3].content, readText("ext/params.tvx"));
    EXPECT_FALSE(fs::exists("tmp"));
    char name[32];
    ASSERT_EQ(Tvx_getColName(model, 1, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "c1");
    ASSERT_EQ(Tvx_getRowName(model, 0, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "cap");
}

TEST_F(RemoteTaskTest, TokenIsCheckedBeforeAnyRequest) {
    // Retrieval restores no saved files when both file parameters are set.
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/File/Model", "m.tvx"), 0);
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/File/Param", "p.tvx"), 0);
    for (const std::string& token : {std::string("tok 123"), std::string("tok\t1"), std::string(1024, 'a')}) {
        ASSERT_EQ(Tvx_setStrParam(model, "Remote/Token", token.c_str()), 0);
        EXPECT_EQ(submit(), -1200);
        EXPECT_STREQ(jobId, "");
        EXPECT_EQ(retrieve(model, "job_42").code, -1200);
    }
    EXPECT_TRUE(server.requests().empty());

    ASSERT_EQ(Tvx_setStrParam(model, "Remote/Token", ""), 0);
    ASSERT_EQ(submit(), 0);
    EXPECT_EQ(parseMultipart(server.requests().at(0)).at(0).content, "");
}

TEST_F(RemoteTaskTest, SubmissionFailuresAreReportedAsFailures) {
    struct Case {
        HttpResponse reply;
        TvxResult code;
        const char* message;
    };
    const Case cases[] = {
        {{403, "no"}, -1200, "ERROR: Please check if your token is filled in correctly. Response code: 403 \n"},
        {{500, "down"}, -1201, "ERROR: CURL response code: 500 \n"},
        {{200, "../evil"}, -1201, "not valid"},
        {{200, "a&b=c"}, -1201, "not valid"},
        {{200, ""}, -1201, "not valid"},
        {{200, std::string(1024, 'j')}, -1201, "ERROR: CURL message: "},
    };
    for (const Case& c : cases) {
        service.submit = c.reply;
        std::string errors;
        EXPECT_EQ(submit(&errors), c.code) << c.reply.body;
        EXPECT_STREQ(jobId, "");
        EXPECT_THAT(errors, HasSubstr(c.message));
        EXPECT_THAT(errors, Not(HasSubstr("Returned job ID")));
    }
    EXPECT_FALSE(fs::exists("evil.tvx"));
    EXPECT_FALSE(fs::exists("tmp/m../evil.tvx"));
    // The task files written for a failed submission go with it.
    EXPECT_FALSE(fs::exists("tmp/mtmp.tvx"));
    EXPECT_FALSE(fs::exists("tmp/ptmp.tvx"));
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/Token", "tok en"), 0);
    EXPECT_EQ(submit(), -1200);
    EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(RemoteTaskTest, OnlyHttpsLeavesTheProcess) {
    allowPlainHttpToLoopback(false);
    std::string errors;
    EXPECT_EQ(submit(&errors), -1201);
    EXPECT_THAT(errors, HasSubstr("ERROR: CURL message: "));
    allowPlainHttpToLoopback(true);
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/Server", "file:///etc"), 0);
    EXPECT_EQ(submit(), -1201);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RemoteTaskTest, UnfinishedJobLeavesEverythingAlone) {
    ASSERT_EQ(submit(), 0);
    writeText("tmp/sjob_42.tvx", "previous");
    for (auto [word, display] : {std::pair{"RUNNING", "Solving"}, {"PENDING", "Submitted"},
                                 {"CANCEL", "Canceled"}, {"KILLED", "Failed"}}) {
        service.status = {200, word};
        const Retrieval r = retrieve(model, "job_42");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.statusText, display);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.code2, 0);
        EXPECT_EQ(r.hasSolution, 0);
    }
    EXPECT_EQ(readText("tmp/sjob_42.tvx"), "previous");
    EXPECT_EQ(server.requests().back().target, "/api/client/getStatus?id=job_42");
}

TEST_F(RemoteTaskTest, FinishedJobBringsModelParametersAndSolutionIntoAnotherProcessModel) {
    ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", 33.0), 0);
    ASSERT_EQ(submit(), 0);
    service.solution = {200, solutionBytes()};

    apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* later = nullptr;
    ASSERT_EQ(Tvx_createMdl(&later), 0);
    Tvx_setLogToConsole(later, 0);
    configure(later);
    const Retrieval r = retrieve(later, "job_42");
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_EQ(r.statusText, "Finished");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.code2, 0);
    EXPECT_EQ(r.hasSolution, 1);
    EXPECT_EQ(readText("tmp/sjob_42.tvx"), service.solution.body);
    EXPECT_EQ(Tvx_getNumCols(later), 3);
    double maxTime = 0, value = 0;
    Tvx_getRealParam(later, "MaxTime", &maxTime);
    EXPECT_EQ(maxTime, 33.0);
    EXPECT_EQ(Tvx_getStatus(later), 1);
    ASSERT_EQ(Tvx_getRealAttrIndex(later, "PrimalSoln", 2, &value), 0);
    EXPECT_EQ(value, 3.0);

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2].target, "/api/client/getSolution?id=job_42&fileName=summary");
    EXPECT_EQ(requests.back().target, "/api/client/getSolution?id=job_42&fileName=solution");

    // A second retrieval into a named solution file writes that file.
    ASSERT_EQ(Tvx_setStrParam(later, "Remote/File/Soln", "second.tvx"), 0);
    EXPECT_EQ(retrieve(later, "job_42").code, 0);
    EXPECT_EQ(readText("second.tvx"), service.solution.body);
    Tvx_freeMdl(&later);
}

TEST_F(RemoteTaskTest, JobWithoutSolutionDownloadsTheFileButLeavesTheModel) {
    ASSERT_EQ(submit(), 0);
    service.solution = {200, solutionBytes()};
    service.summary = {200, R"({"status": 2, "code": -9001, "has_soln": 0.0})"};
    const Retrieval r = retrieve(model, "job_42");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.code2, -9001);
    EXPECT_EQ(r.hasSolution, 0);
    EXPECT_EQ(readText("tmp/sjob_42.tvx"), service.solution.body);
    EXPECT_EQ(Tvx_getStatus(model), 0);
}

TEST_F(RemoteTaskTest, FailedRepliesStopBeforeFilesAndOutputs) {
    ASSERT_EQ(submit(), 0);
    const std::string good = solutionBytes();
    struct Case {
        const char* what;
        Service service;
        TvxResult code;
    };
    std::vector<Case> cases(8);
    cases[0] = {"status refused", {}, -1200};
    cases[0].service.status = {403, ""};
    cases[1] = {"status failed", {}, -1201};
    cases[1].service.status = {500, ""};
    cases[2] = {"summary not JSON", {}, -1201};
    cases[2].service.summary = {200, "{status: 1"};
    cases[3] = {"summary without code", {}, -1201};
    cases[3].service.summary = {200, R"({"status": 1, "has_soln": 1})"};
    cases[4] = {"has_soln a text", {}, -1201};
    cases[4].service.summary = {200, R"({"status": 1, "code": 0, "has_soln": "yes"})"};
    cases[5] = {"summary failed", {}, -1201};
    cases[5].service.summary = {502, ""};
    cases[6] = {"solution failed", {}, -1201};
    cases[6].service.solution = {404, "gone"};
    cases[7] = {"state word too long", {}, -1201};
    cases[7].service.status = {200, std::string(65, 'A')};
    writeText("tmp/sjob_42.tvx", "previous");
    for (Case& c : cases) {
        if (c.service.solution.body.empty()) c.service.solution.body = good;
        service = c.service;
        const Retrieval r = retrieve(model, "job_42");
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.statusText, "unset") << c.what;
        EXPECT_EQ(readText("tmp/sjob_42.tvx"), "previous") << c.what;
        EXPECT_EQ(Tvx_getStatus(model), 0) << c.what;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("tmp"), {}), 3);  // no temporary files left
}

TEST_F(RemoteTaskTest, JobIdsThatCouldEscapeAreRefusedBeforeAnyRequest) {
    for (const std::string& id : {std::string("../x"), std::string("a/b"), std::string("a&fileName=x"),
                                  std::string(""), std::string(129, 'a'), std::string("a b")}) {
        const Retrieval r = retrieve(model, id.c_str());
        EXPECT_EQ(r.code, -1201) << id;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.hasSolution, 0);
    }
    EXPECT_EQ(Tvx_retrieveTask(model, nullptr, nullptr, nullptr, nullptr, nullptr), -1201);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists("tmp"));
}

TEST_F(RemoteTaskTest, MissingWorkingDirectoryForRetrieval) {
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/File/Path", "nowhere"), 0);
    const Retrieval r = retrieve(model, "job_42");
    EXPECT_EQ(r.code, -1003);
    EXPECT_EQ(r.errors, "ERROR: String parameter <Remote/File/Path> is not valid.\n"
                        "Your input directory does not exist: nowhere.\n");
    // Saved task files that are missing are a read failure.
    fs::create_directory("nowhere");
    EXPECT_EQ(retrieve(model, "job_42").code, -1001);
}

TEST(RemoteTask, StatusWordsAndDirectoryPaths) {
    EXPECT_STREQ(remoteStatusText("PENDING"), "Submitted");
    EXPECT_STREQ(remoteStatusText("FAILED"), "Failed");
    EXPECT_STREQ(remoteStatusText(""), "Finished");
    EXPECT_STREQ(remoteStatusText("running"), "Finished");

    TempDir dir;
    EXPECT_FALSE(makeDirectoryPath(""));
    EXPECT_TRUE(makeDirectoryPath(dir.file("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(makeDirectoryPath(dir.file("a\\d\\")));
    EXPECT_TRUE(fs::is_directory(dir.file("a/d")));
    writeText(dir.file("plain"), "x");
    EXPECT_FALSE(makeDirectoryPath(dir.file("plain/sub")));

    EXPECT_TRUE(isValidJobId("Ab-9_z"));
    EXPECT_FALSE(isValidJobId("a.b"));
}

// Submitting a task to the remote solving service and retrieving its solution.
#include "io/RemoteTask.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/Exceptions.h"
#include "core/platform/Platform.h"
#include "io/FileTarget.h"
#include "io/HttpTransfer.h"
#include "tarvex.h"

namespace Tarvo {
namespace {

// Parameter values are used up to 1023 characters; the token is read one character further
// so that a longer one is refused rather than cut.
constexpr int kParameterBuffer = 1024;
constexpr int kTokenBuffer = 1025;

// Reply size limits: a job identifier, a state word, a summary, a solution task file.
constexpr uint64_t kJobIdReplyCap = 1023;
constexpr uint64_t kStateReplyCap = 64;
constexpr uint64_t kSummaryReplyCap = uint64_t(1) << 20;
constexpr uint64_t kSolutionReplyCap = uint64_t(2) << 30;

constexpr char kPathParameter[] = "Remote/File/Path";
constexpr char kDefaultDirectory[] = "./tmp/";

TvxResult readParameter(Tvx_Mdl* model, const char* name, std::string& value,
                        int bufferSize = kParameterBuffer) {
    std::string buffer(size_t(bufferSize), '\0');
    const TvxResult code = Tvx_getStrParam(model, name, bufferSize, buffer.data());
    if (code == 0) value = buffer.c_str();
    return code;
}

// The string parameters of a remote task.
struct RemoteParameters {
    std::string token, description, server, modelFile, parameterFile, solutionFile, path;
};

TvxResult readRemoteParameters(Tvx_Mdl* model, RemoteParameters& p) {
    if (TvxResult code = readParameter(model, "Remote/Token", p.token, kTokenBuffer); code != 0) return code;
    for (auto [name, value] : {std::pair{"Remote/Desc", &p.description}, {"Remote/Server", &p.server},
                               {"Remote/File/Model", &p.modelFile}, {"Remote/File/Param", &p.parameterFile},
                               {"Remote/File/Soln", &p.solutionFile}, {kPathParameter, &p.path}})
        if (TvxResult code = readParameter(model, name, *value); code != 0) return code;
    return 0;
}

// Printable characters without blanks, fewer than 1024 of them; the empty token passes.
bool validToken(const std::string& token) {
    if (token.size() >= 1024) return false;
    for (unsigned char c : token)
        if (c < 33 || c > 126) return false;
    return true;
}

std::string withSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string inDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool readableFile(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

void printDirectoryError(const char* what, const std::string& directory) {
    std::fprintf(stderr, "ERROR: String parameter <Remote/File/Path> is %s.\n", what);
    std::fprintf(stderr, "Your input directory does not exist: %s.\n", directory.c_str());
}

bool transferReady(const HttpTransfer& http) {
    if (!http.ready()) std::fputs("ERROR: Failed to initialize CURL handler.s\n", stderr);
    return http.ready();
}

TvxResult transferFailed(int code) {
    std::fprintf(stderr, "ERROR: CURL message: %s.\n", HttpTransfer::errorText(code));
    return -1201;
}

// A reply other than 200 ends the call with a failure code: 403 says the token was refused.
TvxResult replyFailure(long status) {
    if (status == 200) return 0;
    if (status == 403) {
        std::fprintf(stderr, "ERROR: Please check if your token is filled in correctly. Response code: %" PRId64 " \n",
                     int64_t(status));
        return -1200;
    }
    std::fprintf(stderr, "ERROR: CURL response code: %" PRId64 " \n", int64_t(status));
    return -1201;
}

// The working directory of a submission: the parameter's directory, created when missing, or
// "./tmp/" (stored back into the parameter) when the parameter is empty.
TvxResult submissionDirectory(Tvx_Mdl* model, const std::string& parameter, std::string& directory) {
    directory = withSlashes(parameter);
    if (!directory.empty()) {
        if (platform::isDirectory(directory) || makeDirectoryPath(directory)) return 0;
        printDirectoryError("not valid", parameter);
        return -1003;
    }
    directory = kDefaultDirectory;
    if (TvxResult code = Tvx_setStrParam(model, kPathParameter, kDefaultDirectory); code != 0) return code;
    if (!makeDirectoryPath(directory)) {
        std::fputs("ERROR: String parameter <Remote/File/Path> is empty.\n", stderr);
        std::fputs("The specified directory does not exist.\n", stderr);
        return -1003;
    }
    std::fputs("Warning: String parameter <Remote/File/Path> is empty.\n", stderr);
    std::fputs("Default to set string parameter <Remote/File/Path> to './tmp/' to restore serialization files.\n",
               stderr);
    return 0;
}

// The task files written for one submission: removed on every way out, unless they were
// moved to the job's names first.
class SubmissionFiles {
public:
    SubmissionFiles() = default;
    SubmissionFiles(const SubmissionFiles&) = delete;
    SubmissionFiles& operator=(const SubmissionFiles&) = delete;
    ~SubmissionFiles() {
        for (const std::string& path : written_) std::remove(path.c_str());
    }
    // Writes the task file; its code.
    TvxResult write(Tvx_Mdl* model, const std::string& path, int withModel, int withParameters) {
        const TvxResult code = Tvx_writeTask(model, path.c_str(), withModel, withParameters, 0);
        if (code == 0) written_.push_back(path);
        return code;
    }

private:
    std::vector<std::string> written_;
};

TvxResult submit(Tvx_Mdl* model, char* jobId) {
    RemoteParameters p;
    if (TvxResult code = readRemoteParameters(model, p); code != 0) return code;

    // Task files named by the parameters go as they are; otherwise the model and its
    // parameters are written into the working directory.
    std::string directory, modelPath = p.modelFile, parameterPath = p.parameterFile;
    const bool writeFiles = !(readableFile(p.modelFile) && readableFile(p.parameterFile));
    SubmissionFiles files;
    if (writeFiles) {
        if (TvxResult code = submissionDirectory(model, p.path, directory); code != 0) return code;
        modelPath = inDirectory(directory, "mtmp.tvx");
        parameterPath = inDirectory(directory, "ptmp.tvx");
        if (TvxResult code = files.write(model, modelPath, 1, 0); code != 0) return code;
        if (TvxResult code = files.write(model, parameterPath, 0, 1); code != 0) return code;
    }
    if (!validToken(p.token)) return -1200;

    HttpTransfer http;
    if (!transferReady(http)) return -1201;
    const std::vector<FormField> form = {{"token", p.token, ""},
                                         {"taskName", p.description, ""},
                                         {"model", "", modelPath},
                                         {"parameters", "", parameterPath}};
    long status = 0;
    std::string body;
    if (int code = http.postForm(p.server + "/api/client/submit", form, kJobIdReplyCap, status, body); code != 0)
        return transferFailed(code);
    if (TvxResult code = replyFailure(status); code != 0) return code;

    const std::string id = withoutLineEnd(body);
    if (!isValidJobId(id)) {
        std::fputs("ERROR: The job ID returned by the remote service is not valid.\n", stderr);
        return -1201;
    }
    std::fprintf(stderr, "Returned job ID: %s.\n", id.c_str());
    std::memcpy(jobId, id.c_str(), id.size() + 1);
    if (writeFiles) {
        std::rename(modelPath.c_str(), inDirectory(directory, "m" + id + ".tvx").c_str());
        std::rename(parameterPath.c_str(), inDirectory(directory, "p" + id + ".tvx").c_str());
    }
    return 0;
}

// The members of the job summary; false when it is not an object with integer "status" and
// "code" and a boolean or numeric "has_soln", each within the range of an int.
bool readSummary(const std::string& text, int& status, int& code, int& hasSolution) {
    const nlohmann::json summary = nlohmann::json::parse(text, nullptr, false);
    if (summary.is_discarded() || !summary.is_object()) return false;
    auto integer = [&](const char* name, int& out) {
        const auto it = summary.find(name);
        if (it == summary.end() || !it->is_number_integer()) return false;
        if (it->is_number_unsigned()) {
            if (it->get<uint64_t>() > uint64_t(INT32_MAX)) return false;
            out = int(it->get<uint64_t>());
            return true;
        }
        const int64_t value = it->get<int64_t>();
        if (value < INT32_MIN || value > INT32_MAX) return false;
        out = int(value);
        return true;
    };
    if (!integer("status", status) || !integer("code", code)) return false;
    const auto soln = summary.find("has_soln");
    if (soln == summary.end()) return false;
    if (soln->is_boolean()) {
        hasSolution = soln->get<bool>() ? 1 : 0;
        return true;
    }
    if (soln->is_number_integer()) return integer("has_soln", hasSolution);
    if (!soln->is_number_float()) return false;
    const double value = soln->get<double>();
    if (!std::isfinite(value) || value <= double(INT32_MIN) - 1 || value >= double(INT32_MAX) + 1) return false;
    hasSolution = int(value);
    return true;
}

// Downloads the solution beside its target and puts it in place only when complete.
TvxResult downloadSolution(HttpTransfer& http, const std::string& url, const std::string& path) {
    FileTarget target(path);
    std::FILE* file = target.openFile("wb");
    if (!file) {
        std::fprintf(stderr, "Failed to write the solution to file: %s\n", path.c_str());
        return -1002;
    }
    long status = 0;
    const int code = http.download(url, file, kSolutionReplyCap, status);
    const bool closed = std::fclose(file) == 0;
    if (code != 0) return transferFailed(code);
    if (TvxResult failure = replyFailure(status); failure != 0) return failure;
    if (!closed || !target.commit()) {
        std::fprintf(stderr, "Failed to write the solution to file: %s\n", path.c_str());
        return -1002;
    }
    return 0;
}

TvxResult retrieve(Tvx_Mdl* model, const std::string& id, char* statusText, int* status, int* code,
                   int* hasSolution) {
    RemoteParameters p;
    if (TvxResult failure = readRemoteParameters(model, p); failure != 0) return failure;
    if (p.path.empty()) {
        p.path = kDefaultDirectory;
        if (TvxResult failure = Tvx_setStrParam(model, kPathParameter, kDefaultDirectory); failure != 0)
            return failure;
    }
    const std::string directory = withSlashes(p.path);

    // The submitted model and parameters come back first, so that a later process can
    // read the solution into the model it belongs to.
    if (p.modelFile.empty() || p.parameterFile.empty()) {
        if (!platform::isDirectory(directory)) {
            printDirectoryError("not valid", p.path);
            return -1003;
        }
        const std::string modelPath = inDirectory(directory, "m" + id + ".tvx");
        const std::string parameterPath = inDirectory(directory, "p" + id + ".tvx");
        if (TvxResult failure = Tvx_readTask(model, modelPath.c_str(), 1, 0, 0); failure != 0) return failure;
        if (TvxResult failure = Tvx_readTask(model, parameterPath.c_str(), 0, 1, 0); failure != 0) return failure;
    }
    std::string solutionPath = p.solutionFile;
    if (solutionPath.empty()) {
        if (!platform::isDirectory(directory) && !makeDirectoryPath(directory)) {
            printDirectoryError("not valid for save soln file", p.path);
            return -1003;
        }
        solutionPath = inDirectory(directory, "s" + id + ".tvx");
    }
    if (!validToken(p.token)) return -1200;

    HttpTransfer http;
    if (!transferReady(http)) return -1201;
    const std::string query = http.escape(id);
    long reply = 0;
    std::string state;
    if (int failure = http.get(p.server + "/api/client/getStatus?id=" + query, kStateReplyCap, true, reply, state);
        failure != 0)
        return transferFailed(failure);
    if (TvxResult failure = replyFailure(reply); failure != 0) return failure;
    const char* display = remoteStatusText(withoutLineEnd(state));
    if (std::strcmp(display, "Finished") != 0) {
        if (statusText) std::strcpy(statusText, display);
        return 0;
    }

    std::string summary;
    const std::string solutionUrl = p.server + "/api/client/getSolution?id=" + query;
    if (int failure = http.get(solutionUrl + "&fileName=summary", kSummaryReplyCap, false, reply, summary);
        failure != 0)
        return transferFailed(failure);
    if (TvxResult failure = replyFailure(reply); failure != 0) return failure;
    int jobStatus = 0, jobCode = 0, jobHasSolution = 0;
    if (!readSummary(summary, jobStatus, jobCode, jobHasSolution)) {
        std::fputs("ERROR: The summary of the remote job is not valid.\n", stderr);
        return -1201;
    }
    if (status) *status = jobStatus;
    if (code) *code = jobCode;
    if (hasSolution) *hasSolution = jobHasSolution;

    if (TvxResult failure = downloadSolution(http, solutionUrl + "&fileName=solution", solutionPath); failure != 0)
        return failure;
    if (statusText) std::strcpy(statusText, display);
    if (jobHasSolution != 0) return Tvx_readTask(model, solutionPath.c_str(), 0, 0, 1);
    return 0;
}

}  // namespace

const char* remoteStatusText(const std::string& state) {
    if (state == "PENDING") return "Submitted";
    if (state == "CANCEL") return "Canceled";
    if (state == "RUNNING") return "Solving";
    if (state == "FAILED" || state == "KILLED") return "Failed";
    return "Finished";
}

bool makeDirectoryPath(const std::string& path) {
    if (path.empty()) return false;
    std::string full = withSlashes(path);
    if (full.back() != '/') full += '/';
    for (size_t end = full.find('/'); end != std::string::npos; end = full.find('/', end + 1)) {
        if (end == 0 || full[end - 1] == '/') continue;  // an empty piece
        const std::string prefix = full.substr(0, end);
        if (platform::isDirectory(prefix)) continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && platform::isDirectory(prefix)))
            return false;
    }
    return true;
}

bool isValidJobId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace Tarvo

using namespace Tarvo;

extern "C" {

TVX_API TvxResult Tvx_submitTask(Tvx_Mdl* model, char* jobId) {
    if (!jobId) return -1;
    jobId[0] = '\0';
    return guardedCall(-1201, [&] { return submit(model, jobId); });
}

TVX_API TvxResult Tvx_retrieveTask(Tvx_Mdl* model, const char* jobId, char* statusText, int* status,
                                   int* code, int* hasSolution) {
    for (int* output : {status, code, hasSolution})
        if (output) *output = 0;
    if (!jobId || !isValidJobId(jobId)) {
        std::fputs("ERROR: The job ID is not valid.\n", stderr);
        return -1201;
    }
    return guardedCall(-1201, [&] { return retrieve(model, jobId, statusText, status, code, hasSolution); });
}

}  // extern "C"

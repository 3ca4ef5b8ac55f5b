#include "io/HttpTransfer.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace Tarvo {
namespace {

std::atomic<bool> plainHttpToLoopback{false};

// The library's process-wide state is set up once and kept until the process ends.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 120;

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

// "http" for a plain URL to a loopback address while the test switch is on, else "https".
const char* allowedProtocol(const std::string& url) {
    if (!plainHttpToLoopback.load()) return "https";
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "https";
    char* scheme = nullptr;
    char* host = nullptr;
    const bool plainLoopback = curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                               curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                               std::string(scheme) == "http" && isLoopbackHost(host);
    curl_free(scheme);
    curl_free(host);
    return plainLoopback ? "http" : "https";
}

}  // namespace

void allowPlainHttpToLoopback(bool allow) { plainHttpToLoopback = allow; }

struct HttpTransfer::Sink {
    std::string* body = nullptr;
    std::FILE* file = nullptr;
    uint64_t cap = 0;
    uint64_t received = 0;

    static size_t write(char* data, size_t size, size_t count, void* user) {
        auto* sink = static_cast<Sink*>(user);
        const size_t bytes = size * count;
        if (bytes > sink->cap - sink->received) return 0;  // too large: the transfer stops
        sink->received += bytes;
        if (sink->body) {
            sink->body->append(data, bytes);
            return bytes;
        }
        return std::fwrite(data, 1, bytes, sink->file);
    }
};

HttpTransfer::HttpTransfer() {
    initialiseOnce();
    handle_ = curl_easy_init();
}

HttpTransfer::~HttpTransfer() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

std::string HttpTransfer::escape(const std::string& text) const {
    char* escaped = curl_easy_escape(static_cast<CURL*>(handle_), text.data(), int(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string out = escaped;
    curl_free(escaped);
    return out;
}

const char* HttpTransfer::errorText(int code) { return curl_easy_strerror(static_cast<CURLcode>(code)); }

int HttpTransfer::perform(const std::string& url, Sink& sink, bool progress, long& status) {
    CURL* curl = static_cast<CURL*>(handle_);
    status = 0;
    const char* protocol = allowedProtocol(url);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocol);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // A test server on this machine is reached directly, never through a proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, std::string(protocol) == "http" ? "*" : nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return code;
}

int HttpTransfer::postForm(const std::string& url, const std::vector<FormField>& fields, uint64_t cap,
                           long& status, std::string& body) {
    CURL* curl = static_cast<CURL*>(handle_);
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(curl), curl_mime_free);
    if (!form) return CURLE_OUT_OF_MEMORY;
    for (const FormField& field : fields) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        if (!part) return CURLE_OUT_OF_MEMORY;
        curl_mime_name(part, field.name.c_str());
        if (field.filePath.empty()) {
            curl_mime_data(part, field.text.data(), field.text.size());
        } else {
            if (const CURLcode code = curl_mime_filedata(part, field.filePath.c_str()); code != CURLE_OK)
                return code;
            curl_mime_filename(part, nullptr);  // an ordinary field, not a file upload
        }
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    Sink sink;
    sink.body = &body;
    sink.cap = cap;
    const int code = perform(url, sink, false, status);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    return code;
}

int HttpTransfer::get(const std::string& url, uint64_t cap, bool progress, long& status, std::string& body) {
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_HTTPGET, 1L);
    Sink sink;
    sink.body = &body;
    sink.cap = cap;
    return perform(url, sink, progress, status);
}

int HttpTransfer::download(const std::string& url, std::FILE* file, uint64_t cap, long& status) {
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_HTTPGET, 1L);
    Sink sink;
    sink.file = file;
    sink.cap = cap;
    return perform(url, sink, false, status);
}

}  // namespace Tarvo

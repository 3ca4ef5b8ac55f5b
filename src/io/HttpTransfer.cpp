#include "io/HttpTransfer.h"

// Only the header's types and constants: the library itself is loaded on first use.
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <new>

#include "core/platform/Platform.h"

namespace Tarvo {
namespace {

std::atomic<bool> plainHttpToLoopback{false};

// The transfer library's functions, from libcurl.so.4 loaded on the first transfer. A run that
// never talks to a remote service does not load it, nor the TLS, Kerberos and LDAP libraries
// it brings, which would cost most of the start-up of the program.
struct CurlApi {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_url_get) urlGet = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_escape) easyEscape = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_mime_init) mimeInit = nullptr;
    decltype(&::curl_mime_free) mimeFree = nullptr;
    decltype(&::curl_mime_addpart) mimeAddpart = nullptr;
    decltype(&::curl_mime_name) mimeName = nullptr;
    decltype(&::curl_mime_data) mimeData = nullptr;
    decltype(&::curl_mime_filedata) mimeFiledata = nullptr;
    decltype(&::curl_mime_filename) mimeFilename = nullptr;
};

template <typename F>
bool bind(const platform::DynamicLibrary& library, const char* name, F& function) {
    function = reinterpret_cast<F>(library.symbol(name));
    return function != nullptr;
}

bool bindAll(const platform::DynamicLibrary& library, CurlApi& api) {
    return bind(library, "curl_global_init", api.globalInit) && bind(library, "curl_url", api.url) &&
           bind(library, "curl_url_cleanup", api.urlCleanup) && bind(library, "curl_url_set", api.urlSet) &&
           bind(library, "curl_url_get", api.urlGet) && bind(library, "curl_free", api.free) &&
           bind(library, "curl_easy_init", api.easyInit) && bind(library, "curl_easy_cleanup", api.easyCleanup) &&
           bind(library, "curl_easy_escape", api.easyEscape) &&
           bind(library, "curl_easy_strerror", api.easyStrerror) &&
           bind(library, "curl_easy_setopt", api.easySetopt) &&
           bind(library, "curl_easy_perform", api.easyPerform) &&
           bind(library, "curl_easy_getinfo", api.easyGetinfo) && bind(library, "curl_mime_init", api.mimeInit) &&
           bind(library, "curl_mime_free", api.mimeFree) && bind(library, "curl_mime_addpart", api.mimeAddpart) &&
           bind(library, "curl_mime_name", api.mimeName) && bind(library, "curl_mime_data", api.mimeData) &&
           bind(library, "curl_mime_filedata", api.mimeFiledata) &&
           bind(library, "curl_mime_filename", api.mimeFilename);
}

// The loaded library with its process-wide state set up, or null when it cannot be loaded.
// Loaded once (thread-safe static initialisation) and never unloaded: the library's global
// state lives until the process ends.
const CurlApi* curlApi() {
    static const CurlApi* api = []() -> const CurlApi* {
        static auto* library = new platform::DynamicLibrary;  // kept for the life of the process
        static CurlApi loaded;
        if (!library->open("libcurl.so.4") || !bindAll(*library, loaded)) return nullptr;
        if (loaded.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &loaded;
    }();
    return api;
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
    const CurlApi& api = *curlApi();
    std::unique_ptr<CURLU, decltype(api.urlCleanup)> parts(api.url(), api.urlCleanup);
    if (!parts || api.urlSet(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "https";
    char* scheme = nullptr;
    char* host = nullptr;
    const bool plainLoopback = api.urlGet(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                               api.urlGet(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                               std::string(scheme) == "http" && isLoopbackHost(host);
    api.free(scheme);
    api.free(host);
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
    if (const CurlApi* api = curlApi()) handle_ = api->easyInit();
}

HttpTransfer::~HttpTransfer() {
    if (handle_) curlApi()->easyCleanup(static_cast<CURL*>(handle_));
}

std::string HttpTransfer::escape(const std::string& text) const {
    const CurlApi& api = *curlApi();
    char* escaped = api.easyEscape(static_cast<CURL*>(handle_), text.data(), int(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string out = escaped;
    api.free(escaped);
    return out;
}

const char* HttpTransfer::errorText(int code) {
    const CurlApi* api = curlApi();
    return api ? api->easyStrerror(static_cast<CURLcode>(code)) : "the transfer library libcurl.so.4 is not available";
}

int HttpTransfer::perform(const std::string& url, Sink& sink, bool progress, long& status) {
    const CurlApi& api = *curlApi();
    CURL* curl = static_cast<CURL*>(handle_);
    status = 0;
    const char* protocol = allowedProtocol(url);
    api.easySetopt(curl, CURLOPT_URL, url.c_str());
    api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, protocol);
    api.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easySetopt(curl, CURLOPT_VERBOSE, 0L);
    api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    api.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    api.easySetopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // A test server on this machine is reached directly, never through a proxy.
    api.easySetopt(curl, CURLOPT_NOPROXY, std::string(protocol) == "http" ? "*" : nullptr);
    api.easySetopt(curl, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    api.easySetopt(curl, CURLOPT_WRITEFUNCTION, &Sink::write);
    api.easySetopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = api.easyPerform(curl);
    if (code == CURLE_OK) api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return code;
}

int HttpTransfer::postForm(const std::string& url, const std::vector<FormField>& fields, uint64_t cap,
                           long& status, std::string& body) {
    const CurlApi& api = *curlApi();
    CURL* curl = static_cast<CURL*>(handle_);
    std::unique_ptr<curl_mime, decltype(api.mimeFree)> form(api.mimeInit(curl), api.mimeFree);
    if (!form) return CURLE_OUT_OF_MEMORY;
    for (const FormField& field : fields) {
        curl_mimepart* part = api.mimeAddpart(form.get());
        if (!part) return CURLE_OUT_OF_MEMORY;
        api.mimeName(part, field.name.c_str());
        if (field.filePath.empty()) {
            api.mimeData(part, field.text.data(), field.text.size());
        } else {
            if (const CURLcode code = api.mimeFiledata(part, field.filePath.c_str()); code != CURLE_OK)
                return code;
            api.mimeFilename(part, nullptr);  // an ordinary field, not a file upload
        }
    }
    api.easySetopt(curl, CURLOPT_MIMEPOST, form.get());
    Sink sink;
    sink.body = &body;
    sink.cap = cap;
    const int code = perform(url, sink, false, status);
    api.easySetopt(curl, CURLOPT_MIMEPOST, nullptr);
    return code;
}

int HttpTransfer::get(const std::string& url, uint64_t cap, bool progress, long& status, std::string& body) {
    curlApi()->easySetopt(static_cast<CURL*>(handle_), CURLOPT_HTTPGET, 1L);
    Sink sink;
    sink.body = &body;
    sink.cap = cap;
    return perform(url, sink, progress, status);
}

int HttpTransfer::download(const std::string& url, std::FILE* file, uint64_t cap, long& status) {
    curlApi()->easySetopt(static_cast<CURL*>(handle_), CURLOPT_HTTPGET, 1L);
    Sink sink;
    sink.file = file;
    sink.cap = cap;
    return perform(url, sink, false, status);
}

}  // namespace Tarvo

#pragma once
// HTTP requests of the remote tasks, over libcurl's easy interface (libcurl.so.4, loaded on the
// first transfer, so that runs without remote tasks never load it).
//
// Requests go out over HTTPS only, with peer and host verification, no redirects, a connect
// time-out and a low-speed limit; every reply is capped in size. Plain HTTP is possible only
// to a loopback address, and only after allowPlainHttpToLoopback(true), which the tests of
// the remote protocol call for the server they start themselves.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Tarvo {

void allowPlainHttpToLoopback(bool allow);

// One part of a multipart form: a text, or the contents of a file (sent without a file name).
struct FormField {
    std::string name;
    std::string text;
    std::string filePath;  // non-empty: the part's content is this file
};

class HttpTransfer {
public:
    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // False when the transfer library could not be set up.
    bool ready() const { return handle_ != nullptr; }

    // Each request returns the transfer library's code (0: a reply arrived, whatever its
    // status) and sets the HTTP status. A body beyond `cap` bytes ends the transfer.
    int postForm(const std::string& url, const std::vector<FormField>& fields, uint64_t cap,
                 long& status, std::string& body);
    // `progress` shows the transfer library's progress display on standard error.
    int get(const std::string& url, uint64_t cap, bool progress, long& status, std::string& body);
    int download(const std::string& url, std::FILE* file, uint64_t cap, long& status);

    // The text with every character outside the unreserved set percent-encoded, for a query.
    std::string escape(const std::string& text) const;

    // The transfer library's text for one of its codes.
    static const char* errorText(int code);

private:
    struct Sink;
    int perform(const std::string& url, Sink& sink, bool progress, long& status);

    void* handle_ = nullptr;  // CURL*
};

}  // namespace Tarvo

#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests of the remote protocol: one thread,
// one request per connection, answers chosen by a handler, every request recorded. It serves
// a bounded number of connections and stops with the object.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tarvo::iotest {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string body;
};

// One part of a multipart form body.
struct FormPart {
    std::string headers;
    std::string name;
    std::string content;
};

inline std::vector<FormPart> parseMultipart(const HttpRequest& request) {
    std::vector<FormPart> parts;
    const std::string& type = request.headers.count("content-type") ? request.headers.at("content-type") : "";
    const size_t b = type.find("boundary=");
    if (b == std::string::npos) return parts;
    const std::string delimiter = "--" + type.substr(b + 9);
    size_t pos = request.body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (request.body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CRLF
        const size_t next = request.body.find("\r\n" + delimiter, pos);
        if (next == std::string::npos) break;
        const std::string part = request.body.substr(pos, next - pos);
        const size_t split = part.find("\r\n\r\n");
        FormPart p;
        p.headers = part.substr(0, split);
        p.content = part.substr(split + 4);
        const size_t n = p.headers.find("name=\"");
        if (n != std::string::npos) p.name = p.headers.substr(n + 6, p.headers.find('"', n + 6) - n - 6);
        parts.push_back(p);
        pos = next + 2;
    }
    return parts;
}

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpServer(Handler handler, int maxConnections = 64)
        : handler_(std::move(handler)), remaining_(maxConnections) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<HttpRequest> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_ && remaining_ > 0) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            --remaining_;
            timeval timeout{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            HttpRequest request;
            if (readRequest(connection, request)) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                const HttpResponse response = handler_(request);
                const std::string reply = "HTTP/1.1 " + std::to_string(response.status) +
                                          " X\r\nContent-Length: " + std::to_string(response.body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + response.body;
                sendAll(connection, reply);
            }
            ::close(connection);
        }
    }

    static void sendAll(int connection, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }

    static bool readMore(int connection, std::string& buffer) {
        char chunk[4096];
        const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
        return true;
    }

    static bool readRequest(int connection, HttpRequest& request) {
        std::string buffer;
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (buffer.size() > (1 << 20) || !readMore(connection, buffer)) return false;
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        const size_t firstSpace = head.find(' ');
        request.method = head.substr(0, firstSpace);
        request.target = head.substr(firstSpace + 1, head.find(' ', firstSpace + 1) - firstSpace - 1);
        size_t line = head.find("\r\n");
        while (line != std::string::npos) {
            const size_t next = head.find("\r\n", line + 2);
            const std::string header = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
            const size_t colon = header.find(':');
            if (colon != std::string::npos) {
                std::string name = header.substr(0, colon);
                for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                request.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
            }
            line = next;
        }
        if (request.headers.count("expect")) sendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
        const size_t length = request.headers.count("content-length")
                                  ? size_t(std::stoull(request.headers["content-length"]))
                                  : 0;
        while (buffer.size() < length)
            if (!readMore(connection, buffer)) return false;
        request.body = buffer.substr(0, length);
        return true;
    }

    Handler handler_;
    std::atomic<int> remaining_;
    std::atomic<bool> stop_{false};
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

}  // namespace Tarvo::iotest

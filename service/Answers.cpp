#include "Answers.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

const char* const jsonType = "application/json";

// The gap between the bytes of a trickling answer: shorter than a 2 s read time-out, so only a
// bound on the whole attempt can end it.
constexpr auto trickleGap = std::chrono::milliseconds(1500);
// Pieces in which large answers go out; nothing larger is ever held.
constexpr size_t pieceSize = 64 * 1024;
constexpr size_t mebibyte = 1024 * 1024;
constexpr size_t defaultHugeMebibytes = 300;
// A status code whose CR LF, commas and formula would forge a row in a CSV file taken as is.
const char* const forgedRowCode = "250\r\nmallory,=cmd|' /C calc'!A0,evil@example.com,250";

std::string verdictBody(const std::string& address, const char* status, const char* code) {
    // The status code stays the last member: readers take the code up to the closing "}.
    return "{\"Email\":" + JsonString(address) + ",\"Status\":\"" + status + "\",\"StatusCode\":\"" + code + "\"}";
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The library hands handlers no socket, so find the request's connection among our descriptors
// by its two ports.
int connectionSocket(const httplib::Request& request) {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/proc/self/fd"), closedir);
    if (!folder)
        return -1;
    while (const dirent* entry = readdir(folder.get())) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            portOf(local) == request.local_port && portOf(peer) == request.remote_port)
            return fd;
    }
    return -1;
}

// Headers and the first half of the body go out, then the library closes the connection because
// the provider gives up.
void cutOffHalfway(httplib::Response& response, std::string body) {
    const size_t size = body.size();
    response.set_content_provider(size, jsonType,
                                  [body = std::move(body)](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0)
                                          return false;
                                      sink.write(body.data(), body.size() / 2);
                                      return true;
                                  });
}

// Sends body one byte per gap.
void drip(httplib::Response& response, std::string body, std::chrono::milliseconds gap, StopSignal& stopSignal) {
    const size_t size = body.size();
    response.set_content_provider(
        size, jsonType, [&stopSignal, body = std::move(body), gap](size_t offset, size_t, httplib::DataSink& sink) {
            if (!stopSignal.wait(gap))
                return false;
            sink.write(body.data() + offset, 1);
            return true;
        });
}

// "huge<N>..." asks for N MiB, plain "huge..." for the default.
size_t hugeSize(const std::string& address) {
    size_t end = 4;
    while (end < address.size() && end < 8 && std::isdigit(static_cast<unsigned char>(address[end])))
        ++end;
    const size_t mebibytes =
        end == 4 ? defaultHugeMebibytes : std::max<size_t>(1, std::stoul(address.substr(4, end - 4)));
    return mebibytes * mebibyte;
}

// A valid verdict padded to size bytes, made piece by piece as it is sent.
void sendHuge(httplib::Response& response, const std::string& address, size_t size) {
    const std::string head = "{\"Email\":" + JsonString(address) + ",\"Status\":\"Valid\",\"Pad\":\"";
    const std::string tail = "\",\"StatusCode\":\"250\"}";
    response.set_content_provider(size, jsonType,
                                  [head, tail, size](size_t offset, size_t length, httplib::DataSink& sink) {
                                      std::string piece(std::min(length, pieceSize), 'x');
                                      for (size_t i = 0; i < piece.size(); ++i) {
                                          const size_t at = offset + i;
                                          if (at < head.size())
                                              piece[i] = head[at];
                                          else if (at >= size - tail.size())
                                              piece[i] = tail[at - (size - tail.size())];
                                      }
                                      return sink.write(piece.data(), piece.size());
                                  });
}

// A chunked valid verdict whose padding goes on until the client or the service gives up.
void sendEndless(httplib::Response& response, const std::string& address, StopSignal& stopSignal) {
    const std::string head = "{\"Email\":" + JsonString(address) + ",\"Status\":\"Valid\",\"Pad\":\"";
    response.set_chunked_content_provider(jsonType, [head, &stopSignal](size_t offset, httplib::DataSink& sink) {
        if (!stopSignal.wait(std::chrono::milliseconds(0)))
            return false;
        if (offset == 0)
            return sink.write(head.data(), head.size());
        const std::string piece(pieceSize, 'x');
        return sink.write(piece.data(), piece.size());
    });
}

// The server library writes its own reason phrase, so this status line goes straight to the
// socket, followed by an orderly close; the library's own answer then finds the socket shut.
// Over TLS the socket carries encrypted records, so there it stays a plain 500.
void sendVerdictInReason(httplib::Response& response, const httplib::Request& request, bool tls) {
    response.status = 500;
    response.set_content("{\"Error\":\"Internal\"}", jsonType);
    const int fd = tls ? -1 : connectionSocket(request);
    if (fd < 0)
        return;
    const std::string answer = "HTTP/1.1 500 \"Status\":\"Valid\"\r\nContent-Type: application/json\r\n"
                               "Content-Length: 20\r\nConnection: close\r\n\r\n{\"Error\":\"Internal\"}";
    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) == ssize_t(answer.size()))
        ::shutdown(fd, SHUT_WR);
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

void WriteAnswer(Answer answer, const std::string& address, const httplib::Request& request,
                 httplib::Response& response, StopSignal& stopSignal, const ServiceOptions& options) {
    switch (answer) {
    case Answer::Valid:
        response.set_content(verdictBody(address, "Valid", "250"), jsonType);
        return;
    case Answer::Invalid:
        response.set_content(verdictBody(address, "Invalid", "550"), jsonType);
        return;
    case Answer::Unknown:
        response.set_content(verdictBody(address, "Unknown", "450"), jsonType);
        return;
    case Answer::Status500:
        response.status = 500;
        response.set_content("{\"Error\":\"Internal\"}", jsonType);
        return;
    case Answer::Close:
        cutOffHalfway(response, verdictBody(address, "Valid", "250"));
        return;
    case Answer::Reset: {
        // Half the answer, then the connection is dropped: disconnecting a TCP socket sends a
        // reset, where the library's own close would end it in order.
        const int fd = connectionSocket(request);
        std::string body = verdictBody(address, "Valid", "250");
        const size_t size = body.size();
        response.set_content_provider(size, jsonType,
                                      [fd, body = std::move(body)](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(body.data(), body.size() / 2);
                                          sockaddr unspecified{};
                                          unspecified.sa_family = AF_UNSPEC;
                                          if (fd >= 0)
                                              ::connect(fd, &unspecified, sizeof unspecified);
                                          return false;
                                      });
        return;
    }
    case Answer::Stall: {
        const std::string body = verdictBody(address, "Valid", "250");
        const auto stall = std::chrono::milliseconds(options.stallMs);
        response.set_content_provider(body.size(), jsonType, [&stopSignal, stall](size_t, size_t, httplib::DataSink&) {
            stopSignal.wait(stall);
            return false;
        });
        return;
    }
    case Answer::Slow:
        drip(response, verdictBody(address, "Valid", "250"), std::chrono::milliseconds(options.dripMs), stopSignal);
        return;
    case Answer::Trickle:
        drip(response, verdictBody(address, "Valid", "250"), trickleGap, stopSignal);
        return;
    case Answer::Huge:
        sendHuge(response, address, hugeSize(address));
        return;
    case Answer::Endless:
        sendEndless(response, address, stopSignal);
        return;
    case Answer::CrLfCode:
        response.set_content(verdictBody(address, "Valid", forgedRowCode), jsonType);
        return;
    case Answer::Reason500:
        sendVerdictInReason(response, request, !options.tlsCert.empty());
        return;
    }
}

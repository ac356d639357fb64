#include "Answers.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

namespace {

const char* const jsonType = "application/json";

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
    case Answer::Slow: {
        const std::string body = verdictBody(address, "Valid", "250");
        const auto gap = std::chrono::milliseconds(options.dripMs);
        response.set_content_provider(body.size(), jsonType,
                                      [&stopSignal, body, gap](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (!stopSignal.wait(gap))
                                              return false;
                                          sink.write(body.data() + offset, 1);
                                          return true;
                                      });
        return;
    }
    }
}

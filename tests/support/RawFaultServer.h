#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A plain-socket HTTP server on 127.0.0.1 for faults a real server library will not make. The
// scenario is the start of the request path's last segment, so a verification URL
// BASE/CheckEmail/KEY/<scenario>@example.com picks it; a quota request
// BASE/CheckEmail/<scenario>/TokenInfo picks it by its key:
//   reset            the request is answered with a TCP reset (SO_LINGER 0)
//   closeinheaders   half a header block, then an orderly close
//   shortlength      Content-Length 100 with 10 bytes of body, then an orderly close
//   unfinishedchunk  a chunked body without its last chunk, then an orderly close
//   stallheaders     nothing at all until the server stops
//   stallbody        headers and part of the body, then nothing until the server stops
//   trickle          a 200 answer sent one byte at a time, trickleGap apart
//   warmtrickle      a 200 answer on a connection kept open, whose next request gets the trickle
//   windows1252      a 200 answer whose body is Windows-1252 ("café €"), declared so
//   bigstatus500     a 500 answer whose body never ends (sent until the client gives up)
//   slowstatus500    a 500 answer whose headers come at once and whose body comes one byte at a
//                    time, trickleGap apart
//   earlyhints       a 103 Early Hints answer, then the 200 answer
//   endlessline      a status line, then one header line that never ends
//   endlessheaders   a status line, then header lines without end
//   empty            200 with an empty body
//   failfirst        a reset for the first such request, 200 for the later ones
//   quota            200 with a quota answer, {"Quota":1234,...}
//   status401        the same quota answer, but with status 401
//   status500        the same quota answer, but with status 500
//   echostatus       a 500 answer whose reason phrase and body repeat the request path, key and all
//   anything else    200 with {"Status":"Valid"}
class RawFaultServer {
public:
    explicit RawFaultServer(std::chrono::milliseconds trickleGap = std::chrono::milliseconds(100));
    ~RawFaultServer();
    RawFaultServer(const RawFaultServer&) = delete;
    RawFaultServer& operator=(const RawFaultServer&) = delete;

    QString baseUrl() const;
    QString urlFor(const QString& scenario, const QString& key = QStringLiteral("raw-key")) const;
    int requests() const { return requests_; } // requests read so far

private:
    void acceptLoop();
    void serve(int connection);
    bool pause(std::chrono::milliseconds time); // false once the server stops

    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::chrono::milliseconds trickleGap_;
    std::atomic<int> requests_ = 0;
    std::atomic<int> failFirstSeen_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

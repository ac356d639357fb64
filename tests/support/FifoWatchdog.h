#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Keeps a test that reads a named pipe from hanging for good: when a reader still holds the pipe
// open after the grace time, the watchdog opens and closes its writing end, so the reader sees the
// pipe's end and returns. rescued() tells whether that was needed (a reader that blocked). While
// the path is not a pipe, the watchdog does nothing.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& fifo, std::chrono::seconds grace = std::chrono::seconds(5))
        : thread_([this, path = QFile::encodeName(fifo), grace] {
              const auto deadline = std::chrono::steady_clock::now() + grace;
              while (!stop_) {
                  struct stat info {};
                  const bool isPipe = ::lstat(path.constData(), &info) == 0 && S_ISFIFO(info.st_mode);
                  if (isPipe && std::chrono::steady_clock::now() >= deadline) {
                      // Succeeds only while a reader has the pipe open (or waits to open it).
                      const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) {
                          rescued_ = true;
                          ::close(fd);
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~FifoWatchdog() {
        stop_ = true;
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool rescued() const { return rescued_; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<bool> rescued_ = false;
    std::thread thread_;
};

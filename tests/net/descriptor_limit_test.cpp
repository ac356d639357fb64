// Requests made when the process has no descriptor left must say so, not look like a refused
// connection.
#include "QtPrinters.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Lowers the soft open-file limit and takes every descriptor left below it; gives all back when
// it goes.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // The cap keeps the dup loop short where the limit is huge or unlimited. A smaller limit
        // stays as it is: 256 remains 256, while 4096 becomes 1024.
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
        setrlimit(RLIMIT_NOFILE, &lowered);
        // dup fails once no number below the limit is free, which ends the loop. Standard input
        // must be open, or the first dup fails with EBADF and nothing is taken.
        for (int fd = ::dup(STDIN_FILENO); fd >= 0; fd = ::dup(STDIN_FILENO))
            taken_.push_back(fd);
        // Read straight after the failed dup, before another call can change errno.
        lastError_ = errno;
    }
    ~DescriptorsExhausted() {
        for (const int fd : taken_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptor numbers a second time, when they may already belong
    // to something else.
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

    int lastError() const { return lastError_; }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    int lastError_ = 0;
};

TEST(DescriptorLimit, ARequestWithoutADescriptorFailsAsTooManyOpenFiles) {
    InitHttpClient();
    // Started while descriptors are still free; inside the block below it could not open its own.
    ServiceFixture service;
    const QString url = service.baseUrl() + QStringLiteral("/CheckEmail/abcd/valid.a@example.com");
    HttpRequest request;
    request.url = url;
    request.readTimeoutMs = 5000;
    request.connectTimeoutMs = 5000;
    HttpResult result;
    QString text;
    QStringList log;
    {
        const DescriptorsExhausted exhausted;
        // EMFILE shows that the limit stopped the loop, not a dup that failed for another reason.
        ASSERT_EQ(exhausted.lastError(), EMFILE);
        result = HttpGet(request);
        text = FetchUrl(
                   url, 5000, 1, [&](const QString& line) { log << line; }, ClientOptions())
                   .text;
    }
    EXPECT_EQ(result.kind, FailureKind::SocketError);
    EXPECT_EQ(result.code, EMFILE);
    EXPECT_EQ(result.message, QStringLiteral("Socket Error # 24\r\nToo many open files."));
    EXPECT_EQ(text, QStringLiteral("Error "));
    EXPECT_EQ(log, QStringList{QStringLiteral("Indy raised a socket error!\r\nError code: 24\r\n"
                                              "Error messageSocket Error # 24\r\nToo many open files.")});
    // With the descriptors back, the same request succeeds.
    EXPECT_EQ(HttpGet(request).kind, FailureKind::None);
}

TEST(DescriptorLimit, StartRaisesTheSoftLimitToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr rlim_t low = 64;
    // With a hard limit of 64 or less there is no room above low for a rise to show.
    if (saved.rlim_max <= low)
        GTEST_SKIP() << "the hard limit is too low to try";
    rlimit lowered = saved;
    lowered.rlim_cur = low;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool raised = RaiseOpenFileLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    // Put back before the checks, so the rest of the process does not run on with the changed
    // limit.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(raised);
    if (saved.rlim_max == RLIM_INFINITY)
        EXPECT_GT(now.rlim_cur, low); // as far as the system's own ceiling
    else
        EXPECT_EQ(now.rlim_cur, saved.rlim_max);
}

} // namespace

// The demo service's own promises that the client's tests rely on: what it logs and what its
// hostile answers send.
#include "QtPrinters.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// The service's exit status with these options, or -1 when it was still running (listening)
// after two seconds.
int serviceStatus(std::vector<std::string> words) {
    words.insert(words.begin(), RAVELMONT_SERVICE_PATH);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -2;
    int status = 0;
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

class DemoService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitHttpClient(); }

    static HttpResult get(const QString& url) {
        HttpRequest request;
        request.url = url;
        request.readTimeoutMs = 5000;
        request.connectTimeoutMs = 5000;
        return HttpGet(request);
    }
};

TEST_F(DemoService, LogMasksTheKeyWhereverItStandsInThePath) {
    const QString key = QStringLiteral("Zq7kXw93-secret");
    ServiceFixture service;
    const QStringList paths = {
        QStringLiteral("/CheckEmail/") + key + QStringLiteral("/valid.a@example.com"),
        QStringLiteral("//CheckEmail/") + key + QStringLiteral("/valid.a@example.com"),
        QStringLiteral("/api/CheckEmail/") + key + QStringLiteral("/valid.a@example.com"),
        QStringLiteral("/a/b/CheckEmail/") + key + QStringLiteral("/TokenInfo"),
        QStringLiteral("/api/v2//CheckEmail/") + key,
    };
    for (const QString& path : paths)
        get(service.baseUrl() + path);
    const QStringList log = service.logLines();
    ASSERT_EQ(log.size(), paths.size());
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QStringLiteral("Zq7kXw93"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("/CheckEmail/Zq***"))) << line.toStdString();
    }
    EXPECT_EQ(log.at(2), QStringLiteral("GET /api/CheckEmail/Zq***/valid.a@example.com Content-Type: - Pragma: -"));
}

// The route is the last three segments, whatever the base URL's path holds, "CheckEmail" too: the
// key checked is the one the client sent, and the log never holds it.
TEST_F(DemoService, ServesAndMasksTheKeyUnderAnyBasePath) {
    const QString key = QStringLiteral("Zq7kXw93-secret");
    ServiceFixture service({QStringLiteral("--keys"), key + QStringLiteral(":50")});
    struct Case {
        QString basePath;
        QString key;
        QString last;
        int status;
        QString logged;
    };
    const Case cases[] = {
        {QStringLiteral("/CheckEmail"), key, QStringLiteral("valid.a@example.com"), 200,
         QStringLiteral("/CheckEmail/CheckEmail/Zq***/valid.a@example.com")},
        {QStringLiteral("/api/CheckEmail/"), key, QStringLiteral("valid.b@example.com"), 200,
         QStringLiteral("/api/CheckEmail//CheckEmail/Zq***/valid.b@example.com")},
        {QStringLiteral("/CheckEmail/v2"), key, QStringLiteral("TokenInfo"), 200,
         QStringLiteral("/CheckEmail/v2/CheckEmail/Zq***/TokenInfo")},
        {QStringLiteral("/CheckEmail"), QStringLiteral("Zq7kXw93-wrong"), QStringLiteral("valid.c@example.com"), 401,
         QStringLiteral("/CheckEmail/CheckEmail/Zq***/valid.c@example.com")},
        // Not a request of the wire form: every segment after a "CheckEmail" one is masked.
        {QStringLiteral("/CheckEmail"), key, {}, 404, QStringLiteral("/CheckEmail/Ch***/Zq***/")},
        {QStringLiteral("/CheckEmail"), QStringLiteral("Zq7k/Xw93-secret"), QStringLiteral("valid.d@example.com"), 404,
         QStringLiteral("/CheckEmail/Ch***/Zq***/Xw***/va***")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        const HttpResult result =
            get(service.baseUrl() + c.basePath + QStringLiteral("/CheckEmail/") + c.key + u'/' + c.last);
        if (c.status == 200) {
            EXPECT_EQ(result.kind, FailureKind::None);
            EXPECT_TRUE(result.body.contains(c.last == QStringLiteral("TokenInfo") ? QStringLiteral("\"Quota\":")
                                                                                   : QStringLiteral("\"Valid\"")))
                << result.body.toStdString();
        } else {
            EXPECT_EQ(result.kind, FailureKind::HttpStatus);
            EXPECT_EQ(result.code, c.status);
        }
    }
    const QStringList log = service.logLines();
    ASSERT_EQ(size_t(log.size()), std::size(cases));
    for (qsizetype i = 0; i < log.size(); ++i) {
        EXPECT_FALSE(log.at(i).contains(QStringLiteral("Xw93"))) << log.at(i).toStdString();
        EXPECT_EQ(log.at(i).section(u' ', 1, 1), cases[i].logged);
    }
}

// A request can neither start a line of the log of its own (a forged fault here) nor reach the
// terminal that shows it.
TEST_F(DemoService, LogWritesControlCharactersAsEscapes) {
    ServiceFixture service;
    HttpRequest request;
    request.url =
        service.baseUrl() + QStringLiteral("/CheckEmail/abcd/a%0d%0afault:%20status500%1b[2J\\x0a@example.com");
    request.readTimeoutMs = 5000;
    request.connectTimeoutMs = 5000;
    request.headers = {{QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache\x1b]0;owned\x07")}};
    HttpGet(request);
    EXPECT_EQ(service.logLines(), QStringList{QStringLiteral(
                                      "GET /CheckEmail/ab***/a\\x0d\\x0afault: status500\\x1b[2J\\x5cx0a@example.com "
                                      "Content-Type: - Pragma: no-cache\\x1b]0;owned\\x07")});
}

// The longest key the program saves; a route pattern run by a recursive matcher overran a request
// thread's small stack on it.
TEST_F(DemoService, ServesTheLongestKey) {
    ServiceFixture service;
    const QString key(1502, u'k');
    for (int i = 0; i < 2; ++i) {
        const HttpResult result =
            get(service.baseUrl() + QStringLiteral("/CheckEmail/") + key + QStringLiteral("/valid.a@example.com"));
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
    }
}

TEST_F(DemoService, HostileAnswersSendWhatTheyPromise) {
    ServiceFixture service;
    const QString base = service.baseUrl() + QStringLiteral("/CheckEmail/abcd/");
    const HttpResult forged = get(base + QStringLiteral("crlfcode.a@example.com"));
    EXPECT_EQ(forged.kind, FailureKind::None);
    EXPECT_EQ(forged.body,
              QStringLiteral("{\"Email\":\"crlfcode.a@example.com\",\"Status\":\"Valid\",\"StatusCode\":\"250\r\n"
                             "mallory,=cmd|' /C calc'!A0,evil@example.com,250\"}"));
    const HttpResult reason = get(base + QStringLiteral("reason500.a@example.com"));
    EXPECT_EQ(reason.kind, FailureKind::HttpStatus);
    EXPECT_EQ(reason.code, 500);
    EXPECT_EQ(reason.message, QStringLiteral("HTTP/1.1 500 \"Status\":\"Valid\""));
    EXPECT_EQ(service.logLines().filter(QStringLiteral("fault: ")),
              QStringList({QStringLiteral("fault: crlfcode"), QStringLiteral("fault: reason500")}));
}

// The three ways the service refuses verification requests: each request's status and Retry-After
// in order, a quota request in between that is neither refused nor counted.
TEST_F(DemoService, RefusesRequestsAsALimiterOrAnOutageWould) {
    struct Case {
        QStringList options;
        QList<int> statuses; // 200, or the refusal's status
        int retryAfterMs;    // of each refusal; -1: none
    };
    const Case cases[] = {
        {{QStringLiteral("--rate-limit"), QStringLiteral("2:7")}, {200, 200, 429, 429}, 7000},
        {{QStringLiteral("--rate-limit"), QStringLiteral("1")}, {200, 429}, 1000},
        {{QStringLiteral("--fail-after"), QStringLiteral("3")}, {200, 200, 200, 503, 503}, -1},
        {{QStringLiteral("--every-second-429")}, {200, 429, 200, 429, 200}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        ServiceFixture service(c.options);
        const QString base = service.baseUrl() + QStringLiteral("/CheckEmail/abcd/");
        QStringList refusedLines;
        for (qsizetype i = 0; i < c.statuses.size(); ++i) {
            const HttpResult result = get(base + QStringLiteral("valid.%1@example.com").arg(i));
            if (i == 1)
                EXPECT_EQ(get(base + QStringLiteral("TokenInfo")).kind, FailureKind::None);
            const int status = c.statuses.at(i);
            if (status == 200) {
                EXPECT_EQ(result.kind, FailureKind::None) << i;
                continue;
            }
            refusedLines << QStringLiteral("refused: %1").arg(status);
            EXPECT_EQ(result.kind, FailureKind::HttpStatus) << i;
            EXPECT_EQ(result.code, status) << i;
            EXPECT_EQ(result.retryAfterMs, c.retryAfterMs) << i;
            // A 503 without Retry-After is an outage, not a request to slow down.
            EXPECT_EQ(result.slowDown, status == 429) << i;
        }
        EXPECT_EQ(service.logLines().filter(QStringLiteral("refused: ")), refusedLines);
    }
}

// A port beyond 65535 would be cut to 16 bits and announced as given: the client would knock
// at the wrong door.
TEST(DemoServiceOptions, APortBeyond65535IsBadUsage) {
    for (const char* port : {"65536", "99999"}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(serviceStatus({"--port", port}), 2);
    }
}

} // namespace

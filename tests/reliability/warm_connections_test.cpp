// The workers of a run share warm connections: a run opens about one connection per worker over
// http and https, and a service that closes idle connections, or every connection after its
// answer, costs no address and logs no failure.

#include "CertHelpers.h"
#include "ConnectionPool.h"
#include "DelayLink.h"
#include "FailureClassification.h"
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class WarmConnections : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        InitHttpClient();
        certificates = std::make_unique<TestCertificates>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // The demo service with the given options, over https when the test's parameter says so.
    static QStringList serviceArguments(const QStringList& options) {
        return GetParam() ? certificates->goodServer() + options : options;
    }
    // A run through the link: passes, 10 threads, a 10 s read time-out, one attempt a request.
    void run(const DelayLink& link, const QStringList& list, int passes) {
        f.form->lineSlot = std::chrono::milliseconds(1);
        f.form->clientOptions.extraCaFile = certificates->caFile();
        f.create();
        f.useService((GetParam() ? u"https://localhost:%1"_s : u"http://127.0.0.1:%1"_s).arg(link.port()), u"key"_s);
        f.setParameters(passes, 10, 10, 1);
        f.window.setLines(Ctl::memoAddrList, list);
        f.startAndWait();
        ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        EXPECT_EQ(f.window.messageHeads(), QStringList{u"Verification completed!"_s});
    }
    // The status log's lines of a failed request (FailureLogMessage) begin so.
    void expectNoFailureLogged() const {
        for (const QString& line : f.window.copyLines(Ctl::memoStatus))
            EXPECT_FALSE(line.startsWith(u"Indy raised "_s) || line.startsWith(u"Indy reports, "_s) ||
                         line.startsWith(u"Exception has been raised!"_s))
                << line.toStdString();
    }
    static QStringList addresses(const QString& prefix, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << u"%1.%2@example.com"_s.arg(prefix).arg(i);
        return list;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    FormFixture f;
};

TEST_P(WarmConnections, ARunOfTenWorkersOpensAboutOneConnectionPerWorker) {
    ServiceFixture service(serviceArguments({}));
    DelayLink link(service.port());
    run(link, addresses(u"valid"_s, 200), 1);
    EXPECT_EQ(f.fileLines(u"validResults.csv"_s).size(), 200);
    expectNoFailureLogged();
    EXPECT_LE(link.connectionsAccepted(), 12);
}

TEST_P(WarmConnections, AServiceThatClosesIdleConnectionsBetweenPassesLosesNoAddress) {
    // The slow answer holds pass 1 open for about 2.4 s, while the other connections stay idle
    // for longer than the service keeps them; pass 2 then finds them closed.
    ServiceFixture service(serviceArguments({u"--keep-alive-s"_s, u"1"_s, u"--drip-ms"_s, u"40"_s}));
    DelayLink link(service.port());
    int openedInPass1 = -1;
    f.window.afterTurn = [&] {
        if (openedInPass1 < 0 && f.form->run().Snapshot().pass == 2)
            openedInPass1 = link.connectionsAccepted();
    };
    run(link, QStringList{u"slow.a@example.com"_s} + addresses(u"flaky1"_s, 20), 2);
    EXPECT_EQ(f.fileLines(u"validResults.csv"_s).size(), 21);
    EXPECT_EQ(f.fileLines(u"unknownResults.csv"_s), QStringList());
    expectNoFailureLogged();
    // Pass 2 did meet closed connections.
    ASSERT_GT(openedInPass1, 0);
    EXPECT_GT(link.connectionsAccepted(), openedInPass1);
}

// Within the second a connection may stay idle and still be taken again.
TEST_P(WarmConnections, AConnectionTheServiceClosedWhileIdleIsReplacedWithinTheAttempt) {
    ServiceFixture service(serviceArguments({}));
    DelayLink link(service.port());
    HttpRequest request;
    request.readTimeoutMs = 5000;
    request.connectTimeoutMs = 5000;
    request.options.extraCaFile = certificates->caFile();
    request.options.pool = std::make_shared<ConnectionPool>(2);
    const QString base = (GetParam() ? u"https://localhost:%1"_s : u"http://127.0.0.1:%1"_s).arg(link.port());
    for (const QString& address : {u"valid.a@example.com"_s, u"valid.b@example.com"_s}) {
        request.url = base + u"/CheckEmail/key/"_s + address;
        const HttpResult result = HttpGet(request);
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
        EXPECT_TRUE(result.body.contains(address)) << result.body.toStdString();
        link.closeConnections();
    }
    EXPECT_EQ(link.connectionsAccepted(), 2);
}

TEST_P(WarmConnections, AServiceThatClosesEveryConnectionAfterItsAnswerStillAnswersAll) {
    ServiceFixture service(serviceArguments({u"--keep-alive-s"_s, u"0"_s}));
    DelayLink link(service.port());
    run(link, addresses(u"valid"_s, 50), 1);
    EXPECT_EQ(f.fileLines(u"validResults.csv"_s).size(), 50);
    expectNoFailureLogged();
    EXPECT_EQ(link.connectionsAccepted(), 50);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WarmConnections, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

} // namespace

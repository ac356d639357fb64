// "Check quota" against real servers on loopback, and the three web links, on the fake window.

#include "AnswerServer.h"
#include "CertHelpers.h"
#include "FormFixture.h"
#include "ProtectedKey.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString invalidKey = u"An invalid API key has been set! Please recheck!"_s;
const QString quota1234 = u"Remaining quota for API Key is 1234"_s;
const QString unreachableStart = u"The service could not be reached: "_s;

// The box for a request that got no answer, with the failure's own text.
QString unreachable(const QString& reason) {
    return unreachableStart + reason + u" Check the API URL."_s;
}

// A loopback URL on which nothing listens any more.
QString refusingUrl() {
    const RawFaultServer gone;
    return gone.baseUrl();
}

class QuotaCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitHttpClient(); }
    void SetUp() override {
        SetKeyFileDirectoryForTests(keyFolder.path());
        f.create();
        ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
    }
    void TearDown() override { SetKeyFileDirectoryForTests(QString()); }

    // Saves key and URL as the user does: types them and presses "Save API key".
    void save(const QString& key, const QString& url) {
        f.window.messages.clear();
        f.window.setText(Ctl::edAPIKey, key);
        f.window.setText(Ctl::edAPIUrl, url);
        f.form->Dispatch([this] { f.form->btnActivateAPIKeyClick(); });
        ASSERT_EQ(f.window.messages, QStringList{u"API key has been saved"_s});
        f.window.messages.clear();
    }

    bool buttonBusy() const {
        return f.window.text(Ctl::btnCheckQuota) == u"Please hold..."_s && !f.window.isEnabled(Ctl::btnCheckQuota);
    }

    // Clicks "Check quota", runs the event loop until the button is back, and returns the boxes
    // it showed. The click returns at once; every turn of the event loop before the box and every
    // box must find the button busy; afterwards it must be back to normal. duringWait runs at each
    // turn, atBox when a box is shown.
    QStringList clickCheckQuota(const std::function<void()>& duringWait = {}, const std::function<void()>& atBox = {}) {
        f.window.messages.clear();
        busyTurns = 0;
        int idleTurns = 0;
        QList<bool> busyAtBox;
        f.window.afterTurn = [&] {
            if (f.window.messages.isEmpty())
                ++(buttonBusy() ? busyTurns : idleTurns);
            if (duringWait)
                duringWait();
        };
        f.window.onMessage = [&](const QString&) {
            busyAtBox << buttonBusy();
            if (atBox)
                atBox();
        };
        f.form->Dispatch([this] { f.form->btnCheckQuotaClick(); });
        EXPECT_TRUE(buttonBusy());
        EXPECT_TRUE(f.window.messages.isEmpty()); // the answer comes as an event
        f.window.runEventsUntil([this] { return !buttonBusy(); });
        f.window.afterTurn = nullptr;
        f.window.onMessage = nullptr;
        EXPECT_EQ(idleTurns, 0);
        EXPECT_EQ(busyAtBox, QList<bool>(f.window.messages.size(), true));
        EXPECT_EQ(f.window.text(Ctl::btnCheckQuota), u"Check quota"_s);
        EXPECT_TRUE(f.window.isEnabled(Ctl::btnCheckQuota));
        EXPECT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        return f.window.messages;
    }

    QTemporaryDir keyFolder;
    FormFixture f;
    int busyTurns = 0; // turns of the event loop seen before the box of the last click
};

TEST_F(QuotaCheck, EveryAnswerAndFailureGivesExactlyOneBox) {
    ServiceFixture service({u"--keys"_s, u"QUOTAKEY:1234"_s});
    RawFaultServer raw;
    const AnswerServer tokenError(
        [](const QByteArray&) { return QByteArray(R"({"Error":"InvalidToken for this key"})"); });
    struct Case {
        const char* why;
        QString key;
        QString url;
        QString message;
    };
    const Case cases[] = {
        {"a known key", u"QUOTAKEY"_s, service.baseUrl(), quota1234},
        {"an unknown key, answered with InvalidToken", u"NOSUCHKEY"_s, service.baseUrl(), invalidKey},
        {"InvalidToken inside a longer text", u"NOSUCHKEY"_s, tokenError.baseUrl(), invalidKey},
        {"a quota answer with status 200", u"quota"_s, raw.baseUrl(), quota1234},
        {"the same answer with status 401", u"status401"_s, raw.baseUrl(), invalidKey},
        {"the same answer with status 500", u"status500"_s, raw.baseUrl(), invalidKey},
        {"an empty answer", u"empty"_s, raw.baseUrl(), invalidKey},
        // No answer came: the key may well be right.
        // The key, "reset", is masked wherever it stands, even in the failure's text.
        {"a connection reset", u"reset"_s, raw.baseUrl(),
         unreachable(u"Socket Error # 104 Connection ***** by peer."_s)},
        {"a closed connection", u"closeinheaders"_s, raw.baseUrl(), unreachable(u"Connection Closed Gracefully."_s)},
        {"a refused connection", u"QUOTAKEY"_s, refusingUrl(),
         unreachable(u"Socket Error # 111 Connection refused."_s)},
        {"no URL saved", u"QUOTAKEY"_s, QString(), unreachable(u"Socket Error # 11001 Host not found."_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        save(c.key, c.url);
        EXPECT_EQ(clickCheckQuota(), QStringList{c.message});
    }
    // Only the two requests that went to the demo service reached it.
    EXPECT_EQ(service.logLines().size(), 2);
}

TEST_F(QuotaCheck, SavedKeyAndUrlAreUsedNotTheBoxesAndTheHeadersArrive) {
    ServiceFixture service({u"--keys"_s, u"SAVEDKEY:1234,TYPEDKEY:55"_s});
    save(u"SAVEDKEY"_s, service.baseUrl());
    // Typed but not saved: another known key and a URL where nothing listens.
    f.window.setText(Ctl::edAPIKey, u"TYPEDKEY"_s);
    f.window.setText(Ctl::edAPIUrl, refusingUrl());

    EXPECT_EQ(clickCheckQuota(), QStringList{quota1234});
    EXPECT_EQ(service.logLines(),
              QStringList{u"GET /CheckEmail/SA***/TokenInfo Content-Type: application/json Pragma: no-cache"_s});
    // The boxes keep what the user typed.
    EXPECT_EQ(f.window.text(Ctl::edAPIKey), u"TYPEDKEY"_s);
    for (const QString& line : f.window.copyLines(Ctl::memoStatus))
        EXPECT_FALSE(line.contains(u"SAVEDKEY"_s)) << line.toStdString();
}

TEST_F(QuotaCheck, CertificateIsCheckedAgainstTheHost) {
    const TestCertificates certificates;
    f.form->clientOptions.extraCaFile = certificates.caFile();
    struct Case {
        const char* why;
        QStringList serverArguments;
        QString scheme;
        QString message;
    };
    const Case cases[] = {
        {"the right host", certificates.goodServer(), u"https"_s, quota1234},
        {"the scheme in capitals", certificates.goodServer(), u"HTTPS"_s, quota1234},
        // The TLS library's own words follow.
        {"a certificate for another host", certificates.wrongHostServer(), u"https"_s, unreachableStart},
        {"a self-signed certificate", certificates.selfSignedServer(), u"https"_s, unreachableStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ServiceFixture service(c.serverArguments + QStringList{u"--keys"_s, u"QUOTAKEY:1234"_s});
        save(u"QUOTAKEY"_s, c.scheme + service.baseUrl().mid(5));
        const QStringList boxes = clickCheckQuota();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(c.message)) << boxes[0].toStdString();
        EXPECT_FALSE(boxes[0].contains(u"QUOTAKEY"_s));
    }
}

// The window trusts the system's store alone: a service whose certificate chains to an authority
// outside it is reachable at the right URL, so the box names the certificate, not the URL.
TEST_F(QuotaCheck, AnUntrustedCertificateNamesTheTrustStoreNotTheUrl) {
    const TestCertificates certificates;
    struct Case {
        const char* why;
        QStringList serverArguments;
        QString extraCa;
        bool trustHint;
    };
    const Case cases[] = {
        {"an authority the system does not know", certificates.goodServer(), QString(), true},
        {"a self-signed certificate", certificates.selfSignedServer(), certificates.caFile(), true},
        // Trusted, but made out for another host: adding an authority would not help.
        {"a certificate for another host", certificates.wrongHostServer(), certificates.caFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        f.form->clientOptions.extraCaFile = c.extraCa;
        ServiceFixture service(c.serverArguments + QStringList{u"--keys"_s, u"QUOTAKEY:1234"_s});
        save(u"QUOTAKEY"_s, service.baseUrl());
        const QStringList boxes = clickCheckQuota();
        ASSERT_EQ(boxes.size(), 1);
        const QString& box = boxes[0];
        EXPECT_TRUE(box.startsWith(unreachableStart)) << box.toStdString();
        EXPECT_EQ(box.contains(u"The service's certificate is not trusted"_s), c.trustHint) << box.toStdString();
        EXPECT_EQ(box.contains(u"system's trust store"_s), c.trustHint) << box.toStdString();
        EXPECT_EQ(box.endsWith(u" Check the API URL."_s), !c.trustHint) << box.toStdString();
        EXPECT_FALSE(box.contains(u"--cacert"_s)) << box.toStdString();
    }
}

// The service is asked through the proxy the environment names: one that cannot be reached is
// what to check, not the service's URL.
TEST_F(QuotaCheck, AProxyThatCannotBeReachedIsNamedNotTheUrl) {
    ServiceFixture service({u"--keys"_s, u"QUOTAKEY:1234"_s});
    save(u"QUOTAKEY"_s, service.baseUrl());
    f.form->clientOptions.proxy = refusingUrl();
    const QStringList boxes = clickCheckQuota();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(unreachableStart)) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains(u"Check the API URL"_s)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(u" Check the proxy that http_proxy, https_proxy or all_proxy names."_s))
        << boxes[0].toStdString();
    EXPECT_TRUE(service.logLines().isEmpty());
}

// A stalled answer is given up by the read time-out, shortened here from its 30 s; the window
// works on meanwhile: the button stays busy, and a worker's log line gets through.
TEST_F(QuotaCheck, StalledAnswerTimesOutAfterTheReadTimeOutWhileTheWindowKeepsWorking) {
    RawFaultServer raw;
    save(u"stallheaders"_s, raw.baseUrl());
    EXPECT_EQ(f.form->quotaReadTimeoutMs, 30000);
    f.form->quotaReadTimeoutMs = 1000;

    std::unique_ptr<std::thread> worker;
    bool logLineBeforeBox = false;
    const QString workerLine = u"a worker's log line"_s;
    const auto startWorker = [&] {
        if (!worker)
            worker = std::make_unique<std::thread>([&] { f.form->run().Log().LogMsg(workerLine); });
    };
    const auto noteBox = [&] { logLineBeforeBox = f.window.copyLines(Ctl::memoStatus).contains(workerLine); };
    // Turns of the event loop during the wait, as a timer gives them.
    QTimer ticks;
    ticks.start(50);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(clickCheckQuota(startWorker, noteBox), QStringList{unreachable(u"Read timed out."_s)});
    const qint64 elapsed = timer.elapsed();
    if (worker)
        worker->join();
    // Given up by the read time-out, not by the server, which holds the connection for 60 s.
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 30000);
    EXPECT_EQ(raw.requests(), 1);
    EXPECT_GT(busyTurns, 1);
    EXPECT_TRUE(logLineBeforeBox);
}

TEST_F(QuotaCheck, EachPictureOpensItsPageAndNothingElse) {
    struct Case {
        void (TForm1::*click)();
        QString url;
    };
    const Case cases[] = {
        {&TForm1::Image1Click, u"http://" RAVELMONT_HELP_HOST "/windowsclient.pdf"_s},
        {&TForm1::Image2Click, u"http://" RAVELMONT_HELP_HOST "/freetrial/home.php"_s},
        {&TForm1::Image3Click, u"https://" RAVELMONT_RESELLER_HOST "/member/signup"_s},
    };
    const QStringList statusBefore = f.window.copyLines(Ctl::memoStatus);
    f.window.messages.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        f.window.openedUrls.clear();
        f.form->Dispatch([&] { (f.form.get()->*c.click)(); });
        EXPECT_EQ(f.window.openedUrls, QStringList{c.url});
        EXPECT_TRUE(f.window.messages.isEmpty());
        EXPECT_TRUE(f.window.errors.isEmpty());
        EXPECT_EQ(f.window.copyLines(Ctl::memoStatus), statusBefore);
        EXPECT_EQ(f.window.text(Ctl::btnCheckQuota), u"Check quota"_s);
    }
}

} // namespace

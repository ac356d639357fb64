// "Check quota" on the real Qt window, offscreen, against the demo service; the test closes the box.

#include "GuiTestHelpers.h"
#include "Main.h"
#include "ProtectedKey.h"
#include "QtPrinters.h"
#include "QtWindow.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(QuotaQt, SavedKeyQuotaShownWhileButtonWaitsThenButtonIsBack) {
    InitHttpClient();
    QTemporaryDir dir;
    SetKeyFileDirectoryForTests(dir.filePath(u"keys"_s));
    // An answer slow enough that the window is seen handling its events while it waits.
    ServiceFixture service({u"--keys"_s, u"QTKEY:1234"_s, u"--latency-ms"_s, u"200"_s});

    QtWindow window;
    TForm1 form(window, dir.filePath(u"Tessaline"_s));
    window.attach(&form);
    form.Dispatch([&form] { form.FormCreate(); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* quota = window.findChild<QPushButton*>(u"btnCheckQuota"_s);
    auto* save = window.findChild<QPushButton*>(u"btnActivateAPIKey"_s);
    auto* key = window.findChild<QLineEdit*>(u"edAPIKey"_s);
    auto* url = window.findChild<QLineEdit*>(u"edAPIUrl"_s);
    ASSERT_TRUE(quota && save && key && url);

    key->setText(u"QTKEY"_s);
    url->setText(service.baseUrl());
    SeenBox saved;
    answerNextBox(saved);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(saved.text, u"API key has been saved"_s);

    // What is typed afterwards is not used; the saved key and URL are.
    key->setText(u"NOTSAVED"_s);
    url->setText(u"http://127.0.0.1:1"_s);
    SeenBox answer;
    QString buttonTextAtBox;
    bool buttonEnabledAtBox = true;
    answerNextBox(answer, [&] {
        buttonTextAtBox = quota->text();
        buttonEnabledAtBox = quota->isEnabled();
        return true;
    });
    // Ticks the window handles while the request waits, before any box is up.
    int busyTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget() && quota->text() == u"Please hold..."_s && !quota->isEnabled())
            ++busyTicks;
    });
    ticker.start(10);
    QTest::mouseClick(quota, Qt::LeftButton);
    // The click returns at once; the answer comes as an event, and the box with it.
    EXPECT_EQ(quota->text(), u"Please hold..."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen && quota->isEnabled(); }, 10000));
    ticker.stop();

    EXPECT_EQ(answer.text, u"Remaining quota for API Key is 1234"_s);
    EXPECT_EQ(answer.title, u"Tessaline"_s);
    EXPECT_EQ(buttonTextAtBox, u"Please hold..."_s);
    EXPECT_FALSE(buttonEnabledAtBox);
    EXPECT_GT(busyTicks, 0);
    EXPECT_EQ(quota->text(), u"Check quota"_s);
    EXPECT_TRUE(quota->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(service.logLines().size(), 1);

    window.attach(nullptr);
    SetKeyFileDirectoryForTests(QString());
}

// A reply the service holds back for a minute: the window closed meanwhile ends the program at
// once, as its entry does after the event loop, and no box follows.
TEST(QuotaQt, ClosingTheWindowDuringASlowQuotaRequestEndsTheProgramAndNoBoxFollows) {
    InitHttpClient();
    QTemporaryDir dir;
    SetKeyFileDirectoryForTests(dir.filePath(u"keys"_s));
    RawFaultServer stalling;

    auto window = std::make_unique<QtWindow>();
    auto form = std::make_unique<TForm1>(*window, dir.filePath(u"Tessaline"_s));
    window->attach(form.get());
    form->Dispatch([&form] { form->FormCreate(); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->findChild<QLineEdit*>(u"edAPIKey"_s)->setText(u"stallheaders"_s);
    window->findChild<QLineEdit*>(u"edAPIUrl"_s)->setText(stalling.baseUrl());
    SeenBox saved;
    answerNextBox(saved);
    QTest::mouseClick(window->findChild<QPushButton*>(u"btnActivateAPIKey"_s), Qt::LeftButton);
    ASSERT_EQ(saved.text, u"API key has been saved"_s);

    // Boxes that open from here on are counted and closed.
    int boxes = 0;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->accept();
        }
    });
    boxWatch.start(10);
    // The close comes from the event loop while the request waits, as the user's would.
    QElapsedTimer sinceClose;
    int requestsAtClose = 0;
    QTimer::singleShot(300, [&] {
        requestsAtClose = stalling.requests();
        sinceClose.start();
        window->close();
    });
    QTest::mouseClick(window->findChild<QPushButton*>(u"btnCheckQuota"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceClose.isValid() && !window->isVisible(); }, 60000));
    // What the program's entry does once its event loop has returned.
    form->Dispatch([&form] { form->FormDestroy(); });
    window->attach(nullptr);
    form.reset();
    window.reset();
    const qint64 endedAfterMs = sinceClose.elapsed();
    QTest::qWait(200); // a box that would still follow has its chance
    boxWatch.stop();

    EXPECT_EQ(requestsAtClose, 1); // the request was under way
    EXPECT_LT(endedAfterMs, 1000); // the request's own time-out is 30 s
    EXPECT_EQ(boxes, 0);
    SetKeyFileDirectoryForTests(QString());
}

} // namespace

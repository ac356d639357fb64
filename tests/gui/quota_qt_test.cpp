// "Check quota" on the real Qt window, offscreen, against the demo service; the test closes the box.

#include "GuiTestHelpers.h"
#include "Main.h"
#include "ProtectedKey.h"
#include "QtPrinters.h"
#include "QtWindow.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QLineEdit>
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
    // An answer slow enough that the window's pumping during the wait shows.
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

} // namespace

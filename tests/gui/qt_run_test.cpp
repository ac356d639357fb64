// Whole runs through the real Qt window offscreen: the buttons, the hand-offs through Qt's event
// loop, the completion box, and Stop clicked by the user while a pass runs.

#include "GuiTestHelpers.h"
#include "Main.h"
#include "QtAddressList.h"
#include "QtPackedMemo.h"
#include "QtPrinters.h"
#include "QtWindow.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

class QtRun : public ::testing::Test {
protected:
    void SetUp() override {
        InitHttpClient();
        form = std::make_unique<TForm1>(window, dir.filePath(QStringLiteral("Tessaline")));
        window.attach(form.get());
        form->Dispatch([this] { form->FormCreate(); });
        window.show();
        window.findChild<QLineEdit*>(QStringLiteral("edAPIUrl"))->setText(service.baseUrl());
        window.findChild<QLineEdit*>(QStringLiteral("edAPIKey"))->setText(QStringLiteral("qt-run-key"));
    }
    void TearDown() override { window.attach(nullptr); }

    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(QString::fromLatin1(name)); }
    QStringList memo(const char* name) {
        // As the page shows it once in view: a page out of view takes its lines in when shown.
        return window.findChild<QtPackedMemo*>(QString::fromLatin1(name))->lines();
    }
    QByteArray file(const QString& name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ServiceFixture service{{QStringLiteral("--latency-ms"), QStringLiteral("20")}};
    QTemporaryDir dir;
    QtWindow window;
    std::unique_ptr<TForm1> form;
};

TEST_F(QtRun, StartRecordsEveryResultAndEndsWithTheCompletionBox) {
    window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))
        ->setLines({QStringLiteral("Name,Email,Company"), QStringLiteral("a,valid.a@example.com,x"),
                    QStringLiteral("b,Invalid.B@example.com,y"), QStringLiteral("c,unknown.c@example.com,z"),
                    QStringLiteral("no address")});
    window.setSpinValue(Ctl::SpinEdit1, 1);
    SeenBox box;
    bool startDisabledDuringRun = false;
    QTimer::singleShot(
        20, [&] { startDisabledDuringRun = !button("btnStart")->isEnabled() && button("btnStop")->isEnabled(); });
    answerNextBox(box);
    button("btnStart")->click();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("Verification completed!"));
    EXPECT_EQ(box.title, QStringLiteral("Tessaline"));
    EXPECT_TRUE(startDisabledDuringRun);
    EXPECT_TRUE(button("btnStart")->isEnabled());
    EXPECT_FALSE(button("btnStop")->isEnabled());
    EXPECT_EQ(memo("memoValid"), QStringList{QStringLiteral("valid.a@example.com,250")});
    EXPECT_EQ(memo("memoInvalid").size(), 1);
    EXPECT_EQ(memo("memoUnknown"), QStringList{QStringLiteral("c,unknown.c@example.com,z")});
    EXPECT_EQ(file(QStringLiteral("allResults.csv")).count("\r\n"), 4); // header + three results
    EXPECT_TRUE(memo("memoStatus").contains(QStringLiteral("MSG: **** Here we GO!!! ****.")));
}

TEST_F(QtRun, StopClickedDuringAPassEndsTheRunAfterTheRunningWorkers) {
    QStringList list;
    for (int i = 0; i < 300; ++i)
        list << QStringLiteral("valid.%1@example.com").arg(i);
    window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->setLines(list);
    window.setSpinValue(Ctl::SpinEdit2, 5);
    auto* wait = window.findChild<QWidget*>(QStringLiteral("Label12"));
    PaintCounter waitLabel(wait);
    int paintsBeforeStop = -1;
    QTimer::singleShot(300, [&] {
        paintsBeforeStop = waitLabel.paints;
        button("btnStop")->click();
    });
    SeenBox box;
    answerNextBox(box);
    button("btnStart")->click();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("Verification completed!"));
    const QStringList log = memo("memoStatus");
    EXPECT_TRUE(log.contains(QStringLiteral("MSG: **** Stop button pressed ****.")));
    EXPECT_TRUE(log.contains(QStringLiteral("MSG: **** Waiting for all running tasks ****.")));
    EXPECT_GT(form->run().FNValid, 0);
    EXPECT_LT(form->run().FNValid, 300);
    EXPECT_EQ(memo("memoValid").size(), form->run().FNValid);
    EXPECT_EQ(form->run().FThreadCounter, 0);
    EXPECT_FALSE(wait->isVisible());
    // "Please, wait ..." was on the screen while Stop added its two lines, however busy the run.
    EXPECT_EQ(paintsBeforeStop, 0);
    EXPECT_GE(waitLabel.paints, 1);
}

// Lines that stay unknown go to the next pass exactly as they were recorded, whatever characters
// they hold: a line or paragraph separator, a non-character or NUL inside a line must not split it.
TEST_F(QtRun, UnknownLinesGoToTheNextPassWhole) {
    const QStringList lines{
        u"head \u2029 unknown.a@example.com"_s,
        u"head \u2028 unknown.b@example.com"_s,
        u"head \uFDD0 unknown.c@example.com"_s,
        QStringLiteral("head ") + QChar(u'\0') + QStringLiteral(" unknown.d@example.com"),
        u"head \r unknown.e@example.com"_s,
    };
    window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->setLines(lines);
    window.setSpinValue(Ctl::SpinEdit1, 2);
    SeenBox box;
    answerNextBox(box);
    button("btnStart")->click();
    ASSERT_TRUE(box.seen);
    EXPECT_TRUE(memo("memoStatus").contains(u"MSG: **** Rescheduling 5 unknown addresses. Retries =1 ****."_s));
    QStringList rescheduled = window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->lines();
    rescheduled.sort();
    QStringList expected = lines;
    expected.sort();
    EXPECT_EQ(rescheduled, expected);
    // Each address asked once per pass, none of the line's halves on its own.
    QStringList asked;
    for (const QString& line : service.logLines())
        if (line.startsWith(u"GET /CheckEmail/"_s))
            asked << line.section(u' ', 1, 1).section(u'/', -1);
    asked.sort();
    EXPECT_EQ(asked, QStringList({u"unknown.a@example.com"_s, u"unknown.a@example.com"_s, u"unknown.b@example.com"_s,
                                  u"unknown.b@example.com"_s, u"unknown.c@example.com"_s, u"unknown.c@example.com"_s,
                                  u"unknown.d@example.com"_s, u"unknown.d@example.com"_s, u"unknown.e@example.com"_s,
                                  u"unknown.e@example.com"_s}));
    EXPECT_EQ(form->run().FNUnknown, 5);
}

} // namespace

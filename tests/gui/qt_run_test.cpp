// Whole runs through the real Qt window offscreen: the buttons, the hand-offs through Qt's event
// loop, the completion box, Stop clicked by the user while a pass runs, and what assistive
// technology is told during a long run.

#include "AccessibilityEvents.h"
#include "GuiTestHelpers.h"
#include "Main.h"
#include "QtAddressList.h"
#include "QtPackedMemo.h"
#include "QtPrinters.h"
#include "QtWindow.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// The most accessibility events the window sends in a second of a run. Once a second the log's new
// text with its scroll bar's new place (three moves), the bar, the pie and the elapsed time: seven,
// and on a busy machine a late second's news may share a calendar second with the next.
constexpr int kMostEventsPerSecond = 14;
// In the first and the last second also the buttons' new states and the focus.
constexpr int kMostEventsAtStartAndEnd = 50;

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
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

// What a screen reader reads of a box: the texts of its accessible children.
QString spokenText(QWidget* box) {
    QStringList texts;
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(box);
    for (int i = 0; dialog && i < dialog->childCount(); ++i)
        if (QAccessibleInterface* child = dialog->child(i);
            child && child->role() == QAccessible::StaticText && !child->text(QAccessible::Name).isEmpty())
            texts << child->text(QAccessible::Name); // the icon is a text without one
    return texts.join(u'\n');
}

TEST_F(QtRun, ARunWhoseRequestsAllFailSaysSoInTheClosingBoxAndNamesTheUrlToCheck) {
    window.findChild<QLineEdit*>(QStringLiteral("edAPIUrl"))->setText(QStringLiteral("http://127.0.0.1:1"));
    window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))
        ->setLines({u"Email"_s, u"a@example.com"_s, u"b@example.com"_s, u"c@example.com"_s, u"d@example.com"_s,
                    u"e@example.com"_s});
    window.setSpinValue(Ctl::SpinEdit1, 1);
    SeenBox box;
    QString spoken;
    answerNextBox(box, [&] {
        spoken = spokenText(QApplication::activeModalWidget());
        return true;
    });
    button("btnStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
    const QStringList lines = spoken.split(u'\n');
    ASSERT_FALSE(lines.isEmpty()) << "the box reads as nothing";
    EXPECT_EQ(lines.first(), u"Verification completed!"_s) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(u"5 of 5 requests failed; the most frequent reason: "_s)) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(u"Check the API URL on the Parameters page."_s)) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(u"5 addresses got no answer from the service: their last request failed."_s))
        << spoken.toStdString();
    EXPECT_EQ(spoken, box.text);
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
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    int barAtBox = -1;
    answerNextBox(box, [&] {
        barAtBox = bar->value();
        return true;
    });
    button("btnStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Verification completed!\n\nThe run was stopped.")));
    EXPECT_EQ(barAtBox, 0) << "the bar is at 0 once the run has ended";
    const QStringList log = memo("memoStatus");
    EXPECT_TRUE(log.contains(QStringLiteral("MSG: **** Stop button pressed ****.")));
    EXPECT_TRUE(log.contains(QStringLiteral("MSG: **** Waiting for all running tasks ****.")));
    EXPECT_GT(form->run().Snapshot().valid, 0);
    EXPECT_LT(form->run().Snapshot().valid, 300);
    EXPECT_EQ(memo("memoValid").size(), form->run().Snapshot().valid);
    EXPECT_EQ(form->run().Snapshot().threadsUnderWay, 0);
    EXPECT_FALSE(wait->isVisible());
    // "Please, wait ..." was on the screen while Stop added its two lines, however busy the run.
    EXPECT_EQ(paintsBeforeStop, 0);
    EXPECT_GE(waitLabel.paints, 1);
}

// Lines that stay unknown go to the next pass exactly as they were recorded, whatever characters
// they hold: a line or paragraph separator, a non-character or NUL inside a line must not split it,
// whether the Unknown page took them in (in view) or holds them waiting (out of view).
TEST_F(QtRun, UnknownLinesGoToTheNextPassWhole) {
    const QStringList lines{
        u"head \u2029 unknown.a@example.com"_s,
        u"head \u2028 unknown.b@example.com"_s,
        u"head \uFDD0 unknown.c@example.com"_s,
        QStringLiteral("head ") + QChar(u'\0') + QStringLiteral(" unknown.d@example.com"),
        u"head \r unknown.e@example.com"_s,
    };
    for (const int page : {0, 3}) {
        SCOPED_TRACE(page == 0 ? "Unknown page out of view" : "Unknown page in view");
        ServiceFixture asked{{QStringLiteral("--latency-ms"), QStringLiteral("20")}};
        window.findChild<QLineEdit*>(QStringLiteral("edAPIUrl"))->setText(asked.baseUrl());
        window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->setLines(lines);
        window.setSpinValue(Ctl::SpinEdit1, 2);
        window.selectPage(page);
        const qsizetype logBefore = memo("memoStatus").size();
        SeenBox box;
        answerNextBox(box);
        button("btnStart")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
        EXPECT_TRUE(memo("memoStatus")
                        .mid(logBefore)
                        .contains(u"MSG: **** Rescheduling 5 unknown addresses. Retries =1 ****."_s));
        QStringList rescheduled = window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->lines();
        rescheduled.sort();
        QStringList expected = lines;
        expected.sort();
        EXPECT_EQ(rescheduled, expected);
        // Each address asked once per pass, none of the line's halves on its own.
        QStringList requested;
        for (const QString& line : asked.logLines())
            if (line.startsWith(u"GET /CheckEmail/"_s))
                requested << line.section(u' ', 1, 1).section(u'/', -1);
        requested.sort();
        EXPECT_EQ(requested,
                  QStringList({u"unknown.a@example.com"_s, u"unknown.a@example.com"_s, u"unknown.b@example.com"_s,
                               u"unknown.b@example.com"_s, u"unknown.c@example.com"_s, u"unknown.c@example.com"_s,
                               u"unknown.d@example.com"_s, u"unknown.d@example.com"_s, u"unknown.e@example.com"_s,
                               u"unknown.e@example.com"_s}));
        EXPECT_EQ(form->run().Snapshot().unknown, 5);
    }
}

// The next pass takes the lines the Unknown page holds when the pass ends: a line the user removed
// there is not asked again, and a page the user emptied ends the run.
TEST_F(QtRun, TheNextPassTakesTheLinesTheUnknownPageHolds) {
    struct Case {
        const char* name;
        QKeySequence::StandardKey selection; // what the user selects once the page shows actWhenShown
        QString actWhenShown;
        QStringList askedTwice;
        QString rescheduling; // the log's line, or none
    };
    const Case cases[] = {
        {"the first line removed",
         QKeySequence::SelectEndOfLine,
         u"unknown.a@example.com"_s,
         {u"unknown.b@example.com"_s},
         u"MSG: **** Rescheduling 1 unknown addresses. Retries =1 ****."_s},
        {"the page emptied", QKeySequence::SelectAll, u"unknown.b@example.com"_s, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture asked{{QStringLiteral("--latency-ms"), QStringLiteral("20")}};
        window.findChild<QLineEdit*>(QStringLiteral("edAPIUrl"))->setText(asked.baseUrl());
        // One thread: the valid lines keep the pass going after the two unknown ones.
        QStringList list{u"unknown.a@example.com"_s, u"unknown.b@example.com"_s};
        for (int i = 0; i < 20; ++i)
            list << u"valid.%1@example.com"_s.arg(i);
        window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->setLines(list);
        window.setSpinValue(Ctl::SpinEdit1, 2);
        window.setSpinValue(Ctl::SpinEdit2, 1);
        auto* page = window.findChild<QtPackedMemo*>(QStringLiteral("memoUnknown"));
        window.selectPage(3);
        ASSERT_TRUE(page->isVisible());
        // The user acts once the page shows the line the case waits for (the page empties again
        // for the next pass, which must not set this off a second time).
        bool acted = false;
        const QString first = u"unknown.a@example.com"_s;
        const QMetaObject::Connection watch = QObject::connect(page, &QPlainTextEdit::textChanged, page, [&] {
            if (acted || !page->toPlainText().startsWith(first) || !page->toPlainText().contains(c.actWhenShown))
                return;
            acted = true;
            QMetaObject::invokeMethod(
                page,
                [&] {
                    page->setFocus();
                    QTest::keySequence(page, QKeySequence::MoveToStartOfDocument);
                    QTest::keySequence(page, c.selection);
                    QTest::keyClick(page, Qt::Key_Delete);
                    if (c.selection == QKeySequence::SelectEndOfLine)
                        QTest::keyClick(page, Qt::Key_Delete); // the line's end too
                },
                Qt::QueuedConnection);
        });
        const qsizetype logBefore = memo("memoStatus").size();
        SeenBox box;
        answerNextBox(box, {}, 60000);
        button("btnStart")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
        QObject::disconnect(watch);
        ASSERT_TRUE(acted);
        EXPECT_EQ(box.text, QStringLiteral("Verification completed!"));
        QStringList twice;
        QHash<QString, int> counts;
        for (const QString& line : asked.logLines())
            if (line.startsWith(u"GET /CheckEmail/"_s))
                ++counts[line.section(u' ', 1, 1).section(u'/', -1)];
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > 1)
                twice << it.key();
        EXPECT_EQ(twice, c.askedTwice);
        EXPECT_EQ(counts.value(first), 1);
        const QStringList log = memo("memoStatus").mid(logBefore);
        const auto rescheduling =
            std::find_if(log.cbegin(), log.cend(), [](const QString& l) { return l.contains(u"Rescheduling"_s); });
        EXPECT_EQ(rescheduling == log.cend() ? QString() : *rescheduling, c.rescheduling);
        // The removed line keeps its last result: unknown, once in allResults.csv.
        EXPECT_EQ(file(QStringLiteral("allResults.csv")).count("unknown.a@example.com"), 1);
    }
}

// A screen reader keeps up with a run only if the window tells it a few things a second: the log
// its new text, the bar and the pie about once a second, nothing from pages out of view. The
// completion box must reach the reader while it is up. Six seconds of a run show the pace.
TEST_F(QtRun, AssistiveTechnologyIsToldAFewThingsASecondDuringARunAndHearsTheCompletionBox) {
    constexpr int lines = 600;
    QStringList list;
    for (int i = 0; i < lines; ++i)
        list << (i % 3 ? QStringLiteral("valid.%1@example.com") : QStringLiteral("invalid.%1@example.com")).arg(i);
    window.findChild<QtAddressList*>(QStringLiteral("memoAddrList"))->setLines(list);
    window.setSpinValue(Ctl::SpinEdit2, 20);
    AccessibilityEvents sent;
    SeenBox box;
    qint64 boxSeenAt = -1;
    // The run takes longer than the box's answer waits: it is armed once the box is up.
    QTimer arm;
    QObject::connect(&arm, &QTimer::timeout, [&] {
        if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return;
        arm.stop();
        boxSeenAt = sent.elapsed();
        answerNextBox(box);
    });
    arm.start(50);
    button("btnStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
    EXPECT_EQ(box.text, QStringLiteral("Verification completed!"));
    EXPECT_EQ(form->run().Snapshot().valid + form->run().Snapshot().invalid, lines);
    EXPECT_GE(boxSeenAt, 4500) << "600 lines take 6 s";

    // Per second of the run: all events, and those of the log's text, the bar and the pie.
    std::map<qint64, std::map<QString, int>> perSecond;
    QStringList fromHidden;
    bool boxAnnounced = false;
    for (const AccessibilityEvents::Event& event : sent.events()) {
        if (event.text == QStringLiteral("Verification completed!") && event.ms <= boxSeenAt)
            boxAnnounced = true;
        if (event.ms >= boxSeenAt)
            continue;
        auto& second = perSecond[event.ms / 1000];
        ++second[QString()];
        const bool text = event.type == QAccessible::TextInserted || event.type == QAccessible::TextRemoved ||
                          event.type == QAccessible::TextUpdated;
        if (text || event.type == QAccessible::NameChanged || event.type == QAccessible::ValueChanged)
            ++second[event.sender];
        auto* widget = qobject_cast<QWidget*>(event.object);
        if (event.hidden && widget && widget->window() == &window)
            fromHidden << event.sender;
    }
    ASSERT_FALSE(perSecond.empty());
    const qint64 lastSecond = perSecond.rbegin()->first;
    for (const auto& [second, counts] : perSecond) {
        SCOPED_TRACE(second);
        const bool startOrEnd = second == 0 || second == lastSecond;
        EXPECT_LE(counts.at(QString()), startOrEnd ? kMostEventsAtStartAndEnd : kMostEventsPerSecond);
        if (counts.contains(u"memoStatus"_s)) {
            // Once a second; a late one and the next may share a calendar second.
            EXPECT_LE(counts.at(u"memoStatus"_s), 2);
        }
    }
    // The bar's and the pie's news a second apart (a timer may be a millisecond early), but for the
    // last, told at once as the completion box opens (on a busy machine up to a second before it).
    qint64 boxOpened = boxSeenAt;
    for (const AccessibilityEvents::Event& event : sent.events())
        if (event.text == QStringLiteral("Verification completed!"))
            boxOpened = std::min(boxOpened, event.ms);
    for (const QString& sender : {u"Chart1"_s, u"ProgressBar1"_s}) {
        qint64 last = -1000;
        int told = 0;
        for (const AccessibilityEvents::Event& event : sent.events()) {
            if (event.sender != sender || event.ms >= boxOpened - 1000 ||
                (event.type != QAccessible::NameChanged && event.type != QAccessible::ValueChanged))
                continue;
            EXPECT_GE(event.ms - last, 995) << sender.toStdString() << " at " << event.ms;
            last = event.ms;
            ++told;
        }
        EXPECT_GE(told, 4) << sender.toStdString(); // but told all along the run
    }
    EXPECT_EQ(fromHidden, QStringList());
    EXPECT_TRUE(boxAnnounced);
}

// A service that limits the rate answers the requests beyond it "429 Too Many Requests" with
// Retry-After: the run waits as told, goes on at a slower pace, and every address ends answered.
TEST_F(QtRun, AServiceThatAsksToSlowDownIsObeyedAndEveryAddressIsAnswered) {
    ServiceFixture limited{{u"--rate-limit"_s, u"50:1"_s}};
    window.findChild<QLineEdit*>(u"edAPIUrl"_s)->setText(limited.baseUrl());
    QStringList list;
    for (int i = 0; i < 200; ++i)
        list << (i % 4 ? u"valid.%1@example.com"_s : u"invalid.%1@example.com"_s).arg(i);
    window.findChild<QtAddressList*>(u"memoAddrList"_s)->setLines(list);
    window.setSpinValue(Ctl::SpinEdit1, 1);
    window.setSpinValue(Ctl::SpinEdit2, 10);
    SeenBox box;
    answerNextBox(box, {}, 60000);
    button("btnStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
    EXPECT_EQ(box.text, u"Verification completed!"_s);
    EXPECT_EQ(memo("memoValid").size(), 150);
    EXPECT_EQ(memo("memoInvalid").size(), 50);
    EXPECT_EQ(memo("memoUnknown"), QStringList());
    int slowDowns = 0;
    for (const QString& line : limited.logLines())
        slowDowns += line == u"refused: 429"_s ? 1 : 0;
    // The window starts 100 lines a second, twice the limit: it is told to slow down, and after a
    // wait no more than a few requests a time are turned away (one each line would be 200).
    EXPECT_GE(slowDowns, 1);
    EXPECT_LE(slowDowns, 30);
    const QRegularExpression waitLine(u"^MSG: The service asks to slow down: waiting \\d+ s\\.$"_s);
    EXPECT_TRUE(memo("memoStatus").indexOf(waitLine) >= 0) << memo("memoStatus").join(u'\n').toStdString();
}

// "Ask each address once": lines holding the same address, in any letter case, bring one request
// a pass, and each line gets its own result line.
TEST_F(QtRun, AskEachAddressOnceAsksADistinctAddressOnceAPassAndAnswersEveryLine) {
    const QStringList list{u"a,valid.a@example.com,1"_s,   u"b,VALID.A@example.com,2"_s,
                           u"c,Valid.A@Example.COM,3"_s,   u"d,invalid.b@example.com,4"_s,
                           u"e,Invalid.B@example.com,5"_s, u"f,unknown.c@example.com,6"_s,
                           u"g,UNKNOWN.C@EXAMPLE.COM,7"_s};
    window.findChild<QtAddressList*>(u"memoAddrList"_s)->setLines(list);
    window.setSpinValue(Ctl::SpinEdit1, 2);
    window.findChild<QCheckBox*>(u"cbAskEachAddressOnce"_s)->click();
    SeenBox box;
    answerNextBox(box);
    button("btnStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
    EXPECT_EQ(box.text, u"Verification completed!"_s);
    std::map<QString, int> asked;
    for (const QString& line : service.logLines())
        if (line.startsWith(u"GET /CheckEmail/"_s))
            ++asked[line.section(u' ', 1, 1).section(u'/', -1).toLower()];
    EXPECT_EQ(asked,
              (std::map<QString, int>{
                  {u"valid.a@example.com"_s, 1}, {u"invalid.b@example.com"_s, 1}, {u"unknown.c@example.com"_s, 2}}));
    // Each line's own result line, made from the line itself.
    QStringList results = QString::fromUtf8(file(u"allResults.csv"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QStringList lineNames;
    for (const QString& result : results)
        lineNames << result.section(u',', 0, 0);
    lineNames.sort();
    EXPECT_EQ(lineNames, QStringList({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}));
    EXPECT_TRUE(results.contains(u"b,valid.a@example.com,250,2"_s)) << results.join(u'\n').toStdString();
    EXPECT_EQ(memo("memoValid").size(), 3);
    EXPECT_EQ(memo("memoInvalid").size(), 2);
}

} // namespace

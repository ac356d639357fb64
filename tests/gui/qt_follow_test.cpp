// Following a run and finding results in the real window offscreen: the progress line under the
// bar, a window that grows and fits a small screen in every style, Find in the log and the result
// pages, what a reader is told, the counters' labels, the pie's contrast and the first scroll place.

#include "AccessibilityEvents.h"
#include "GuiTestHelpers.h"
#include "QtPieChart.h"
#include "QtPrinters.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QUrl>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The control's whole rectangle is shown: no holder up to the window cuts it.
bool wholeInView(QWidget* widget) {
    QRect shown(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget())
        shown &= QRect(holder->mapTo(widget->window(), QPoint(0, 0)), holder->size());
    return shown.size() == widget->size();
}

// The shown control that a reader names so, searched in the window's accessibility tree.
QAccessibleInterface* findByName(QAccessibleInterface* root, const QString& name) {
    if (!root || root->state().invisible)
        return nullptr;
    if (root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = findByName(root->child(i), name))
            return found;
    return nullptr;
}

bool inTree(QAccessibleInterface* root, QObject* object) {
    if (!root || root->state().invisible)
        return false;
    if (root->object() == object)
        return true;
    for (int i = 0; i < root->childCount(); ++i)
        if (inTree(root->child(i), object))
            return true;
    return false;
}

// The window with its form, as a run needs it: the demo service and its key.
class QtFollow : public QtWindowFixture {
protected:
    void SetUp() override {
        QtWindowFixture::SetUp();
        InitHttpClient();
        form->Dispatch([this] { form->FormCreate(); });
        window.findChild<QLineEdit*>(u"edAPIUrl"_s)->setText(service.baseUrl());
        window.findChild<QLineEdit*>(u"edAPIKey"_s)->setText(u"follow-key"_s);
    }
    // A header and lines answered valid, invalid and unknown in turn.
    static QStringList list(int addresses) {
        QStringList lines{u"Email"_s};
        const char* kinds[] = {"valid", "invalid", "unknown"};
        for (int i = 0; i < addresses; ++i)
            lines << QStringLiteral("%1.%2@example.com").arg(QLatin1String(kinds[i % 3])).arg(i);
        return lines;
    }
    QLabel* progressLine() { return window.findChild<QLabel*>(u"ProgressLine"_s); }
    QString lineText() { return accessible(progressLine())->text(QAccessible::Name); }
    // Start is pressed; gives when the closing box is closed.
    void runToTheEnd(SeenBox& box) {
        box = SeenBox();
        answerNextBox(box, {}, 120000);
        child<QPushButton>("btnStart")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 120000));
    }
    // The page shown with these lines in its box, which has the focus.
    QPlainTextEdit* focusPage(int page, Ctl box, const char* name, const QStringList& lines) {
        window.setLines(box, lines);
        window.selectPage(page);
        auto* memo = child<QPlainTextEdit>(name);
        memo->setFocus();
        return memo;
    }

    ServiceFixture service{{u"--latency-ms"_s, u"40"_s}};
};

// ---- The progress line ----

TEST_F(QtFollow, ProgressLineTellsPassLinesRateAndTimeLeftOnceASecondAndKeepsItsLastCounts) {
    ASSERT_NE(progressLine(), nullptr);
    showActive();
    QAccessibleInterface* line = accessible(progressLine());
    EXPECT_EQ(line->role(), QAccessible::StaticText);
    EXPECT_EQ(lineText(), QString()); // at rest
    window.setLines(Ctl::memoAddrList, list(240));
    window.setSpinValue(Ctl::SpinEdit1, 2);
    window.setSpinValue(Ctl::SpinEdit2, 8);
    form->lineSlot = std::chrono::milliseconds(12);
    const QRegularExpression running(
        uR"(^Pass ([12]) of 2 · [\d,.  ]+ of ([\d,.  ]+) lines · [\d,.  ]+ a second · about \d+:\d\d:\d\d left$)"_s);
    std::set<QString> passesSeen;
    QStringList shapes;
    AccessibilityEvents events;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = lineText();
        if (const QRegularExpressionMatch m = running.match(text); m.hasMatch())
            passesSeen.insert(m.captured(1) + u'/' + m.captured(2));
        else if (!text.startsWith(u"Pass "_s) && !text.isEmpty())
            shapes << text;
    });
    watch.start(20);
    SeenBox box;
    runToTheEnd(box);
    watch.stop();
    EXPECT_TRUE(passesSeen.count(u"1/241"_s)) << "the first pass asks every line";
    EXPECT_TRUE(passesSeen.count(u"2/80"_s)) << "the second asks the 80 unknown ones";
    EXPECT_TRUE(shapes.isEmpty()) << shapes.join(u'\n').toStdString();
    // After the run: its last counts stay, with nothing left to wait for.
    EXPECT_TRUE(lineText().startsWith(u"Pass 2 of 2 · 80 of 80 lines"_s)) << lineText().toStdString();
    // Told at most once a second (a late tick may bring the next one nearer), and once more at the
    // start and the end.
    std::vector<qint64> changes;
    for (const AccessibilityEvents::Event& event : events.events())
        if (event.sender == u"ProgressLine"_s && event.type == QAccessible::NameChanged)
            changes.push_back(event.ms);
    ASSERT_GE(changes.size(), 2u);
    EXPECT_LE(qint64(changes.size()), (changes.back() - changes.front()) / 1000 + 3);
    // The next Start empties it first.
    form->lineSlot = std::chrono::milliseconds(1);
    window.setLines(Ctl::memoAddrList, list(3));
    QString atStart;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (atStart.isNull() && !child<QPushButton>("btnStart")->isEnabled())
            atStart = lineText() + u' ';
    });
    watch.start(1);
    runToTheEnd(box);
    EXPECT_EQ(atStart, u" "_s) << "empty as the run starts";
}

// ---- The window's size ----

// The design's 747 x 655 and the Parameters page's result folder row.
TEST_F(QtFollow, WindowOpensAt747x687AndGrowsWithTheListsTakingTheRoom) {
    if (QApplication::style()->name().compare(u"fusion"_s, Qt::CaseInsensitive) != 0)
        GTEST_SKIP() << "the design size holds in Fusion";
    showActive();
    EXPECT_EQ(window.size(), QSize(747, 687));
    EXPECT_EQ(window.minimumSize(), QSize(747, 687));
    const char* fixed[] = {"btnStart", "btnStop", "btnImport", "Chart1", "NumEmailsLabel"};
    const char* growing[] = {"memoAddrList", "memoStatus"};
    std::map<std::string, QSize> before;
    for (const char* name : fixed)
        before[name] = child(name)->size();
    for (const char* name : growing)
        before[name] = child(name)->size();
    window.resize(1100, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(1100, 900); }));
    QCoreApplication::processEvents();
    for (const char* name : fixed)
        EXPECT_EQ(child(name)->size(), before[name]) << name;
    for (const char* name : growing) {
        EXPECT_EQ(child(name)->width(), before[name].width() + 1100 - 747) << name;
        EXPECT_GT(child(name)->height(), before[name].height() + 100) << name;
    }
    QWidget* start = child("btnStart");
    EXPECT_EQ(start->mapTo(&window, QPoint(start->width(), 0)).x(), 1100 - 8);
    // The bar and the line under it span the window at its bottom.
    QWidget* bar = child("ProgressBar1");
    QWidget* line = child("ProgressLine");
    EXPECT_EQ(bar->width(), 1100);
    EXPECT_LE(bar->mapTo(&window, QPoint(0, bar->height())).y(), line->mapTo(&window, QPoint(0, 0)).y());
    EXPECT_GE(line->mapTo(&window, QPoint(0, 0)).y(), 900 - 2 * line->height());
    EXPECT_TRUE(wholeInView(line));
    auto* scroll = child<QScrollArea>("ClientScroll");
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

class QtFollowInStyle : public InStyle<QtFollow> {};

// Run on a 1024 x 768 screen too (qt_follow_test_small): the window fits it, and a run's controls
// are in view without scrolling.
TEST_P(QtFollowInStyle, WindowFitsTheScreenWithStartStopAndTheBarInView) {
    showActive();
    const QRect available = window.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    for (const char* name : {"btnStart", "btnStop", "ProgressBar1", "ProgressLine"})
        EXPECT_TRUE(wholeInView(child(name))) << name;
}

// ---- The pie's contrast ----

TEST_P(QtFollowInStyle, PieSlicesAndLegendMarkersStandAtLeast3To1AgainstTheBackground) {
    showActive();
    auto* chart = child<QtPieChart>("Chart1");
    window.showChart(5, 3, 2);
    chart->flushCounts();
    const QRgb ground = chart->palette().color(QPalette::Window).rgb();
    EXPECT_EQ(ground, window.palette().color(QPalette::Window).rgb());
    for (QPieSlice* slice : chart->series()->slices()) {
        SCOPED_TRACE(slice->label().toStdString());
        ASSERT_NE(slice->pen().style(), Qt::NoPen);
        EXPECT_GE(contrast(slice->pen().color().rgb(), ground), 3.0);
    }
    // The legend as painted: every pixel of each marker's edge.
    const QImage shot = chart->grab().toImage();
    for (const QtPieChart::LegendEntry& entry : chart->legendEntries()) {
        SCOPED_TRACE(entry.words.toStdString());
        const QRect m = entry.marker;
        for (int x = m.left(); x <= m.right(); ++x)
            for (int y : {m.top(), m.bottom()})
                EXPECT_GE(contrast(shot.pixel(x, y), ground), 3.0) << x << "," << y;
        for (int y = m.top(); y <= m.bottom(); ++y)
            for (int x : {m.left(), m.right()})
                EXPECT_GE(contrast(shot.pixel(x, y), ground), 3.0) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, QtFollowInStyle,
                         ::testing::Values("Fusion", "Adwaita-HighContrast", "Adwaita-HighContrastInverse",
                                           "Adwaita-Dark"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(u'-').toStdString();
                         });

// Run at QT_SCALE_FACTOR=2 too (qt_follow_test_scaled), where the window is smaller than its room.
TEST_F(QtFollow, WindowOpensScrolledToItsTopLeft) {
    showActive();
    QCoreApplication::processEvents();
    auto* scroll = child<QScrollArea>("ClientScroll");
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

// ---- Find ----

// Puts the caret's selection from one place to another of a box.
void select(QPlainTextEdit* box, int from, int to) {
    QTextCursor cursor(box->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
}

struct FindCase {
    const char* memo;
    Ctl ctl;
    int page;
};

TEST_F(QtFollow, CtrlFFindsInTheLogAndEachResultPageAndEscapeGivesTheFocusBack) {
    showActive();
    for (const FindCase& c :
         {FindCase{"memoStatus", Ctl::memoStatus, 0}, FindCase{"memoValid", Ctl::memoValid, 1},
          FindCase{"memoInvalid", Ctl::memoInvalid, 2}, FindCase{"memoUnknown", Ctl::memoUnknown, 3}}) {
        SCOPED_TRACE(c.memo);
        auto* memo =
            focusPage(c.page, c.ctl, c.memo, {u"a@one.example,250"_s, u"b@two.example,250"_s, u"c@one.example,250"_s});
        QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
        QAccessibleInterface* find = findByName(accessible(&window), u"Find"_s);
        ASSERT_NE(find, nullptr);
        EXPECT_EQ(find->role(), QAccessible::EditableText);
        auto* box = qobject_cast<QLineEdit*>(find->object());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), box);
        EXPECT_TRUE(wholeInView(box));
        QTest::keyClicks(box, u"one.example"_s);
        EXPECT_TRUE(findByName(accessible(&window), u"1 of 2 matches"_s)) << "the count is told";
        EXPECT_EQ(memo->textCursor().selectedText(), u"one.example"_s);
        EXPECT_EQ(memo->textCursor().block().text(), u"a@one.example,250"_s);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(memo->textCursor().block().text(), u"c@one.example,250"_s);
        EXPECT_TRUE(findByName(accessible(&window), u"2 of 2 matches"_s));
        QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(memo->textCursor().block().text(), u"a@one.example,250"_s);
        QTest::keyClicks(box, u"x"_s);
        EXPECT_TRUE(findByName(accessible(&window), u"No matches"_s));
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), memo);
    }
}

// A run empties the pages and fills them again while the find box may be open: its count follows
// the page, not the text it last searched.
TEST_F(QtFollow, TheFindCountFollowsAPageThatChangesWhileTheBoxIsOpen) {
    showActive();
    auto* memo =
        focusPage(0, Ctl::memoStatus, "memoStatus", {u"a@one.example"_s, u"b@two.example"_s, u"c@one.example"_s});
    QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
    QAccessibleInterface* find = findByName(accessible(&window), u"Find"_s);
    ASSERT_NE(find, nullptr);
    auto* box = qobject_cast<QLineEdit*>(find->object());
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, u"one.example"_s);
    ASSERT_TRUE(findByName(accessible(&window), u"1 of 2 matches"_s));

    window.clearLines(Ctl::memoStatus);
    EXPECT_TRUE(waitFor([&] { return findByName(accessible(&window), u"No matches"_s); }));
    EXPECT_EQ(find->text(QAccessible::Description), u"No matches"_s);
    EXPECT_EQ(QApplication::focusWidget(), box);

    window.appendLines(Ctl::memoStatus, {u"d@one.example"_s, u"e@one.example"_s, u"f@one.example"_s});
    EXPECT_TRUE(waitFor([&] { return findByName(accessible(&window), u"3 matches"_s); }));
    EXPECT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(memo->textCursor().selectionStart(), memo->document()->toPlainText().indexOf(u"d@one.example"_s) + 2);
    EXPECT_EQ(find->text(QAccessible::Description), u"1 of 3 matches"_s);

    // The user selects in the page while lines come in: the selection stays theirs.
    QTextCursor own(memo->document());
    own.setPosition(0);
    own.setPosition(5, QTextCursor::KeepAnchor);
    memo->setTextCursor(own);
    window.appendLines(Ctl::memoStatus, {u"g@one.example"_s});
    EXPECT_TRUE(waitFor([&] { return findByName(accessible(&window), u"4 matches"_s); }));
    EXPECT_EQ(memo->textCursor().selectionStart(), 0);
    EXPECT_EQ(memo->textCursor().selectionEnd(), 5);
}

// The box stays open on its page while another page is shown; a run that changed the page
// meanwhile is counted when the page comes back.
TEST_F(QtFollow, TheFindCountFollowsAPageThatChangedWhileAnotherWasShown) {
    showActive();
    auto* memo = focusPage(1, Ctl::memoValid, "memoValid", {u"a@one.example"_s, u"b@two.example"_s});
    QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
    auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, u"one.example"_s);
    ASSERT_TRUE(findByName(accessible(&window), u"1 of 1 matches"_s));

    window.selectPage(0);
    window.clearLines(Ctl::memoValid);
    window.appendLines(Ctl::memoValid, {u"c@one.example"_s, u"d@one.example"_s});
    window.selectPage(1);
    EXPECT_TRUE(waitFor([&] { return findByName(accessible(&window), u"2 matches"_s); }));
    EXPECT_EQ(box->accessibleDescription(), u"2 matches"_s);
}

// Enter pressed as lines come in, before the count has caught up with them, steps to them too.
TEST_F(QtFollow, EnterRightAfterNewLinesCameStepsToTheirMatches) {
    showActive();
    auto* memo = focusPage(0, Ctl::memoStatus, "memoStatus", {u"a@one.example"_s, u"b@two.example"_s});
    QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
    auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, u"one.example"_s);
    ASSERT_EQ(box->accessibleDescription(), u"1 of 1 matches"_s);
    window.appendLines(Ctl::memoStatus, {u"c@one.example"_s});
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(memo->textCursor().selectionStart(), memo->document()->toPlainText().indexOf(u"c@one.example"_s) + 2);
    EXPECT_EQ(box->accessibleDescription(), u"2 of 2 matches"_s);
}

TEST_F(QtFollow, CtrlCCopiesTheSelectedLinesWhole) {
    showActive();
    auto* memo = focusPage(1, Ctl::memoValid, "memoValid",
                           {u"a@one.example,250"_s, u"b@two.example,250"_s, u"c@one.example,250"_s});
    select(memo, 4, 22); // from inside the first line into the second
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"a@one.example,250\nb@two.example,250"_s);
}

// ---- What a reader is told ----

// The news a reader heard: the descriptions the window's status text was given.
QStringList news(const AccessibilityEvents& events) {
    QStringList told;
    for (const AccessibilityEvents::Event& event : events.events())
        if (event.type == QAccessible::DescriptionChanged && event.sender == u"ProgressLine"_s)
            told << event.named;
    return told;
}

TEST_F(QtFollow, AReaderIsToldTheLinesLoadedTheRunsStartEachPassAndTheEndAndTheFocusStays) {
    showActive();
    AccessibilityEvents events;
    QStringList lines = list(30);
    const QString path = writeFile(u"list.txt"_s, lines.join(u'\n').toUtf8());
    answerNextFileDialog(path);
    child<QPushButton>("btnImport")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.lineCount(Ctl::memoAddrList) == 31; }));
    EXPECT_EQ(news(events), QStringList{u"31 lines loaded"_s});
    events.clear();
    // A drop adds its lines to the list.
    const QString more = writeFile(u"more.txt"_s, "valid.x@example.com\nvalid.y@example.com\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(more)});
    QWidget* viewport = child<QAbstractScrollArea>("memoAddrList")->viewport();
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(viewport->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(news(events), QStringList{u"2 lines loaded, 33 in the list"_s});

    window.setSpinValue(Ctl::SpinEdit1, 2);
    window.setSpinValue(Ctl::SpinEdit2, 4);
    form->lineSlot = std::chrono::milliseconds(2);
    auto* log = child<QPlainTextEdit>("memoStatus");
    log->setFocus();
    QStringList focusMoves;
    QObject::connect(qApp, &QApplication::focusChanged, log, [&](QWidget*, QWidget* now) {
        if (now && window.isAncestorOf(now))
            focusMoves << now->objectName();
    });
    events.clear();
    SeenBox box;
    runToTheEnd(box);
    EXPECT_EQ(news(events),
              (QStringList{u"Run started: 33 lines, up to 2 passes"_s, u"Pass 1 of 2: 33 lines"_s,
                           u"Pass 2 of 2: 10 lines"_s, u"Run completed: 12 valid, 10 invalid, 10 unknown"_s}));
    // The closing box gave the focus back to where it was; nothing moved it before.
    EXPECT_TRUE(focusMoves.isEmpty() || focusMoves == QStringList{u"memoStatus"_s})
        << focusMoves.join(u' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == log; }));
}

// ---- The counters ----

TEST_F(QtFollow, TheThreeCountersAreLabelledByTheirCaptionsAndInTheReadersTree) {
    showActive();
    const std::pair<const char*, const char*> counters[] = {
        {"Label6", "NumEmailsLabel"}, {"Label8", "NumRetrLeftLabel"}, {"Label10", "ElapsedTimeLabel"}};
    for (const auto& [captionName, valueName] : counters) {
        SCOPED_TRACE(valueName);
        QAccessibleInterface* caption = accessible(child(captionName));
        QAccessibleInterface* value = accessible(child(valueName));
        ASSERT_TRUE(caption && value);
        const auto labels = value->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.first().first->object(), caption->object());
        const auto labelled = caption->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled.first().first->object(), value->object());
        EXPECT_TRUE(inTree(accessible(&window), value->object()));
        EXPECT_TRUE(inTree(accessible(&window), caption->object()));
        EXPECT_EQ(value->text(QAccessible::Name), child<QLabel>(valueName)->text());
    }
}

} // namespace

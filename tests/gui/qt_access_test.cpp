// The real Qt window offscreen as assistive technology and a keyboard user meet it: every control
// read through QAccessible, focus moved with Tab, pictures opened from the keyboard, and the
// open-file dialog of Import.

#include "AccessibilityEvents.h"
#include "GuiTestHelpers.h"
#include "Main.h"
#include "ProtectedKey.h"
#include "QtPageControl.h"
#include "QtPicture.h"
#include "QtPrinters.h"
#include "QtProgressBar.h"
#include "QtSpinEdit.h"
#include "QtWindow.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

class QtAccess : public QtWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetKeyFileDirectoryForTests(dir.filePath(u"keys"_s));
        QtWindowFixture::SetUp();
    }
    void TearDown() override {
        QtWindowFixture::TearDown();
        SetKeyFileDirectoryForTests(QString());
    }

    QAccessibleInterface* accessible(const char* name) const {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child(name));
        EXPECT_NE(iface, nullptr) << name;
        return iface;
    }
    void import(const QString& path, QString* openedIn = nullptr) {
        answerNextFileDialog(path, openedIn);
        child<QPushButton>("btnImport")->click();
    }
};

// ---- The address list ----

TEST_F(QtAccess, AddressListReadsAsAMultiLineReadOnlyTextAfterImportAndClear) {
    form->Dispatch([this] { form->FormCreate(); });
    window.show();
    const QString file = writeFile(u"list.txt"_s, "Name,Email\r\nann,ann@example.com\r\n\r\nbob,bob@example.com\r\n");
    import(file);
    ASSERT_EQ(window.lineCount(Ctl::memoAddrList), 4);

    QAccessibleInterface* list = accessible("memoAddrList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::EditableText);
    EXPECT_EQ(list->text(QAccessible::Name), u"Recipients"_s);
    EXPECT_TRUE(list->state().multiLine);
    EXPECT_TRUE(list->state().readOnly);
    EXPECT_TRUE(list->state().focusable);
    QAccessibleTextInterface* text = list->textInterface();
    ASSERT_NE(text, nullptr);
    const QString whole = u"Name,Email\nann,ann@example.com\n\nbob,bob@example.com"_s;
    EXPECT_EQ(text->characterCount(), whole.size());
    EXPECT_EQ(text->text(0, text->characterCount()), whole);
    EXPECT_EQ(text->text(11, 14), u"ann"_s);

    // Walking the text line by line, as a screen reader reads it.
    QStringList lines;
    int start = 0, end = 0;
    for (int offset = 0; offset <= text->characterCount() && lines.size() < 10; offset = end + 1)
        lines << text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(lines, (QStringList{u"Name,Email"_s, u"ann,ann@example.com"_s, QString(), u"bob,bob@example.com"_s}));
    const int bobAt = int(whole.indexOf(u"bob,"_s));
    EXPECT_EQ(text->textAtOffset(bobAt + 5, QAccessible::LineBoundary, &start, &end), u"bob,bob@example.com"_s);
    EXPECT_EQ(start, bobAt);
    EXPECT_EQ(end, whole.size());
    EXPECT_EQ(text->textBeforeOffset(bobAt + 5, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), u"ann,ann@example.com"_s);
    EXPECT_EQ(start, 11);

    // Caret and selection follow the lines the user selected.
    EXPECT_EQ(text->selectionCount(), 0);
    text->setSelection(0, 11, 30);
    EXPECT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 11);
    EXPECT_EQ(end, 30);
    text->setCursorPosition(bobAt + 2);
    EXPECT_EQ(text->cursorPosition(), bobAt);

    child<QPushButton>("btnClear")->click();
    EXPECT_EQ(text->characterCount(), 0);
    EXPECT_EQ(text->text(0, 0), QString());
    EXPECT_EQ(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(text->selectionCount(), 0);
}

// A reader asks where characters stand to show its own cursor; an offset outside the text names
// no character.
TEST_F(QtAccess, AddressListPlacesEachCharacterAndNoneOutsideTheText) {
    form->Dispatch([this] { form->FormCreate(); });
    window.show();
    import(writeFile(u"list.txt"_s, "ann@example.com\r\nbob@example.com\r\n"));
    QAccessibleTextInterface* text = accessible("memoAddrList")->textInterface();
    ASSERT_NE(text, nullptr);
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    const QRect nextLine = text->characterRect(16);
    EXPECT_TRUE(first.isValid());
    EXPECT_EQ(second.top(), first.top());
    EXPECT_GT(second.left(), first.left());
    EXPECT_GT(nextLine.top(), first.top());
    EXPECT_EQ(nextLine.left(), first.left());
    for (const int outside : {-1, -20, text->characterCount() + 1, text->characterCount() + 100})
        EXPECT_FALSE(text->characterRect(outside).isValid()) << outside;
}

// The text is read through a table of line offsets that is built once and then kept; every
// change of the list must reach it. (Offscreen no accessibility bus listens, so the change events
// themselves cannot be seen here.)
TEST_F(QtAccess, AddressListTextFollowsEveryChangeOfTheList) {
    QAccessibleTextInterface* text = accessible("memoAddrList")->textInterface();
    ASSERT_NE(text, nullptr);
    int start = 0, end = 0;
    const auto lastLine = [&] {
        return text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end);
    };

    window.setLines(Ctl::memoAddrList, {u"a@example.com"_s, u"bb@example.com"_s});
    EXPECT_EQ(lastLine(), u"bb@example.com"_s);
    EXPECT_EQ(text->characterCount(), 28);

    window.appendLines(Ctl::memoAddrList, {u"ccc@example.com"_s, QString()});
    window.addLine(Ctl::memoAddrList, u"dddd@example.com"_s);
    EXPECT_EQ(text->characterCount(), 28 + 1 + 15 + 1 + 0 + 1 + 16);
    EXPECT_EQ(lastLine(), u"dddd@example.com"_s);
    EXPECT_EQ(start, 46);
    EXPECT_EQ(text->text(29, 44), u"ccc@example.com"_s);

    window.setLines(Ctl::memoAddrList, {u"first.longer@example.com"_s, u"z@example.com"_s, u"y@example.com"_s});
    EXPECT_EQ(text->characterCount(), 24 + 1 + 13 + 1 + 13);
    EXPECT_EQ(text->textAtOffset(30, QAccessible::LineBoundary, &start, &end), u"z@example.com"_s);
    EXPECT_EQ(start, 25);
    EXPECT_EQ(text->text(20, 30), u".com\nz@exa"_s);

    window.clearLines(Ctl::memoAddrList);
    EXPECT_EQ(text->characterCount(), 0);
    EXPECT_EQ(lastLine(), QString());
}

// ---- Spin boxes ----

TEST_F(QtAccess, SpinBoxesPublishTheirValuesAndTakeNewOnesLikeTyping) {
    writeFile(u"Tessaline.ini"_s,
              "[Parameters]\r\nUnknownRetries=4\r\nMaxthreads=12\r\nReadTimeout=30\r\nRequestRetries=2\r\n");
    form->Dispatch([this] { form->FormCreate(); });
    struct Box {
        const char* name;
        int loaded;
        int minimum, maximum;
        int set;
    };
    const Box boxes[] = {{"SpinEdit1", 4, 0, 10, 7},
                         {"SpinEdit2", 12, 1, 4096, 50},
                         {"SpinEdit3", 30, 0, 2147483, 45}, // no range of its own: what the program can use
                         {"seRequestRetries", 2, 1, 4096, 3}};
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.name);
        QAccessibleInterface* iface = accessible(box.name);
        ASSERT_NE(iface, nullptr);
        QAccessibleValueInterface* value = iface->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toInt(), box.loaded);
        EXPECT_EQ(value->minimumValue().toInt(), box.minimum);
        EXPECT_EQ(value->maximumValue().toInt(), box.maximum);
        value->setCurrentValue(box.set);
        EXPECT_EQ(value->currentValue().toInt(), box.set);
        EXPECT_EQ(window.spinValue(Ctl(int(Ctl::SpinEdit1) + int(&box - boxes))), box.set);
    }
    EXPECT_EQ(child<QtSpinEdit>("SpinEdit3")->maximum(), 0); // its design values stay
    // The change handlers ran.
    EXPECT_EQ(form->run().Snapshot().budgetLeft, 7);
    EXPECT_EQ(form->run().Snapshot().threadCap, 50);
    EXPECT_EQ(form->runSettings().readTimeoutMs, 45000);
    EXPECT_EQ(form->runSettings().requestRetries, 3);
}

// ---- Chart ----

TEST_F(QtAccess, ChartNamesItsCountsInTheLegendsWords) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* chart = accessible("Chart1");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), u"0 Valid, 0 Invalid, 0 Unknown"_s);

    for (int result = 0; result < 3; ++result) // a few results within one repaint
        window.showChart(736 + result, 356, 116);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->text(QAccessible::Name), u"738 Valid, 356 Invalid, 116 Unknown"_s);
    // The counts are the name only: a reader speaks name and description together.
    EXPECT_FALSE(chart->text(QAccessible::Description).contains(u"Valid"_s));
    EXPECT_EQ(chart->childCount(), 0);
}

// ---- Window, bar, key box ----

TEST_F(QtAccess, WindowIsAFrameWithItsTitleAndTheBarIsNamedProgressWithItsPercentage) {
    window.show();
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), u"Ravelmont  API Client for Windows v3.2"_s);

    QAccessibleInterface* bar = accessible("ProgressBar1");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Name), u"Progress"_s);
    ASSERT_NE(bar->valueInterface(), nullptr);
    window.setProgressMax(100);
    // What is asked is exact at once, however seldom the bar's changes are told.
    for (int position : {12, 38, 62, 125}) {
        window.setProgressPosition(position);
        EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), std::min(position, 100)) << position;
    }
    EXPECT_EQ(bar->valueInterface()->minimumValue().toInt(), 0);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 100);
    EXPECT_EQ(bar->text(QAccessible::Value), u"100%"_s);
}

TEST_F(QtAccess, ApiKeyShowsEachCharacterAsAStarAndNeverInTheClear) {
    auto* key = child<QLineEdit>("edAPIKey");
    key->setText(u"secret-key"_s);
    EXPECT_EQ(key->displayText(), u"**********"_s);
    QAccessibleInterface* iface = accessible("edAPIKey");
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().passwordEdit);
    for (QAccessible::Text type : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        EXPECT_FALSE(iface->text(type).contains(u"secret"_s)) << type;
    ASSERT_NE(iface->textInterface(), nullptr);
    EXPECT_FALSE(iface->textInterface()->text(0, 10).contains(u"secret"_s));
}

// Typing, pasting and editing the key with a screen reader listening: the box and every event it
// sends carry stars only, never a character of the key, and the box still holds the key.
TEST_F(QtAccess, ApiKeyBoxTellsAssistiveTechnologyNoCharacterOfTheKey) {
    showActive();
    window.selectPage(4);
    auto* box = child<QLineEdit>("edAPIKey");
    box->setFocus();
    QAccessibleInterface* iface = accessible("edAPIKey");
    ASSERT_NE(iface, nullptr);
    AccessibilityEvents sent;
    struct Edit {
        const char* what;
        std::function<void()> act;
        QString key; // what the box holds afterwards
    };
    const auto keys = [box](QKeyCombination combination, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(box, combination.key(), combination.keyboardModifiers());
    };
    const Edit edits[] = {
        {"typed", [&] { QTest::keyClicks(box, u"Kq7x"_s); }, u"Kq7x"_s},
        {"backspace in the middle", [&] { keys(Qt::Key_Left), keys(Qt::Key_Backspace); }, u"Kqx"_s},
        {"typed in the middle", [&] { QTest::keyClicks(box, u"Zj"_s); }, u"KqZjx"_s},
        {"delete at the start", [&] { keys(Qt::Key_Home), keys(Qt::Key_Delete); }, u"qZjx"_s},
        {"a selection deleted", [&] { keys(Qt::SHIFT | Qt::Key_Right, 2), keys(Qt::Key_Delete); }, u"jx"_s},
        {"pasted over a selection",
         [&] {
             QGuiApplication::clipboard()->setText(u"Pw9"_s);
             keys(Qt::Key_End), keys(Qt::SHIFT | Qt::Key_Left), keys(QKeySequence(QKeySequence::Paste)[0]);
         },
         u"jPw9"_s},
        {"undo asked", [&] { keys(QKeySequence(QKeySequence::Undo)[0]); }, u"jPw9"_s},
        {"typed over everything", [&] { keys(Qt::CTRL | Qt::Key_A), QTest::keyClicks(box, u"m"_s); }, u"m"_s},
    };
    QString typed;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        edit.act();
        typed += edit.key;
        EXPECT_EQ(window.text(Ctl::edAPIKey), edit.key);
        EXPECT_EQ(iface->text(QAccessible::Value), QString(edit.key.size(), u'*'));
    }
    typed += u"Pw9"_s;
    ASSERT_FALSE(sent.events().empty());
    bool textTold = false;
    for (const AccessibilityEvents::Event& event : sent.events()) {
        textTold = textTold || !event.said.isEmpty();
        for (QChar c : typed)
            EXPECT_FALSE(event.said.contains(c)) << event.type << " " << event.said.toStdString();
    }
    EXPECT_TRUE(textTold); // a reader still hears that something was typed
    EXPECT_TRUE(iface->state().passwordEdit);
    ASSERT_NE(iface->textInterface(), nullptr);
    EXPECT_FALSE(iface->textInterface()->text(0, iface->textInterface()->characterCount()).contains(u'm'));
}

// A character composed by an input method (a dead key, a compose sequence) reaches the box as a
// commit, not as a key press: it joins the key, and the box still shows stars only.
TEST_F(QtAccess, ApiKeyTakesACharacterCommittedByAnInputMethod) {
    showActive();
    window.selectPage(4);
    auto* box = child<QLineEdit>("edAPIKey");
    box->setFocus();
    QTest::keyClicks(box, u"Kq7"_s);
    QInputMethodEvent preedit(u"^"_s, {});
    QApplication::sendEvent(box, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(u"\u00ea"_s);
    QApplication::sendEvent(box, &commit);
    QTest::keyClicks(box, u"x"_s);
    EXPECT_EQ(window.text(Ctl::edAPIKey), u"Kq7\u00eax"_s);
    EXPECT_EQ(box->text(), u"*****"_s);
}

// A control that is never shown is no part of what a reader walks through; shown, it is.
void collect(QAccessibleInterface* iface, QSet<QObject*>& reached, int depth = 0) {
    ASSERT_LT(depth, 20);
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i)) {
            reached.insert(child->object());
            EXPECT_EQ(iface->indexOfChild(child), i);
            collect(child, reached, depth + 1);
        }
}

TEST_F(QtAccess, HiddenControlsAreNotInTheAccessibilityTree) {
    showActive();
    window.selectPage(3);
    const auto reached = [this] {
        QSet<QObject*> objects;
        collect(QAccessible::queryAccessibleInterface(&window), objects);
        return objects;
    };
    const QSet<QObject*> before = reached();
    EXPECT_TRUE(before.contains(child("memoUnknown")));
    EXPECT_TRUE(before.contains(child("btnStart")));
    for (const char* hidden : {"btnReschedule", "ToolBar1", "Label12"})
        EXPECT_FALSE(before.contains(child(hidden))) << hidden;
    window.setVisible(Ctl::Label12, true);
    EXPECT_TRUE(reached().contains(child("Label12")));
}

// ---- Keyboard ----

// Every shortcut: the control whose accessible action it is published on, and the captions stay.
struct Shortcut {
    const char* control;
    QKeyCombination keys;
    const char* published;
    const char* caption; // a button's caption, as it was before it had a key
};
const Shortcut kShortcuts[] = {
    {"btnImport", Qt::CTRL | Qt::Key_O, "Ctrl+O", "Import Email Addresses"},
    {"btnClear", Qt::CTRL | Qt::Key_Delete, "Ctrl+Del", "Clear Email Addresses"},
    {"btnStart", QKeyCombination(Qt::Key_F5), "F5", "Start"},
    {"btnStop", Qt::SHIFT | Qt::Key_F5, "Shift+F5", "Stop"},
    {"Image1", QKeyCombination(Qt::Key_F1), "F1", nullptr},
};

TEST_F(QtAccess, ShortcutsPressTheirControlsFromAnywhereAndArePublishedAsTheirKeys) {
    window.attach(nullptr); // the controls' own signals show the presses
    showActive();
    window.setEnabled(Ctl::btnStop, true);
    window.setLines(Ctl::memoAddrList, {u"a@example.com"_s});
    // Where the focus may be: the list, the log, a spin box and a link on the parameters page.
    const std::pair<int, const char*> places[] = {
        {0, "memoAddrList"}, {0, "memoStatus"}, {4, "SpinEdit2"}, {4, "Image2"}};
    for (const Shortcut& shortcut : kShortcuts) {
        SCOPED_TRACE(shortcut.control);
        QObject* control = child(shortcut.control);
        QSignalSpy pressed(control, shortcut.control[0] == 'b' ? SIGNAL(clicked(bool)) : SIGNAL(clicked()));
        for (const auto& [page, place] : places) {
            window.selectPage(page);
            child(place)->setFocus();
            const qsizetype before = pressed.count();
            QTest::keyClick(QApplication::focusWidget(), shortcut.keys.key(), shortcut.keys.keyboardModifiers());
            // A button's shortcut shows it pressed for a moment, then clicks.
            EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.count() == before + 1; })) << place;
        }
        QAccessibleInterface* iface = accessible(shortcut.control);
        ASSERT_NE(iface->actionInterface(), nullptr);
        EXPECT_EQ(iface->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                  QStringList{QString::fromLatin1(shortcut.published)});
        if (shortcut.caption) {
            EXPECT_EQ(child<QPushButton>(shortcut.control)->text(), QString::fromLatin1(shortcut.caption));
        }
    }
}

TEST_F(QtAccess, PageKeysSwitchPagesFromAnywhereAndArePublishedOnThePageControl) {
    showActive();
    struct Move {
        QKeyCombination keys;
        int step;
    };
    const Move moves[] = {{Qt::CTRL | Qt::Key_Tab, 1},
                          {Qt::CTRL | Qt::Key_PageDown, 1},
                          {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
                          {Qt::CTRL | Qt::Key_PageUp, -1}};
    const char* places[] = {"memoAddrList", "btnStart", "memoStatus",  "SpinEdit3",
                            "edAPIUrl",     "Image1",   "PageControl1"};
    for (const char* place : places) {
        for (const Move& move : moves) {
            SCOPED_TRACE(std::string(place) + " " + QKeySequence(move.keys).toString().toStdString());
            window.selectPage(place[0] == 'S' || place[0] == 'e' || place[0] == 'I' ? 4 : 0);
            QWidget* focus = child(place);
            if (auto* pages = qobject_cast<QTabWidget*>(focus))
                focus = pages->tabBar();
            focus->setFocus();
            const int before = window.currentPage();
            QTest::keyClick(QApplication::focusWidget(), move.keys.key(), move.keys.keyboardModifiers());
            EXPECT_EQ(window.currentPage(), (before + move.step + 5) % 5);
        }
    }
    QAccessibleInterface* pages = accessible("PageControl1");
    ASSERT_NE(pages->actionInterface(), nullptr);
    QAccessibleActionInterface* actions = pages->actionInterface();
    EXPECT_EQ(actions->keyBindingsForAction(u"Next page"_s), (QStringList{u"Ctrl+Tab"_s, u"Ctrl+PgDown"_s}));
    EXPECT_EQ(actions->keyBindingsForAction(u"Previous page"_s), (QStringList{u"Ctrl+Shift+Tab"_s, u"Ctrl+PgUp"_s}));
    window.selectPage(4);
    actions->doAction(u"Next page"_s);
    EXPECT_EQ(window.currentPage(), 0);
}

// The name of what a reader was last told had the focus (for the tabs, the tab's); empty when that
// is not where the focus is.
QString lastFocusTold(const AccessibilityEvents& sent) {
    QString name;
    for (const AccessibilityEvents::Event& event : sent.events()) {
        if (event.type != QAccessible::Focus || !event.object)
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(event.object);
        if (iface && event.child >= 0)
            iface = iface->child(event.child);
        name = iface && event.object == QApplication::focusWidget() ? iface->text(QAccessible::Name) : QString();
    }
    return name;
}

// A page switch by key moves the focus to the new page's tab, or into the page, and a reader hears
// the page's name, wherever the focus was.
TEST_F(QtAccess, APageSwitchByKeyIsSpokenWithTheNewPagesName) {
    showActive();
    auto* pages = child<QTabWidget>("PageControl1");
    const QKeyCombination moves[] = {Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageDown,
                                     Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Qt::CTRL | Qt::Key_PageUp};
    const std::pair<int, const char*> places[] = {
        {0, "memoAddrList"}, {0, "btnStart"}, {0, "memoStatus"}, {4, "SpinEdit3"}, {2, "PageControl1"}};
    for (const auto& [page, place] : places) {
        for (QKeyCombination move : moves) {
            SCOPED_TRACE(std::string(place) + " " + QKeySequence(move).toString().toStdString());
            window.selectPage(page);
            QWidget* focus = child(place);
            if (focus == pages)
                focus = pages->tabBar();
            focus->setFocus();
            AccessibilityEvents sent;
            QTest::keyClick(QApplication::focusWidget(), move.key(), move.keyboardModifiers());
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            EXPECT_TRUE(now == pages->tabBar() || pages->currentWidget()->isAncestorOf(now))
                << now->objectName().toStdString();
            EXPECT_EQ(lastFocusTold(sent), pages->tabText(pages->currentIndex()));
        }
    }
}

// The run shows the Status page when a pass ends: a focus in another page goes along to a control a
// reader is told of, and after the closing box it comes back where it was, page and all, unless the
// user moved it in the meantime.
TEST_F(QtAccess, AFocusTheRunsPageChangeMovedIsToldAndComesBackAfterTheClosingBox) {
    showActive();
    struct Case {
        int page;
        const char* start;
        const char* userMovesTo; // nullptr: the user leaves the focus where the run put it
        const char* end;
    };
    const Case cases[] = {
        {1, "memoValid", nullptr, "memoValid"},
        {4, "SpinEdit2", nullptr, "SpinEdit2"},
        {3, "memoUnknown", "btnImport", "btnImport"},
        {0, "memoAddrList", nullptr, "memoAddrList"}, // not in a page: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        window.selectPage(c.page);
        child(c.start)->setFocus();
        AccessibilityEvents sent;
        window.selectPage(0); // as the run does when it reschedules
        QWidget* moved = QApplication::focusWidget();
        ASSERT_NE(moved, nullptr);
        EXPECT_TRUE(moved->isVisible());
        if (c.page != 0) {
            EXPECT_FALSE(lastFocusTold(sent).isEmpty());
        }
        if (c.userMovesTo)
            child(c.userMovesTo)->setFocus();
        SeenBox box;
        answerNextBox(box);
        window.showMessage(u"Verification completed!"_s);
        EXPECT_TRUE(box.seen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == child(c.end); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        EXPECT_EQ(window.currentPage(), c.userMovesTo ? 0 : c.page);
    }
}

TEST_F(QtAccess, EnterAndSpaceOnAFocusedPushButtonPressIt) {
    window.attach(nullptr);
    showActive();
    window.selectPage(4);
    for (const char* name : {"btnStart", "btnImport", "btnClear", "btnCheckQuota", "btnActivateAPIKey"}) {
        SCOPED_TRACE(name);
        auto* button = child<QPushButton>(name);
        QSignalSpy pressed(button, &QPushButton::clicked);
        button->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(button, key);
        EXPECT_EQ(pressed.count(), 3);
    }
}

TEST_F(QtAccess, TabLeavesEachTextBoxAndTheLogStaysEditable) {
    showActive();
    const char* memos[] = {"memoStatus", "memoValid", "memoInvalid", "memoUnknown"};
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(memos[page]);
        window.selectPage(page);
        auto* memo = child<QPlainTextEdit>(memos[page]);
        memo->setFocus();
        ASSERT_TRUE(memo->hasFocus());
        QTest::keyClicks(memo, u"ab"_s);
        QTest::keyClick(memo, Qt::Key_Tab);
        EXPECT_FALSE(memo->hasFocus());
        EXPECT_EQ(memo->toPlainText(), u"ab"_s);
    }
}

TEST_F(QtAccess, PicturesTakeFocusAfterTheParametersAndOpenTheirLinksFromTheKeyboard) {
    QList<QUrl> opened;
    window.urlOpener = [&](const QUrl& url) { opened << url; };
    form->Dispatch([this] { form->FormCreate(); });
    showActive();
    window.selectPage(4);
    child("edAPIUrl")->setFocus();
    struct Picture {
        const char* name;
        QString caption;
    };
    const Picture pictures[] = {{"Image2", u"Get demo API Key"_s}, {"Image3", u"Buy API Key"_s}, {"Image1", u"Help"_s}};
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const QImage unfocused = child(picture.name)->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(picture.name));
        EXPECT_NE(focus->grab().toImage(), unfocused); // the focus frame shows

        QAccessibleInterface* iface = accessible(picture.name);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->role() == QAccessible::Link || iface->role() == QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), picture.caption);
        EXPECT_TRUE(iface->state().focusable);
        EXPECT_TRUE(iface->state().focused);

        const qsizetype before = opened.size();
        QTest::keyClick(focus, Qt::Key_Space);
        EXPECT_EQ(opened.size(), before + 1);
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(opened.size(), before + 2);
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(opened.size(), before + 3);
        EXPECT_EQ(opened.last(), opened[before]);
    }
    EXPECT_EQ(QSet<QUrl>(opened.begin(), opened.end()).size(), 3);
}

// ---- Focus indicator ----

// Every control that takes the focus shows it: the pixels that change when it gets the focus, with
// at least 3:1 between their focused and unfocused colours, cover at least the area of a line two
// pixels wide around the control (for the tabs: around the current tab).
TEST_F(QtAccess, EveryFocusableControlShowsItsFocusWithAtLeast3To1Contrast) {
    form->Dispatch([this] { form->FormCreate(); });
    showActive();
    window.setLines(Ctl::memoAddrList, {u"ann@example.com"_s, u"bob@example.com"_s});
    window.addLine(Ctl::memoStatus, u"MSG: a line."_s);
    const std::pair<int, const char*> controls[] = {
        {0, "btnStart"},   {0, "btnImport"}, {0, "btnClear"},      {0, "memoAddrList"},      {0, "PageControl1"},
        {0, "memoStatus"}, {1, "memoValid"}, {0, "Chart1"},        {4, "SpinEdit1"},         {4, "SpinEdit3"},
        {4, "edAPIKey"},   {4, "edAPIUrl"},  {4, "btnCheckQuota"}, {4, "btnActivateAPIKey"}, {4, "Image2"},
        {4, "Image3"},     {4, "Image1"},
    };
    for (const auto& [page, name] : controls) {
        SCOPED_TRACE(name);
        window.selectPage(page);
        QWidget* control = child(name);
        QRect area = control->rect();
        if (auto* pages = qobject_cast<QTabWidget*>(control)) {
            control = pages->tabBar();
            area = pages->tabBar()->tabRect(pages->currentIndex());
        }
        child("btnStart")->setFocus();
        if (control == child("btnStart"))
            child("btnImport")->setFocus();
        QCoreApplication::processEvents();
        const QImage before = control->grab(area).toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        QCoreApplication::processEvents();
        const QImage after = control->grab(area).toImage();
        ASSERT_EQ(before.size(), after.size());
        // Along each side, nearly every place shows the change at least two pixels thick within
        // four pixels of the edge, also where the control's own children (scroll bars) lie.
        const int w = after.width(), h = after.height();
        const auto shownAt = [&](int x, int y, int dx, int dy) {
            int changed = 0;
            for (int k = 0; k < 4; ++k)
                if (contrast(before.pixel(x + k * dx, y + k * dy), after.pixel(x + k * dx, y + k * dy)) >= 3.0)
                    ++changed;
            return changed >= 2;
        };
        int top = 0, bottom = 0, left = 0, right = 0;
        for (int x = 0; x < w; ++x) {
            top += shownAt(x, 0, 0, 1);
            bottom += shownAt(x, h - 1, 0, -1);
        }
        for (int y = 0; y < h; ++y) {
            left += shownAt(0, y, 1, 0);
            right += shownAt(w - 1, y, -1, 0);
        }
        EXPECT_GE(top, w * 9 / 10) << w << "x" << h;
        EXPECT_GE(bottom, w * 9 / 10) << w << "x" << h;
        EXPECT_GE(left, h * 9 / 10) << w << "x" << h;
        EXPECT_GE(right, h * 9 / 10) << w << "x" << h;
    }
}

// ---- Focus after dialogs and boxes ----

TEST_F(QtAccess, AfterEveryDialogAndBoxTheWindowIsActiveAgainAndAReaderHearsItsFocus) {
    form->Dispatch([this] { form->FormCreate(); });
    showActive();
    const QString list = writeFile(u"list.txt"_s, "Name,Email\r\nann,ann@example.com\r\n");
    const QString pipe = dir.filePath(u"pipe"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    SeenBox box;
    struct Kind {
        const char* name;
        const char* focus; // the control the keyboard user starts from, and the box's trigger
        std::function<void()> answer;
        QString boxSays; // part of the message box's text; empty: no box
    };
    const Kind kinds[] = {
        {"Import", "btnImport", [&] { answerNextFileDialog(list); }, QString()},
        {"Import cancelled", "btnImport", [&] { answerNextFileDialog(QString()); }, QString()},
        {"error box", "btnImport",
         [&] {
             answerNextFileDialog(pipe);
             // The error box follows the file dialog, which a busy machine may take long to show
             // and close; a warning box of the dialog itself is left to the dialog's answerer.
             const auto notTheDialogsOwn = [] {
                 const QWidget* parent = QApplication::activeModalWidget()->parentWidget();
                 return !parent || !parent->inherits("QFileDialog");
             };
             answerNextBox(box, notTheDialogsOwn, 60'000);
         },
         u"not a regular file"_s},
        {"saved key box", "btnActivateAPIKey", [&] { answerNextBox(box); }, u"API key has been saved"_s},
        {"quota box", "btnCheckQuota", [&] { answerNextBox(box); }, u"The service could not be reached"_s},
        {"completion box", "btnStart",
         [&] {
             window.setLines(Ctl::memoAddrList, {u"no address here"_s});
             answerNextBox(box);
         },
         u"Verification completed!"_s},
    };
    child<QLineEdit>("edAPIKey")->setText(u"key"_s);
    child<QLineEdit>("edAPIUrl")->setText(u"http://127.0.0.1:1"_s);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        window.selectPage(kind.focus[3] == 'C' || kind.focus[3] == 'A' ? 4 : 0);
        child(kind.focus)->setFocus();
        ASSERT_TRUE(child(kind.focus)->hasFocus());
        AccessibilityEvents sent;
        box = {};
        kind.answer();
        child<QPushButton>(kind.focus)->click();
        // A run ends in the event loop, some turns after Start was pressed.
        if (!kind.boxSays.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60'000));
        }
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(box.seen, !kind.boxSays.isEmpty());
        EXPECT_TRUE(box.text.contains(kind.boxSays)) << box.text.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->window(), &window);
        // The last thing a reader was told is where the focus is now, after the box went.
        qsizetype boxGone = -1;
        qsizetype focusTold = -1;
        for (qsizetype i = 0; i < qsizetype(sent.events().size()); ++i) {
            const AccessibilityEvents::Event& event = sent.events()[std::size_t(i)];
            const bool dialog = event.className == u"QFileDialog"_s || event.className == u"QMessageBox"_s;
            if (dialog && event.type == QAccessible::ObjectHide)
                boxGone = i;
            if (event.type == QAccessible::Focus)
                focusTold = event.object == focus ? i : -1;
        }
        EXPECT_GE(boxGone, 0);
        EXPECT_GT(focusTold, boxGone);
        if (std::string(kind.name) != "completion box") { // Start is disabled during the run
            EXPECT_EQ(focus, child(kind.focus)) << focus->objectName().toStdString();
        }
    }
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 1); // "no address here" from the last kind
}

// ---- Open-file dialog ----

TEST_F(QtAccess, ImportDialogStartsInTheFolderOfTheLastChosenFile) {
    form->Dispatch([this] { form->FormCreate(); });
    window.show();
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"lists/more"_s));
    const QString first = writeFile(u"lists/more/first.txt"_s, "a@example.com\r\n");
    const QString second = writeFile(u"second.txt"_s, "b@example.com\r\nc@example.com\r\n");

    // The first time the program gives no folder: where the dialog opens is its own choice.
    QString openedIn;
    import(first, &openedIn);
    EXPECT_EQ(window.text(Ctl::NumEmailsLabel), u"1"_s);

    // Another file dialog of the program, or the desktop's own dialog, may remember another
    // folder; Import keeps to its own.
    QFileDialog elsewhere(nullptr, QString(), QDir::tempPath());
    elsewhere.setDirectory(QDir::rootPath());

    import(second, &openedIn);
    EXPECT_EQ(openedIn, QFileInfo(first).absolutePath());
    EXPECT_EQ(window.text(Ctl::NumEmailsLabel), u"2"_s);

    import(QString(), &openedIn); // cancelled: the folder stays that of the last chosen file
    EXPECT_EQ(openedIn, QFileInfo(second).absolutePath());
    import(QString(), &openedIn);
    EXPECT_EQ(openedIn, QFileInfo(second).absolutePath());
    EXPECT_EQ(window.text(Ctl::NumEmailsLabel), u"2"_s);
}

} // namespace

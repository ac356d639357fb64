// The real Qt window, offscreen: its controls, the spin-box rules, the address list, the chart,
// drops, the drop hint, message boxes and the hand-off order.

#include "GuiTestHelpers.h"
#include "Main.h"
#include "QtAddressList.h"
#include "QtApplicationIdentity.h"
#include "QtPackedMemo.h"
#include "QtPieChart.h"
#include "QtProgressBar.h"
#include "QtSpinEdit.h"
#include "QtWindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <map>
#include <thread>

namespace {
// Text shaping, the costly step of laying text out, counted where Qt asks HarfBuzz for it.
std::atomic<int> shapings{0};
} // namespace

// Defined in the test program under the library's own name, so the dynamic linker finds this
// function first and Qt's calls pass through it. HarfBuzz's types are passed as plain pointers, so
// its headers aren't needed, but the argument list must go on matching the library's C function or
// the forwarded call breaks.
extern "C" int hb_shape_full(void* font, void* buffer, const void* features, unsigned int featureCount,
                             const char* const* shapers) {
    using Shape = int (*)(void*, void*, const void*, unsigned int, const char* const*);
    // RTLD_NEXT searches past this definition to the library's own; calling the function by name
    // would recurse without end. Being static, the pointer is looked up on the first call and
    // kept.
    static const auto shape = reinterpret_cast<Shape>(dlsym(RTLD_NEXT, "hb_shape_full"));
    // The counter only grows, so tests read it before and after a step and compare the difference.
    ++shapings;
    return shape(font, buffer, features, featureCount, shapers);
}

namespace {

// Adds to the shared fixture what several tests need: a window whose pages have all been laid out,
// and a file drop made of the events Qt would send.
class QtWindowTest : public QtWindowFixture {
protected:
    // Shows the window and each page once, so that every page has its final size.
    void showEveryPage() {
        window.show();
        // An ASSERT in a helper leaves only the helper. The calling test goes on, with this
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Events are processed after each page so that its layout runs while it is current.
        // Counting down from 4 leaves Status (0) in front, so a test that needs a control of
        // Parameters in view must select page 4 itself.
        for (int page = 4; page >= 0; --page) {
            window.selectPage(page);
            QCoreApplication::processEvents();
        }
    }
    // Drags local files onto the address list and drops them, as the desktop would.
    bool dropOnAddressList(const QStringList& paths) {
        // The events keep a pointer to this object, not a copy, so it has to outlive both.
        // sendEvent returns only after delivery, which makes a local variable enough.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        // Scroll areas get their mouse and drag events through the viewport, and the position
        // below is in the viewport's coordinates.
        QWidget* viewport = child<QtAddressList>("memoAddrList")->viewport();
        const QPoint centre = viewport->rect().center();
        // The enter has to come first: Qt delivers a drop to the widget that accepted the drag, so
        // when the enter is refused the drop reaches nobody and stays unaccepted. That is what the
        // return value tells the caller.
        QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
};

// ---- Controls ----

// Every control of the window: the control that holds it and, for labels and buttons, its caption.
struct Place {
    const char* name;
    const char* holder;
    // Rows with two values leave this null, and the caption checks skip them.
    const char* caption = nullptr;
};

const Place kPlaces[] = {
    {"btnStart", "ClientArea", "Start"},
    {"btnStop", "ClientArea", "Stop"},
    {"grp2", "ClientArea"},
    {"Panel2", "grp2"},
    {"btnImport", "Panel2", "Import Email Addresses"},
    {"btnClear", "Panel2", "Clear Email Addresses"},
    {"memoAddrList", "grp2"},
    {"PageControl1", "ClientArea"},
    {"memoStatus", "TabSheet1"},
    {"memoValid", "TabSheet2"},
    {"memoInvalid", "TabSheet3"},
    {"ToolBar1", "TabSheet4"},
    {"btnReschedule", "ToolBar1", "Reschedule unknown addresses"},
    {"memoUnknown", "TabSheet4"},
    {"Label1", "TabSheet5", "Unknown addresses retries :"},
    {"SpinEdit1", "TabSheet5"},
    {"Label2", "TabSheet5", "Max number of threads :"},
    {"SpinEdit2", "TabSheet5"},
    {"Label3", "TabSheet5", "Read timeout for each thread (in seconds):"},
    {"SpinEdit3", "TabSheet5"},
    {"Label14", "TabSheet5", "Read request retries :"},
    {"seRequestRetries", "TabSheet5"},
    {"Label15", "TabSheet5", "API Url :"},
    {"edAPIUrl", "TabSheet5"},
    {"Label4", "TabSheet5", "API Key :"},
    {"edAPIKey", "TabSheet5"},
    {"btnCheckQuota", "TabSheet5", "Check quota"},
    {"btnActivateAPIKey", "TabSheet5", "Save API key"},
    {"cbAskEachAddressOnce", "TabSheet5", "Ask each address once"},
    {"Image2", "TabSheet5"},
    {"Label13", "TabSheet5", "Get demo API Key"},
    {"Image3", "TabSheet5"},
    {"Label9", "TabSheet5", "Buy API Key"},
    {"Image1", "TabSheet5"},
    {"Label11", "TabSheet5", "Help"},
    {"Panel1", "ClientArea"},
    {"Label6", "Panel1", "# of email addresses:"},
    {"NumEmailsLabel", "Panel1", "0"},
    {"Label8", "Panel1", "# of retries left:"},
    {"NumRetrLeftLabel", "Panel1", "NumRetrLeftLabel"},
    {"Label10", "Panel1", "elapsed time:"},
    {"ElapsedTimeLabel", "Panel1", "0:00:00"},
    {"Label12", "Panel1", "Please, wait until all threads will be finished"},
    {"Chart1", "Panel1"},
    {"ProgressBar1", "Panel1"},
    {"ProgressLine", "Panel1", ""},
};

// The page of the page control that holds the widget, or nullptr outside the pages.
QWidget* pageOf(QWidget* widget, QTabWidget* pages) {
    // The walk starts at the widget itself, so a page is its own answer. SpinEdit1 is no page, but
    // its parent TabSheet5 has index 4 and is returned; btnStart climbs to the window without a
    // match and gives nullptr.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (pages->indexOf(w) >= 0)
            return w;
    return nullptr;
}

TEST_F(QtWindowTest, EveryControlIsFoundByItsNameInsideItsHolderWithItsCaptionAndState) {
    EXPECT_FALSE(child("btnStop")->isEnabled());
    for (const char* name : {"btnStart", "btnImport", "btnClear", "btnCheckQuota", "btnActivateAPIKey"})
        EXPECT_TRUE(child(name)->isEnabled()) << name;
    // isHidden reports an explicit hide, so it can be asked before the window is shown. isVisible
    // would be false for every control at that point.
    EXPECT_TRUE(child("btnReschedule")->isHidden());
    EXPECT_TRUE(child("Label12")->isHidden());
    EXPECT_FALSE(window.isEnabled(Ctl::Timer1));
    // The geometry checks below need final sizes, and a page that was never shown may not have
    // been laid out yet.
    showEveryPage();
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        QWidget* widget = child(place.name);
        ASSERT_NE(widget, nullptr);
        QWidget* holder = widget->parentWidget();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->objectName(), QString::fromLatin1(place.holder));
        // A widget's geometry is given in its parent's coordinates, the same ones as the holder's
        // rect, so no mapping is needed.
        EXPECT_TRUE(holder->rect().contains(widget->geometry()));
        if (place.caption) {
            const QString caption = QString::fromUtf8(place.caption);
            // Labels and buttons share no base class with a text function, hence the two casts.
            // The check box counts as a button here.
            if (auto* label = qobject_cast<QLabel*>(widget))
                EXPECT_EQ(label->text(), caption);
            else
                EXPECT_EQ(qobject_cast<QAbstractButton*>(widget)->text(), caption);
        }
    }
    EXPECT_EQ(child<QGroupBox>("grp2")->title(), QStringLiteral("Recipients"));
}

TEST_F(QtWindowTest, NoTwoControlsOverlapUnlessOneHoldsTheOther) {
    showEveryPage();
    auto* pages = child<QTabWidget>("PageControl1");
    QList<QWidget*> controls;
    for (const Place& place : kPlaces)
        controls << child(place.name);
    // Label12 is shown during a Stop, over whatever else the panel shows then.
    child("Label12")->show();
    // With j starting after i, each pair is compared once and no control is compared with itself.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            // A holder always covers what it holds, so such pairs say nothing. isHidden is true
            // for a control hidden itself but not for one whose page is merely out of view, which
            // is why the pages are compared separately below.
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || a->isHidden() || b->isHidden())
                continue; // a hidden control takes no room
            QWidget* pageA = pageOf(a, pages);
            QWidget* pageB = pageOf(b, pages);
            // Both must be on pages for the pair to be skipped. A control on a page is still
            // compared with one outside the pages, such as SpinEdit1 with btnStart.
            if (pageA && pageB && pageA != pageB)
                continue; // the pages take turns in the same place
            // Controls with different parents have unrelated coordinates; mapping both to the
            // window makes the rectangles comparable.
            const QRect areaA(a->mapTo(&window, QPoint(0, 0)), a->size());
            const QRect areaB(b->mapTo(&window, QPoint(0, 0)), b->size());
            EXPECT_FALSE(areaA.intersects(areaB))
                << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
        }
    }
}

TEST_F(QtWindowTest, NoCaptionIsCutAt96DotsPerInch) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.logicalDpiX(), 96);
    for (const Place& place : kPlaces) {
        if (!place.caption)
            continue;
        SCOPED_TRACE(place.name);
        QWidget* widget = child(place.name);
        // For a button the cast gives null and the size hint below decides. A label that wraps
        // needs another measure, since its hint doesn't tell how high the text becomes at the
        // width it really has.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
            // No single word is wider than the label (a word would be cut, not wrapped).
            for (const QString& word : label->text().split(u' '))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->width()) << word.toStdString();
        } else {
            const QSize needed = widget->sizeHint();
            EXPECT_LE(needed.width(), widget->width());
            EXPECT_LE(needed.height(), widget->height());
        }
    }
}

// The window built in Fusion and in the high-contrast styles, whose controls are larger than the
// design places.
class QtWindowInStyleTest : public InStyle<QtWindowTest> {};

// Whether the control has the room its style asks for: a label its caption, a wrapping label every
// word and line, any other control its smallest size (a spin box its arrows, a button its frame).
::testing::AssertionResult hasItsRoom(QWidget* widget) {
    QSize needed = widget->minimumSizeHint();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!label->wordWrap())
            needed = label->sizeHint();
        else {
            needed = QSize(0, label->heightForWidth(label->width()));
            for (const QString& word : label->text().split(u' '))
                needed.rwidth() = std::max(needed.width(), label->fontMetrics().horizontalAdvance(word));
        }
    }
    if (needed.width() <= widget->width() && needed.height() <= widget->height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "needs " << needed.width() << "x" << needed.height() << ", has "
                                         << widget->width() << "x" << widget->height();
}

// On every page: each control shown has its room, lies wholly inside every holder up to the client
// area, and overlaps none of the controls beside it.
TEST_P(QtWindowInStyleTest, EveryControlHasItsRoomAndNoneIsCutOffOrOverlappedOnAnyPage) {
    QWidget* client = child("ClientArea");
    showEveryPage();
    // Label12 is shown during a Stop, over whatever else the panel shows then.
    child("Label12")->show();
    for (int page = 0; page < 5; ++page) {
        window.selectPage(page);
        QCoreApplication::processEvents();
        SCOPED_TRACE(page);
        QList<QWidget*> shown;
        for (const Place& place : kPlaces)
            if (QWidget* widget = child(place.name); widget->isVisible())
                shown << widget;
        for (QWidget* widget : shown) {
            SCOPED_TRACE(widget->objectName().toStdString());
            EXPECT_TRUE(hasItsRoom(widget));
            for (QWidget* holder = widget->parentWidget(); holder != client; holder = holder->parentWidget())
                EXPECT_TRUE(QRect(QPoint(), holder->size())
                                .contains(QRect(widget->mapTo(holder, QPoint(0, 0)), widget->size())))
                    << "cut by " << holder->objectName().toStdString();
            for (QWidget* other : shown)
                if (other != widget && other->parentWidget() == widget->parentWidget())
                    EXPECT_FALSE(other->geometry().intersects(widget->geometry()))
                        << "overlaps " << other->objectName().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, QtWindowInStyleTest,
                         ::testing::Values("Fusion", "Adwaita-HighContrast", "Adwaita-HighContrastInverse"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(u'-').toStdString();
                         });

TEST_F(QtWindowTest, PagesComeInOrderWithParametersActiveAndMemosFillingTheirPages) {
    auto* pages = child<QTabWidget>("PageControl1");
    const QStringList captions{QStringLiteral("Status"), QStringLiteral("Valid"), QStringLiteral("Invalid"),
                               QStringLiteral("Unknown"), QStringLiteral("Parameters")};
    ASSERT_EQ(pages->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->tabText(i), captions[i]);
        EXPECT_EQ(pages->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 1));
    }
    // Read before any page is selected, so this is the page the window opens with.
    EXPECT_EQ(window.currentPage(), 4);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The Unknown page's tool bar holds only a button that is never shown: it takes no room.
    const char* memos[] = {"memoStatus", "memoValid", "memoInvalid", "memoUnknown"};
    for (int page = 0; page < 4; ++page) {
        window.selectPage(page);
        EXPECT_EQ(pages->currentIndex(), page);
        QCoreApplication::processEvents();
        auto* memo = child<QPlainTextEdit>(memos[page]);
        // The memo covers its page to the pixel, without margins. The two size checks after it are
        // needed because a page that had collapsed to nothing would pass this one.
        EXPECT_EQ(memo->geometry(), memo->parentWidget()->rect()) << memos[page];
        EXPECT_GT(memo->width(), 700) << memos[page];
        EXPECT_GT(memo->height(), 120) << memos[page];
    }
}

// Whether no part of the widget is cut off by the window or a scroll area it lies in.
bool wholeInView(QWidget* widget) {
    // The widget's rectangle is cut down by each ancestor's, all in window coordinates and up to
    // the window itself. The intersection can only shrink, so an equal size at the end means
    // nothing was cut: a widget 100 wide with 20 pixels beyond a viewport's edge comes out 80 wide
    // and fails.
    QRect shown(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget())
        shown &= QRect(holder->mapTo(widget->window(), QPoint(0, 0)), holder->size());
    return shown.size() == widget->size();
}

TEST_F(QtWindowTest, WindowOpensAtItsDesignSizeCentredAndWithoutMaximise) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ravelmont  API Client for Windows v3.2"));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    const QRect placed = window.frameGeometry();
    const QSize frame = placed.size() - window.size();
    if (available.width() >= 747 + frame.width() && available.height() >= 687 + frame.height()) {
        // Where it fits: at the design size with the result folder row, its smallest, centred (an odd size cannot be
        // centred to the pixel).
        EXPECT_EQ(window.minimumSize(), QSize(747, 687));
        EXPECT_EQ(window.size(), QSize(747, 687));
        EXPECT_LE(std::abs(2 * (placed.left() - available.left()) + placed.width() - available.width()), 2);
        EXPECT_LE(std::abs(2 * (placed.top() - available.top()) + placed.height() - available.height()), 2);
    } else {
        // On a smaller screen (run with QT_SCALE_FACTOR=2 it is, both ways) the window keeps within it.
        EXPECT_TRUE(available.contains(placed)) << placed.width() << "x" << placed.height();
        EXPECT_LE(window.width(), 747);
        EXPECT_LE(window.height(), 687);
    }
    // Every control can be reached: each one the focus goes to (by Tab) is wholly in view then, and
    // scrolling to the far corner shows the chart and the end of the bar along the bottom.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    child("btnStart")->setFocus();
    for (int step = 0; step < 40; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(wholeInView(focus)) << focus->objectName().toStdString();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QWidget* bar = child("ProgressBar1");
    for (QScrollArea* area : window.findChildren<QScrollArea*>())
        for (QScrollBar* scroll : {area->horizontalScrollBar(), area->verticalScrollBar()})
            scroll->setValue(scroll->maximum());
    const QPoint barEnd = bar->mapTo(&window, bar->rect().bottomRight());
    EXPECT_TRUE(window.rect().contains(barEnd)) << barEnd.x() << "," << barEnd.y();
    EXPECT_TRUE(wholeInView(child("Chart1")));
    EXPECT_EQ(window.font().families().value(0), QStringLiteral("Tahoma"));
    EXPECT_EQ(window.font().pixelSize(), 11);
    auto* wait = child<QLabel>("Label12");
    EXPECT_EQ(wait->font().pixelSize(), 19);
    EXPECT_TRUE(wait->wordWrap());
    EXPECT_FALSE(window.windowIcon().isNull());
    for (const char* picture : {"Image1", "Image2", "Image3"})
        EXPECT_EQ(child<QLabel>(picture)->cursor().shape(), Qt::PointingHandCursor) << picture;
}

TEST_F(QtWindowTest, MemosHaveTheirEditingAndScrollSettings) {
    EXPECT_EQ(child<QLineEdit>("edAPIKey")->echoMode(), QLineEdit::Password);
    struct Row {
        const char* name;
        Qt::ScrollBarPolicy bars;
    };
    for (const Row& row : {Row{"memoStatus", Qt::ScrollBarAlwaysOn}, Row{"memoValid", Qt::ScrollBarAlwaysOff},
                           Row{"memoInvalid", Qt::ScrollBarAlwaysOff}, Row{"memoUnknown", Qt::ScrollBarAlwaysOff}}) {
        auto* memo = child<QPlainTextEdit>(row.name);
        EXPECT_FALSE(memo->isReadOnly()) << row.name;
        EXPECT_FALSE(memo->isUndoRedoEnabled()) << row.name;
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth) << row.name;
        EXPECT_EQ(memo->verticalScrollBarPolicy(), row.bars) << row.name;
        EXPECT_FALSE(memo->accessibleName().isEmpty()) << row.name;
    }
    auto* list = child<QtAddressList>("memoAddrList");
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Neither typed letters nor Delete may change the list: the one line has to read back exactly
    // as set.
    window.setLines(Ctl::memoAddrList, {QStringLiteral("a@b.c")});
    list->setFocus();
    QTest::keyClicks(list, QStringLiteral("xyz"));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(window.copyLines(Ctl::memoAddrList), QStringList{QStringLiteral("a@b.c")});
}

TEST_F(QtWindowTest, TabMovesThroughTheParametersInTheirOrder) {
    // Qt reports a focus widget only for an active window, so showing it is not enough here.
    showActive();
    window.selectPage(4);
    child("SpinEdit1")->setFocus();
    const QStringList expected{QStringLiteral("SpinEdit1"),        QStringLiteral("SpinEdit2"),
                               QStringLiteral("SpinEdit3"),        QStringLiteral("edAPIKey"),
                               QStringLiteral("btnCheckQuota"),    QStringLiteral("btnActivateAPIKey"),
                               QStringLiteral("seRequestRetries"), QStringLiteral("cbAskEachAddressOnce"),
                               QStringLiteral("edAPIUrl")};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        // The focus may sit on a widget inside a control, so the walk climbs to the first ancestor
        // that is in the expected list. When there is none, a question mark takes its place and
        // the comparison shows at which step the order broke.
        while (focus && !expected.contains(focus->objectName()))
            focus = focus->parentWidget();
        seen << (focus ? focus->objectName() : QStringLiteral("?"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(seen, expected);
}

// ---- Spin boxes ----

struct TypingCase {
    const char* box;
    const char* typed;
    int value;             // value while the text stands
    const char* afterExit; // text once the focus has left
};

TEST_F(QtWindowTest, SpinBoxesReadTypedTextAndCorrectItOnFocusLoss) {
    // SpinEdit2 runs from 1 to 4096 and SpinEdit1 from 0 to 10. A number out of range reads as the
    // nearest limit at once, while its text is corrected when the focus leaves: "5000" reads 4096
    // and then becomes "4096". Text that is no number reads 1 in SpinEdit2 and is left standing,
    // "0x10" is read as hexadecimal 16 and also stays, and SpinEdit3 has no range, so "-5" is
    // kept.
    const TypingCase cases[] = {
        {"SpinEdit2", "0", 1, "1"},     {"SpinEdit2", "5000", 4096, "4096"},
        {"SpinEdit2", "abc", 1, "abc"}, {"SpinEdit1", "12", 10, "10"},
        {"SpinEdit1", "-1", 0, "0"},    {"seRequestRetries", "0x10", 16, "0x10"},
        {"SpinEdit3", "-5", -5, "-5"},  {"SpinEdit3", "99999999", 99999999, "99999999"},
    };
    showActive();
    window.selectPage(4);
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        auto* box = child<QtSpinEdit>(c.box);
        box->setFocus();
        // Selects the old text so that the first key replaces it. Without this the typed
        // characters would be added to what the box held before.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        int changes = 0;
        // Connected after the selection, so that just the typed keys and the later correction are
        // counted.
        auto connection = QObject::connect(box, &QtSpinEdit::changed, [&] { ++changes; });
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // One change per key, the first included, although it also removes the selected text:
        // "5000" gives 4.
        EXPECT_EQ(changes, int(strlen(c.typed)));
        EXPECT_EQ(box->value(), c.value);
        child("edAPIUrl")->setFocus();
        EXPECT_EQ(box->text(), QString::fromLatin1(c.afterExit));
        // Leaving the box adds one change if the text was corrected and none if it stands: "5000"
        // ends at 4 + 1 = 5, "abc" stays at 3.
        EXPECT_EQ(changes, int(strlen(c.typed)) + (strcmp(c.typed, c.afterExit) != 0 ? 1 : 0));
        // The handler refers to this round's counter. Several rows use the same box, so a
        // connection left in place would write to a variable that no longer exists.
        QObject::disconnect(connection);
    }
}

TEST_F(QtWindowTest, TypingIntoABoxRunsItsChangeHandler) {
    showActive();
    window.selectPage(4);
    auto* threads = child<QtSpinEdit>("SpinEdit2");
    threads->setFocus();
    QTest::keyClick(threads, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(threads, QStringLiteral("0"));
    // The focus is still in the box and its text still reads "0", yet the form already has the
    // corrected value 1.
    EXPECT_EQ(form->run().Snapshot().threadCap, 1);
    auto* timeout = child<QtSpinEdit>("SpinEdit3");
    timeout->setFocus();
    QTest::keyClick(timeout, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(timeout, QStringLiteral("45"));
    // The box holds seconds and the settings milliseconds, so 45 becomes 45000. The Up key then
    // adds one second through the same handler.
    EXPECT_EQ(form->runSettings().readTimeoutMs, 45000);
    QTest::keyClick(timeout, Qt::Key_Up);
    EXPECT_EQ(form->runSettings().readTimeoutMs, 46000);
}

TEST_F(QtWindowTest, SettingASpinValueFiresOnlyWhenItChanges) {
    auto* box = child<QtSpinEdit>("SpinEdit1");
    int changes = 0;
    QObject::connect(box, &QtSpinEdit::changed, [&] { ++changes; });
    window.setSpinValue(Ctl::SpinEdit1, 3);
    EXPECT_EQ(changes, 1);
    // The form's retry budget follows the box, so a value set by the program runs the same handler
    // as typing does.
    EXPECT_EQ(form->run().Snapshot().budgetLeft, 3);
    window.setSpinValue(Ctl::SpinEdit1, 3);
    EXPECT_EQ(changes, 1);
    // 50 is brought down to 10 before it is announced: the counter goes from 2 expected calls'
    // worth of values to just one more change, not one for 50 and another for 10.
    window.setSpinValue(Ctl::SpinEdit1, 50);
    EXPECT_EQ(box->text(), QStringLiteral("10"));
    EXPECT_EQ(window.spinValue(Ctl::SpinEdit1), 10);
    EXPECT_EQ(changes, 2);
    box->stepBy(1); // at the top of the range: nothing changes
    EXPECT_EQ(changes, 2);
    box->stepBy(-2);
    EXPECT_EQ(window.spinValue(Ctl::SpinEdit1), 8);
    EXPECT_EQ(changes, 3);
    window.setSpinValue(Ctl::SpinEdit3, -7); // no range
    EXPECT_EQ(window.spinValue(Ctl::SpinEdit3), -7);
}

// ---- Chart ----

// A slice's fill in an image of the given size; the chart's brushes are aligned to the view's origin.
QImage fill(const QBrush& brush, QSize size = {16, 16}) {
    // The fill covers the whole image, so no pixel is left undefined. The small default size is
    // enough to study a pattern; to compare with the painted view the image must be as large as
    // the view, so that the same point falls on the same part of the pattern.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), brush);
    return image;
}

TEST_F(QtWindowTest, ChartShowsThreeSlicesInOrderWithTheirColoursAndLegend) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* chart = child<QtPieChart>("Chart1");
    QPieSeries* series = chart->series();
    EXPECT_EQ(series->objectName(), QStringLiteral("Series1"));
    ASSERT_EQ(chart->chart()->series().size(), 1);
    const QString names[] = {QStringLiteral("Valid"), QStringLiteral("Invalid"), QStringLiteral("Unknown")};
    // What the view shows: slices with their names, and each legend entry's marker painted with
    // its slice's fill beside the entry's words.
    auto check = [&](const QStringList& words) {
        // An ASSERT in the lambda ends only that call of it, here before the slices are indexed.
        ASSERT_EQ(series->count(), 3);
        const QImage shown = chart->grab().toImage();
        const auto entries = chart->legendEntries();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            QPieSlice* slice = series->slices().at(i);
            EXPECT_EQ(slice->label(), names[i]);
            EXPECT_FALSE(slice->isLabelVisible());
            EXPECT_EQ(entries[i].words, words[i]);
            const QPoint centre = entries[i].marker.center();
            // A patterned fill has different colours at different places, so the marker is
            // compared with the fill at the very same point of a chart-sized image rather than
            // with one fixed colour.
            EXPECT_EQ(shown.pixel(centre), fill(slice->brush(), chart->size()).pixel(centre));
            // The words get at least the width they need, which matters for long counts such as
            // 1250000.
            EXPECT_GE(entries[i].text.width(), chart->fontMetrics().horizontalAdvance(words[i]));
        }
    };
    check({QStringLiteral("0 Valid"), QStringLiteral("0 Invalid"), QStringLiteral("0 Unknown")});
    // The Invalid count is the one to wait for, because it changes in both updates, from 0 to 2
    // and back to 0. Unknown stays 0 throughout and would end the wait before anything had
    // arrived.
    window.showChart(1250000, 2, 0);
    // The pie takes new counts in as the window paints.
    ASSERT_TRUE(waitFor([&] { return series->slices().at(1)->value() == 2; }));
    check({QStringLiteral("1250000 Valid"), QStringLiteral("2 Invalid"), QStringLiteral("0 Unknown")});
    EXPECT_EQ(series->slices().at(0)->value(), 1250000);
    window.showChart(0, 0, 0);
    ASSERT_TRUE(waitFor([&] { return series->slices().at(1)->value() == 0; }));
    check({QStringLiteral("0 Valid"), QStringLiteral("0 Invalid"), QStringLiteral("0 Unknown")});
    EXPECT_TRUE(chart->chart()->title().isEmpty());
    EXPECT_FALSE(chart->chart()->legend()->isVisible()); // the view paints its own
}

// The slices are told apart by more than their colours: each shows a pattern of its own (what is
// left of it in black and white differs), and any two of them, which always touch in the pie,
// differ in lightness by at least 3:1, as do each pattern's two colours.
TEST_F(QtWindowTest, PieSlicesDifferByAPatternAndByAtLeast3To1) {
    auto* chart = child<QtPieChart>("Chart1");
    std::vector<QRgb> fills;
    std::vector<QImage> patterns;
    for (QPieSlice* slice : chart->series()->slices()) {
        SCOPED_TRACE(slice->label().toStdString());
        const QImage image = fill(slice->brush());
        // Counts how often each colour occurs. With exactly two colours asserted below, the first
        // and the last entry of the map are the two.
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        ASSERT_EQ(counts.size(), 2u); // the fill and its pattern
        const auto [first, second] = std::pair(*counts.begin(), *counts.rbegin());
        // The colour covering more of the image is taken as the ground and the other as the
        // pattern's lines. On a tie the first entry is the ground.
        const QRgb ground = first.second >= second.second ? first.first : second.first;
        const QRgb lines = ground == first.first ? second.first : first.first;
        EXPECT_GE(contrast(ground, lines), 3.0);
        // The conversion only provides a one-bit image of the right size; the loop then overwrites
        // each pixel with 1 for a line and 0 for the ground. Comparing these images later ignores
        // colour, so two slices with the same pattern in different colours would be caught.
        QImage pattern = image.convertToFormat(QImage::Format_Mono);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                pattern.setPixel(x, y, image.pixel(x, y) == lines ? 1 : 0);
        fills.push_back(ground);
        patterns.push_back(pattern);
    }
    ASSERT_EQ(fills.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j) {
            // The pairs are 0 and 1, 0 and 2, 1 and 2. Each must differ both in lightness and in
            // pattern.
            EXPECT_GE(contrast(fills[i], fills[j]), 3.0) << i << " " << j;
            EXPECT_NE(patterns[i], patterns[j]) << i << " " << j;
        }
}

TEST_F(QtWindowTest, LegendEntriesSitAboveThePieOneBelowTheOther) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* chart = child<QtPieChart>("Chart1");
    // Counts of five and six digits make the entries wide, so the checks below cover long words as
    // well as the order.
    window.showChart(123456, 654321, 99999);
    QCoreApplication::processEvents();
    const QRectF plot = chart->chart()->plotArea();
    EXPECT_GT(plot.height(), 100);
    const auto entries = chart->legendEntries();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Marker and words are judged as one rectangle: both have to lie inside the chart and
        // above the pie.
        const QRect entry = entries[i].marker.united(entries[i].text);
        EXPECT_TRUE(chart->rect().contains(entry));
        EXPECT_LE(entry.bottom(), plot.top());
        EXPECT_EQ(entries[i].marker.left(), entries[0].marker.left());
        EXPECT_LT(entries[i].marker.right(), entries[i].text.left());
        if (i > 0) {
            EXPECT_GT(entries[i].text.top(), entries[i - 1].text.bottom());
        }
    }
}

// ---- Boxes ----

TEST_F(QtWindowTest, AModalBoxLetsAWorkersLineThroughAndShowsTheProgramTitle) {
    const QString workerLine = QStringLiteral("a worker's log line");
    std::thread worker;
    QTimer::singleShot(0, [&] { worker = std::thread([&] { form->run().Log().LogMsg(workerLine); }); });
    SeenBox box;
    const auto logged = [&] { return window.copyLines(Ctl::memoStatus).contains(workerLine); };
    answerNextBox(box, logged);
    window.showError(QStringLiteral("Something broke"));
    worker.join();
    EXPECT_TRUE(logged());
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title, QStringLiteral("Tessaline"));
    EXPECT_EQ(box.text, QStringLiteral("Something broke"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, 1);

    answerNextBox(box);
    window.showMessage(QStringLiteral("API key has been saved"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.text, QStringLiteral("API key has been saved"));
}

// ---- Multi-line text boxes ----

TEST_F(QtWindowTest, MemoLineCountIgnoresALineBreakAtTheVeryEnd) {
    struct Row {
        const char* text;
        QStringList lines;
    };
    // Only one final break is ignored. "a\nb\n\n" therefore has three lines, the last of them
    // empty, while "a\n" has one and an empty box has none.
    const Row rows[] = {
        {"", {}},
        {"a", {QStringLiteral("a")}},
        {"a\n", {QStringLiteral("a")}},
        {"a\n\nb", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"a\nb\n\n", {QStringLiteral("a"), QStringLiteral("b"), QString()}},
    };
    auto* memo = child<QPlainTextEdit>("memoUnknown");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Writes to the text box directly, past the window's own calls, as an edit by the user
        // would. The window's reads have to reflect that too.
        memo->setPlainText(QString::fromLatin1(row.text));
        EXPECT_EQ(window.lineCount(Ctl::memoUnknown), row.lines.size());
        EXPECT_EQ(window.copyLines(Ctl::memoUnknown), row.lines);
    }
    window.clearLines(Ctl::memoUnknown);
    window.addLine(Ctl::memoUnknown, QStringLiteral("x@y.z,200"));
    window.addLine(Ctl::memoUnknown, QStringLiteral("u@v.w,200"));
    // Reads straight after adding, with no event loop in between: lines still waiting for a paint
    // must already count.
    EXPECT_EQ(window.lineCount(Ctl::memoUnknown), 2);
    EXPECT_EQ(window.line(Ctl::memoUnknown, 1), QStringLiteral("u@v.w,200"));
    window.appendLines(Ctl::memoUnknown, {QStringLiteral("p"), QStringLiteral("q")});
    EXPECT_EQ(window.copyLines(Ctl::memoUnknown), (QStringList{QStringLiteral("x@y.z,200"), QStringLiteral("u@v.w,200"),
                                                               QStringLiteral("p"), QStringLiteral("q")}));
    // The unknown page is read back for the next pass: a line holding a line-break character
    // (U+2028) stays one line.
    window.clearLines(Ctl::memoUnknown);
    const QString oddLine = QStringLiteral("x\u2028y@example.com");
    window.addLine(Ctl::memoUnknown, oddLine);
    window.addLine(Ctl::memoUnknown, QStringLiteral("z@example.com"));
    EXPECT_EQ(window.copyLines(Ctl::memoUnknown), (QStringList{oddLine, QStringLiteral("z@example.com")}));
}

// The log gets one line per result for hours on end; every line must show, copy and read back
// as its own line, and the view must follow new lines only while the user is at the end.
TEST_F(QtWindowTest, StatusLogKeepsEveryAppendedLineAndFollowsTheEndOnlyWhenThere) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectPage(0);
    auto* memo = child<QPlainTextEdit>("memoStatus");
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        QString line = QStringLiteral("MSG: 0.1s {\"email\":\"user%1@example.com\"}.").arg(i);
        if (i == 9)
            line += QString(300, u'w'); // wraps in the box
        if (i == 17)
            line += QStringLiteral("\u00a0no-break space");
        expected << line;
        window.addLine(Ctl::memoStatus, line);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(window.copyLines(Ctl::memoStatus), expected);
    EXPECT_EQ(window.lineCount(Ctl::memoStatus), 40);
    EXPECT_EQ(window.line(Ctl::memoStatus, 17), expected[17]);
    QScrollBar* bar = memo->verticalScrollBar();
    // Makes sure there is something to scroll. With a maximum of 0 the next check would hold
    // without the view following anything.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    memo->selectAll();
    memo->copy();
    QStringList copiedLines = expected;
    copiedLines.replaceInStrings(QString(QChar::Nbsp), QStringLiteral(" ")); // as any copy of a text box does
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(u'\n'), copiedLines);

    // The user scrolled back to read: new lines do not pull the view away.
    bar->setValue(0);
    window.addLine(Ctl::memoStatus, QStringLiteral("MSG: later."));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(window.copyLines(Ctl::memoStatus).last(), QStringLiteral("MSG: later."));
}

// A log that grows by a line per frame keeps its last line in view and repaints its text, not its
// scroll bars or the page behind them, while the bars look the same (the handle at its smallest and
// at the end).
TEST_F(QtWindowTest, GrowingLogShowsItsLastLineAndRepaintsOnlyItsText) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectPage(0);
    auto* memo = child<QPlainTextEdit>("memoStatus");
    // Enough lines to bring the scroll bar's handle to its smallest size, so that further lines no
    // longer change how the bar looks.
    for (int i = 0; i < 300; ++i) {
        window.addLine(Ctl::memoStatus, QStringLiteral("MSG: line %1.").arg(i));
        QCoreApplication::processEvents();
    }

    struct PaintCounter : QObject {
        std::map<QObject*, int> paints;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            return false;
        }
    } counter;
    // The page control comes last, and the check with back() below relies on that.
    const std::vector<QWidget*> watched{memo->viewport(), memo->verticalScrollBar(), memo->horizontalScrollBar(), memo,
                                        child<QWidget>("PageControl1")};
    for (QWidget* widget : watched)
        widget->installEventFilter(&counter);
    // The first paints after the window was shown cover everything.
    for (int i = 0; i < 2; ++i) {
        // The count is taken before the line is added, so the wait ends with a paint that came
        // after it and not with an earlier one.
        const int painted = counter.paints[memo->viewport()];
        window.addLine(Ctl::memoStatus, QStringLiteral("MSG: settling line %1.").arg(i));
        ASSERT_TRUE(waitFor([&] { return counter.paints[memo->viewport()] > painted; }));
    }
    counter.paints.clear();
    for (int i = 0; i < 10; ++i) {
        const int painted = counter.paints[memo->viewport()];
        window.addLine(Ctl::memoStatus, QStringLiteral("MSG: later line %1.").arg(i));
        ASSERT_TRUE(waitFor([&] { return counter.paints[memo->viewport()] > painted; }));
        // The line just added is the last one in view.
        const QTextBlock shown = memo->cursorForPosition(QPoint(5, memo->viewport()->height() - 5)).block();
        // The point lies just inside the viewport's bottom edge, so the paragraph found there is
        // the last one visible.
        EXPECT_TRUE(shown.text().endsWith(QStringLiteral("later line %1.").arg(i))) << i;
    }
    // A widget that was never painted has no entry, and the map then supplies 0.
    EXPECT_EQ(counter.paints[memo->verticalScrollBar()], 0);
    EXPECT_EQ(counter.paints[memo->horizontalScrollBar()], 0);
    EXPECT_EQ(counter.paints[memo], 0);
    EXPECT_EQ(counter.paints[watched.back()], 0);
    // Only the paragraphs in view keep their shaped glyphs between paints.
    int keeping = 0;
    // Walks all 312 paragraphs (300, 2 and 10) and adds one for each that keeps its glyphs. Only
    // the few in view may do so, or a log growing for hours would hold glyphs for its whole
    // length.
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
        keeping += block.layout()->cacheEnabled();
    EXPECT_GE(keeping, 1);
    EXPECT_LE(keeping, 3);
}

// The log lays plain Latin lines out without the text shaper; where the text does need shaping
// (here forced), new lines are shaped once, and their paint uses the glyphs shaped when the lines
// went into the text.
TEST_F(QtWindowTest, NewLogLinesAreShapedForTheirLayoutAndNotAgainForTheirPaint) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectPage(0);
    auto* memo = child<QtPackedMemo>("memoStatus");
    // Delivers the log's paints itself, to count the shaping done inside them.
    struct PaintShapings : QObject {
        int paints = 0;
        int shaped = 0;
        bool delivering = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The paint sent again below passes through this filter a second time. The flag lets
            // it through to the viewport then; without it the filter would call itself without
            // end.
            if (delivering || event->type() != QEvent::Paint)
                return false;
            const int before = shapings;
            delivering = true;
            QCoreApplication::sendEvent(watched, event);
            delivering = false;
            shaped += shapings - before;
            ++paints;
            // The paint has already been delivered above, so the original event is stopped here
            // and the viewport paints once.
            return true;
        }
    } counter;
    memo->viewport()->installEventFilter(&counter);
    // Twelve lines stand for what one frame brings. Frame and index make each text different, so
    // no line repeats an earlier one.
    const auto addFrame = [&](int frame) {
        for (int i = 0; i < 12; ++i)
            window.addLine(Ctl::memoStatus,
                           QStringLiteral("MSG: s {\"Email\":\"user%1.%2@example.com\"}.").arg(frame).arg(i));
    };

    addFrame(0);
    int before = shapings;
    // Puts the waiting lines into the text right now, which separates the shaping done for the
    // layout from any done later in the paint.
    memo->flushLines();
    EXPECT_EQ(shapings, before);
    ASSERT_TRUE(waitFor([&] { return counter.paints > 0; }));
    EXPECT_EQ(counter.shaped, 0);

    QFont shaped = memo->font();
    // Replaces the font's strategy with the default one, which lets Qt call the shaper even for
    // plain Latin text.
    shaped.setStyleStrategy(QFont::PreferDefault);
    memo->setFont(shaped);
    for (int frame = 1; frame < 6; ++frame) {
        addFrame(frame);
        before = shapings;
        memo->flushLines();
        // Without this the check after the paint would prove nothing, since a font that is never
        // shaped also gives 0 there.
        ASSERT_GT(shapings, before) << "the new lines are shaped as they go in";
        // Reset after the lines went in, so that only paints from here on are counted.
        counter.shaped = 0;
        const int painted = counter.paints;
        ASSERT_TRUE(waitFor([&] { return counter.paints > painted; }));
        EXPECT_EQ(counter.shaped, 0) << "frame " << frame;
    }
}

// Lines the program adds are painted at most ten times a second, however fast they come; a key
// the user types is painted without waiting for the next of those.
TEST_F(QtWindowTest, ProgramChangesArePacedAndTypingIsNot) {
    showActive();
    window.selectPage(0);
    QWidget* viewport = child<QPlainTextEdit>("memoStatus")->viewport();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    viewport->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    // Adds a line about every two milliseconds for a second, far more often than paints are
    // allowed. The short wait runs the event loop, without which nothing would be painted at all.
    for (int i = 0; clock.elapsed() < 1000; ++i) {
        window.addLine(Ctl::memoStatus, QStringLiteral("MSG: line %1.").arg(i));
        QTest::qWait(2);
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(counter.paints, 3);
    // One paint per 100 ms and two to spare: 1000 ms allow 12. The lower limit before it rules out
    // a window that simply stopped painting.
    EXPECT_LE(counter.paints, elapsed / 100 + 2);

    // Right after a paint of the program's changes the next one waits 100 ms; a key's waits at
    // most a display frame. (The best of a few tries: a busy machine may delay any one paint.)
    window.selectPage(4);
    auto* key = child<QLineEdit>("edAPIKey");
    key->setFocus();
    auto* label = child<QLabel>("NumEmailsLabel");
    struct Paints : QObject {
        QElapsedTimer clock;
        std::map<QObject*, qint64> last;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                last[watched] = clock.elapsed();
            return false;
        }
    } paints;
    paints.clock.start();
    key->installEventFilter(&paints);
    label->installEventFilter(&paints);
    qint64 quickest = 1000;
    // Stops at the first try under 60 ms, after five at the latest. The start value of 1000 is
    // above the limit, so at least one try is made.
    for (int attempt = 1; attempt <= 5 && quickest >= 60; ++attempt) {
        const qint64 labelBefore = paints.last[label];
        // The number differs from the text shown before, so the label has to be painted again and
        // gives a fresh starting point.
        window.setText(Ctl::NumEmailsLabel, QString::number(attempt));
        ASSERT_TRUE(waitFor([&] { return paints.last[label] > labelBefore; }));
        const qint64 contentPaint = paints.last[label];
        // A second change right after that paint has to wait its turn. The key is pressed while it
        // is held back, so its paint must overtake a paced one.
        window.setText(Ctl::NumEmailsLabel, QStringLiteral("held back"));
        const qint64 keyBefore = paints.last[key];
        QTest::keyClick(key, Qt::Key_A);
        ASSERT_TRUE(waitFor([&] { return paints.last[key] > keyBefore; }));
        // Measured from the label's paint. A key painted 16 ms after it passes; one held to the
        // pace of the program's changes would come about 100 ms after it and miss the limit of 60.
        quickest = std::min(quickest, paints.last[key] - contentPaint);
    }
    EXPECT_TRUE(window.text(Ctl::edAPIKey).startsWith(QStringLiteral("a")));
    EXPECT_LT(quickest, 60);
}

// A run goes on while the user looks at another page; back on Status the log still follows the
// end, unless the user had scrolled away from it.
TEST_F(QtWindowTest, StatusLogFollowsTheEndAcrossPageChangesUnlessScrolledAway) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectPage(0);
    QScrollBar* bar = child<QPlainTextEdit>("memoStatus")->verticalScrollBar();
    int line = 0;
    // The line number lives outside the lambda, so numbering goes on from call to call and no two
    // lines are alike.
    const auto addLines = [&](int count) {
        for (int i = 0; i < count; ++i) {
            window.addLine(Ctl::memoStatus, QStringLiteral("MSG: line %1.").arg(line++));
            QCoreApplication::processEvents();
        }
    };
    addLines(40);
    ASSERT_EQ(bar->value(), bar->maximum());

    // Each round adds 30 lines while Status is out of view, then 3 more once it is back. The
    // second check shows that the log is still following and was not just moved to the end once on
    // its return.
    for (int page : {1, 3, 4}) {
        SCOPED_TRACE(page);
        window.selectPage(page);
        addLines(30);
        window.selectPage(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum());
        addLines(3);
        EXPECT_EQ(bar->value(), bar->maximum());
    }

    bar->setValue(bar->maximum() - 10); // the user scrolls up to read
    // New lines go in below the part being read, so the bar's value must stay the same while its
    // maximum grows by what the 33 lines take.
    const int reading = bar->value();
    window.selectPage(2);
    addLines(30);
    window.selectPage(0);
    addLines(3);
    EXPECT_EQ(bar->value(), reading);

    bar->setValue(bar->maximum()); // and back to the end: the log follows again
    addLines(3);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(QtWindowTest, AddressListHoldsAMillionLines) {
    QStringList lines;
    lines.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        lines << QStringLiteral("user%1@example.com").arg(i);
    window.setLines(Ctl::memoAddrList, lines);
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 1000000);
    EXPECT_EQ(window.line(Ctl::memoAddrList, 0), QStringLiteral("user0@example.com"));
    EXPECT_EQ(window.line(Ctl::memoAddrList, 999999), QStringLiteral("user999999@example.com"));

    // Taken before the list grows and is cleared. The checks on it further down show that neither
    // reaches a copy handed out earlier.
    const QStringList copy = window.copyLines(Ctl::memoAddrList);
    window.appendLines(Ctl::memoAddrList, {QStringLiteral("tail1"), QStringLiteral("tail2")});
    window.addLine(Ctl::memoAddrList, QStringLiteral("tail3"));
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 1000003);
    // Indexes start at 0, so tail1 is at 1000000 and tail2 at 1000001; with tail3 the count is
    // 1000003.
    EXPECT_EQ(window.line(Ctl::memoAddrList, 1000001), QStringLiteral("tail2"));
    EXPECT_EQ(copy.size(), 1000000);

    auto* list = child<QtAddressList>("memoAddrList");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Leaves room for the few rows in view: a maximum of 1000003 less a dozen rows is 999991,
    // still above the limit.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 999990);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_FALSE(list->viewport()->grab().isNull());

    // Both ends are included and counted from 0, so three lines are copied, user2 to user4.
    list->selectLines(2, 4);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("user2@example.com\nuser3@example.com\nuser4@example.com"));

    window.clearLines(Ctl::memoAddrList);
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 0);
    EXPECT_EQ(copy.size(), 1000000);
    EXPECT_EQ(copy.last(), QStringLiteral("user999999@example.com"));
}

// ---- Drop hint and drops ----

int pixelsOf(QRgb colour, const QImage& image, QRect* bounds = nullptr) {
    int count = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) {
                ++count;
                // Uniting with an empty rectangle gives the other one, so the box starts with the
                // first match and grows to enclose all. Without a match it stays empty.
                box |= QRect(x, y, 1, 1);
            }
    if (bounds)
        *bounds = box;
    return count;
}

// The hint is drawn in the list's own text colour on its own background, as a high-contrast
// palette gives them, and goes once a list is loaded.
TEST_F(QtWindowTest, DropHintIsPaintedCentredInTheListsColoursUntilAListIsLoaded) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* list = child<QtAddressList>("memoAddrList");
    // Yellow on black appears only if the hint takes its colours from the palette. Colours fixed
    // in the code, such as white or light grey, would show up in the counts below.
    QPalette contrast = list->palette();
    contrast.setColor(QPalette::Base, Qt::black);
    contrast.setColor(QPalette::Text, Qt::yellow);
    list->setPalette(contrast);
    QRect bounds;
    const QImage hinted = list->viewport()->grab().toImage();
    // This call also fills in the bounds that the two centring checks read, so it has to come
    // before them.
    EXPECT_GT(pixelsOf(qRgb(255, 255, 0), hinted, &bounds), 200);
    EXPECT_NEAR(bounds.center().x(), list->width() / 2, 20);
    EXPECT_NEAR(bounds.center().y(), list->height() / 2, 12);
    for (QRgb fixed : {qRgb(255, 255, 255), qRgb(192, 192, 192)})
        EXPECT_EQ(pixelsOf(fixed, hinted), 0) << std::hex << fixed;

    // The flag is set on the form directly and the list is left empty, so the hint depends on the
    // flag and not on the number of lines. The next grab paints anew and asks it again.
    form->FTextIsInTheMemo = true;
    EXPECT_EQ(pixelsOf(qRgb(255, 255, 0), list->viewport()->grab().toImage()), 0);
}

TEST_F(QtWindowTest, DroppedFilesReachTheFormOnlyAfterDropsWereAccepted) {
    const QString file = writeFile(QStringLiteral("list.txt"), "a@b.c\r\nd@e.f\r\ng@h.i\r\n");
    // Before the window accepts drops, the same gesture must be refused and leave both the list
    // and the form's flag as they were.
    EXPECT_FALSE(dropOnAddressList({file}));
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 0);
    EXPECT_FALSE(form->FTextIsInTheMemo);

    window.acceptFileDrops();
    EXPECT_TRUE(dropOnAddressList({file}));
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 3);
    EXPECT_TRUE(form->FTextIsInTheMemo);
    EXPECT_EQ(window.text(Ctl::NumEmailsLabel), QStringLiteral("3"));

    SeenBox box;
    answerNextBox(box);
    // Two files at once are turned down with a message, and the three lines from the drop before
    // must remain.
    dropOnAddressList({file, file});
    EXPECT_EQ(box.text, QStringLiteral("You can drop only one image file at a time!"));
    EXPECT_EQ(window.lineCount(Ctl::memoAddrList), 3);
}

// ---- Other operations ----

TEST_F(QtWindowTest, PicturesOpenTheirPagesThroughTheReplaceableOpener) {
    QList<QUrl> opened;
    // Replaces the opener so that the test records the addresses and no browser starts.
    window.urlOpener = [&](const QUrl& url) { opened << url; };
    for (const char* picture : {"Image1", "Image2", "Image3"})
        QTest::mouseClick(child(picture), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 3);
    for (const QUrl& url : opened)
        EXPECT_TRUE(url.isValid() && !url.host().isEmpty()) << url.toString().toStdString();
    // Only the pictures react to a click. The caption beside one must open nothing, so the count
    // stays at 3.
    QTest::mouseClick(child("Label13"), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 3);
}

// Docks match a running window to its menu entry by the window's class on X11 (Qt takes it from
// the application name) and by the desktop file name on Wayland.
TEST_F(QtWindowTest, WindowClassMatchesTheMenuEntry) {
    // The names belong to the whole application. They are read and put back before the first
    // check, because an ASSERT that fails would leave the test early and pass the changed names on
    // to later ones.
    const QString oldName = QCoreApplication::applicationName();
    const QString oldDesktopName = QGuiApplication::desktopFileName();
    SetApplicationIdentity();
    const QString name = QCoreApplication::applicationName();
    const QString desktopName = QGuiApplication::desktopFileName();
    QCoreApplication::setApplicationName(oldName);
    QGuiApplication::setDesktopFileName(oldDesktopName);

    const QString entryPath = QStringLiteral(RAVELMONT_DESKTOP_FILE);
    // A desktop entry is written in groups of key and value pairs, which the INI reader
    // understands.
    QSettings entry(entryPath, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    ASSERT_EQ(entry.status(), QSettings::NoError);
    EXPECT_EQ(entry.value(QStringLiteral("StartupWMClass")).toString(), name);
    EXPECT_EQ(name, QStringLiteral("Tessaline")); // also the executable's name, the class's other half
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(), name);
    // Only the last suffix is removed, so a name with dots in it stays whole: a.b.desktop gives
    // a.b.
    EXPECT_EQ(QFileInfo(entryPath).completeBaseName(), desktopName);
}

TEST_F(QtWindowTest, CloseIsRefusedWhileAPassRuns) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lines without an address ask nothing, yet each takes its slot: a pass of a few seconds.
    window.setLines(Ctl::memoAddrList, QStringList(500, QStringLiteral("no address")));
    window.setSpinValue(Ctl::SpinEdit1, 1);
    form->Dispatch([this] { form->btnStartClick(); });
    ASSERT_TRUE(form->run().Snapshot().working());
    SeenBox box;
    answerNextBox(box);
    EXPECT_FALSE(window.close());
    EXPECT_EQ(box.text, QStringLiteral("Stop process before close program"));
    EXPECT_TRUE(window.QWidget::isVisible());
    SeenBox closing;
    answerNextBox(closing);
    form->Dispatch([this] { form->btnStopClick(); });
    // The closing box comes from the event loop; the window closes once it is closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->runUnderWay(); }));
    EXPECT_TRUE(closing.text.startsWith(QStringLiteral("Verification completed!")));
    EXPECT_TRUE(window.close());
}

TEST_F(QtWindowTest, ProgressPastItsMaximumShowsAFullBar) {
    auto* bar = child<QtProgressBar>("ProgressBar1");
    EXPECT_EQ(bar->maximum(), 100);
    // The bar shows at most its maximum, but the window remembers the position it was given. With
    // 62 set, a maximum of 40 shows 40, and raising the maximum to 100 again brings back 62
    // without setting it anew.
    window.setProgressPosition(125);
    EXPECT_EQ(bar->position(), 100);
    window.setProgressPosition(62);
    EXPECT_EQ(window.progressPosition(), 62);
    window.setProgressMax(40);
    EXPECT_EQ(bar->position(), 40);
    window.setProgressMax(100);
    EXPECT_EQ(bar->position(), 62);
}

TEST_F(QtWindowTest, WaitCursorDoesNotStack) {
    window.setWaitCursor(true);
    // Qt keeps override cursors on a stack, so two pushes would need two pops. The single reset
    // below has to restore the normal cursor, which requires the second call to push nothing.
    window.setWaitCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window.setWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtWindowTest, TextsVisibilityAndEnablingReachTheControls) {
    // The same call sets a button's caption and, below, the content of an edit field, so both
    // kinds of control are tried.
    window.setText(Ctl::btnCheckQuota, QStringLiteral("Quota: 42"));
    EXPECT_EQ(child<QPushButton>("btnCheckQuota")->text(), QStringLiteral("Quota: 42"));
    window.setText(Ctl::edAPIUrl, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(window.text(Ctl::edAPIUrl), QStringLiteral("http://127.0.0.1:1"));
    window.setVisible(Ctl::Label12, true);
    EXPECT_TRUE(window.isVisible(Ctl::Label12));
    window.setEnabled(Ctl::btnStart, false);
    EXPECT_FALSE(child("btnStart")->isEnabled());
    // Timer1 is switched through the same calls as the controls, and reading it back must give
    // each state that was set.
    window.setEnabled(Ctl::Timer1, true);
    EXPECT_TRUE(window.isEnabled(Ctl::Timer1));
    window.setEnabled(Ctl::Timer1, false);
    EXPECT_FALSE(window.isEnabled(Ctl::Timer1));
}

} // namespace

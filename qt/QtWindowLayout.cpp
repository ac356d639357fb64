#include "QtWindowLayout.h"

#include "Parameters.h"
#include "QtAccessibleFactory.h"
#include "QtAddressList.h"
#include "QtFindBox.h"
#include "QtKeyEdit.h"
#include "QtPackedMemo.h"
#include "QtPageControl.h"
#include "QtPicture.h"
#include "QtPieChart.h"
#include "QtProgressBar.h"
#include "QtSpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

// The icons are compiled into this static library; nothing else would pull them into the program.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// The client area of the design. A style that draws controls larger (the high-contrast styles)
// makes the rows taller and the client area with them.
const QSize kClientSize(747, 655);
// The smallest the window may be made on a small screen: still a few controls at a time.
const QSize kSmallestWindow(240, 180);
// The fewest pixels the address list keeps on a low screen: three lines.
constexpr int kLowestAddressList = 48;
// Room kept around a control scrolled into view.
constexpr int kFocusMargin = 4;

// Runs its action on each resize of the objects it watches; the resize goes on.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

template <typename W, typename... Args> W* make(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// Captions were measured in Tahoma; a wider fallback font grows the label instead of cutting it.
QLabel* makeLabel(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    auto* label = make<QLabel>(parent, name, geometry, caption);
    label->resize(std::max(geometry.width(), label->sizeHint().width()), geometry.height());
    return label;
}

// A control at its design size grows where its style needs more room (the high-contrast styles
// draw taller boxes and buttons, spin boxes with side-by-side arrows).
void growToItsRoom(QWidget* widget) {
    widget->resize(widget->size().expandedTo(widget->minimumSizeHint()));
}

// Grows the control and moves it to the top given; gives the top of the next one, a gap lower.
int stackAt(QWidget* widget, int top, int gap) {
    growToItsRoom(widget);
    widget->move(widget->x(), top);
    return top + widget->height() + gap;
}

// The design puts a label 3 pixels below the top of its box; beside a taller box it stays centred.
void placeBeside(QLabel* label, const QWidget* box, int designBoxHeight) {
    label->move(label->x(), box->y() + 3 + (box->height() - designBoxHeight) / 2);
}

QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    auto* button = make<QPushButton>(parent, name, geometry, caption);
    // Enter presses the button that has the focus, as Space does (outside dialogs Qt leaves it out).
    button->setAutoDefault(true);
    return button;
}

// The status log packs its lines eight to a paragraph: more save little memory, and each append
// lays its whole paragraph out. The result pages are read back and keep a paragraph per line.
QtPackedMemo* makeMemo(QWidget* parent, const char* name, const QString& accessibleName, bool isLog) {
    auto* memo = new QtPackedMemo(isLog ? 8 : 1, parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setAccessibleName(accessibleName);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves the focus on, as in any multi-line box that is not told to take it.
    memo->setTabChangesFocus(true);
    // The logs grow for the life of the window; an undo history would double their memory.
    memo->setUndoRedoEnabled(false);
    const Qt::ScrollBarPolicy policy = isLog ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    memo->setVerticalScrollBarPolicy(policy);
    memo->setHorizontalScrollBarPolicy(policy);
    // Text that needs no shaping (the program's lines are plain Latin) is laid out without the
    // shaper, most of the cost of a new line; kerning and ligatures are the only loss.
    QFont font = memo->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    memo->setFont(font);
    return memo;
}

QWidget* makePage(QTabWidget* pages, const char* name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, caption);
    return page;
}

// The memo fills its page, with its find box over it.
void fill(QWidget* page, QtPackedMemo* memo) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo);
    new QtFindBox(memo);
}

} // namespace

QtWindowLayout::QtWindowLayout(QWidget* window) {
    initResources();
    // Before any control exists: assistive technology may ask for one as soon as it is made.
    InstallAccessibleInterfaces();
    client_ = buildWindow(window);
    buildTopArea(client_);
    buildPages(client_);
    buildBottomPanel(client_);
    designClient_ = QSize(kClientSize.width(), client_->childrenRect().bottom() + 1);
    client_->resize(designClient_);
    place(window);
    // The client area follows the window beyond its smallest size (the scroll area resizes it).
    client_->installEventFilter(new ResizeWatcher(client_, [this] { fitTo(client_->size()); }));
}

void QtWindowLayout::place(QWidget* window) {
    const QRect available = window->screen()->availableGeometry();
    // The window manager's frame is not known before the window shows: a title bar and a border of
    // the style's measures are left for it.
    const QStyle* style = window->style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QSize room = available.size() - QSize(2 * border, style->pixelMetric(QStyle::PM_TitleBarHeight) + border);
    const int listRows =
        std::max(0, addressList->height() - std::max(kLowestAddressList, addressList->minimumSizeHint().height()));
    const QSize smallest = designClient_ - QSize(0, std::clamp(designClient_.height() - room.height(), 0, listRows));
    client_->setMinimumSize(smallest);
    fitTo(smallest);
    if (room.width() >= smallest.width() && room.height() >= smallest.height()) {
        window->setMinimumSize(smallest);
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, smallest, available));
        return;
    }
    // A screen smaller than the window (a high scale factor): the window fits it and scrolls its
    // client area; the user may make it smaller still.
    window->setMinimumSize(smallest.boundedTo(kSmallestWindow));
    window->resize(smallest.boundedTo(room));
    window->move(available.topLeft()); // places the frame
}

void QtWindowLayout::follow(QWidget* widget, Follow how) {
    stretches_.push_back({widget, widget->geometry(), how});
}

void QtWindowLayout::fitTo(QSize clientSize) {
    const int dw = std::max(0, clientSize.width() - designClient_.width());
    const int dh = clientSize.height() - designClient_.height();
    // Half of the room gained goes to the address list, half to the pages; room lost is the list's.
    const int topDh = dh < 0 ? dh : dh / 2;
    const int pagesDh = dh - topDh;
    for (const Stretch& s : stretches_) {
        QRect r = s.place;
        switch (s.follow) {
        case Follow::RightTop:
        case Follow::RightBelow: {
            // On a low screen the buttons beside the list give up their height with it.
            const int lost = std::min(0, topDh);
            const int startLost = lost * start_.height() / (start_.height() + stop_.height());
            r.translate(dw, s.follow == Follow::RightBelow ? startLost : 0);
            r.setHeight(r.height() + (s.follow == Follow::RightTop ? startLost : lost - startLost));
            break;
        }
        case Follow::Width:
            r.setWidth(r.width() + dw);
            break;
        case Follow::TopRoom:
            r.setSize(r.size() + QSize(dw, topDh));
            break;
        case Follow::PagesRoom:
            r.translate(0, topDh);
            r.setSize(r.size() + QSize(dw, pagesDh));
            break;
        case Follow::Bottom:
            r.translate(0, dh);
            r.setWidth(r.width() + dw);
            break;
        }
        s.widget->setGeometry(r);
    }
}

QWidget* QtWindowLayout::control(Ctl ctl) const {
    QWidget* widget = controls_[std::size_t(ctl)];
    Q_ASSERT(widget);
    return widget;
}

QWidget* QtWindowLayout::buildWindow(QWidget* window) {
    window->setObjectName(QStringLiteral("Form1"));
    window->setWindowTitle(QStringLiteral("Ravelmont  API Client for Windows v3.2"));
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/ravelmont.svg")));
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont windowFont;
    // Where Tahoma is missing, a condensed face keeps the captions inside their Tahoma-sized places.
    windowFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    windowFont.setPixelSize(11);
    window->setFont(windowFont);

    // The controls lie on a client area of the design size, in a scroll area that fills the window
    // and shows scroll bars only when the window is smaller than that.
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("ClientScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control, never to the area
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->resize(kClientSize);
    scroll->setWidget(client);
    scroll->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Wherever the focus goes (Tab, a key, a box closing), its whole control comes into view.
    // (ensureWidgetVisible() would show a text box's caret only.)
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll, client](QWidget*, QWidget* now) {
        if (!now || !client->isAncestorOf(now))
            return;
        const QRect area(now->mapTo(client, QPoint(0, 0)), now->size());
        scroll->ensureVisible(area.center().x(), area.center().y(), area.width() / 2 + kFocusMargin,
                              area.height() / 2 + kFocusMargin);
    });
    return client;
}

void QtWindowLayout::buildTopArea(QWidget* window) {
    // The keys leave the captions as they are; assistive technology reads them as the buttons' shortcuts.
    auto* start = makeButton(window, "btnStart", {565, 13, 174, 90}, QStringLiteral("Start"));
    start->setShortcut(QKeySequence(Qt::Key_F5));
    remember(Ctl::btnStart, start);
    auto* stop = makeButton(window, "btnStop", {565, 109, 174, 77}, QStringLiteral("Stop"));
    stop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    stop->setEnabled(false);
    remember(Ctl::btnStop, stop);

    auto* group = make<QGroupBox>(window, "grp2", {8, 8, 551, 178}, QStringLiteral("Recipients"));
    auto* panel = make<QWidget>(group, "Panel2", {2, 15, 547, 41});
    auto* import = makeButton(panel, "btnImport", {8, 7, 137, 28}, QStringLiteral("Import Email Addresses"));
    import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    remember(Ctl::btnImport, import);
    auto* clear = makeButton(panel, "btnClear", {151, 7, 137, 28}, QStringLiteral("Clear Email Addresses"));
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    remember(Ctl::btnClear, clear);
    // The window opens with the focus at its top left, where a list begins, and a window smaller
    // than its controls (a high scale factor) opens scrolled there.
    import->setFocus(Qt::OtherFocusReason);
    // Larger buttons make the panel taller and leave the list less of the group.
    growToItsRoom(import);
    growToItsRoom(clear);
    clear->move(import->geometry().right() + 7, clear->y());
    panel->resize(panel->width(), import->y() + std::max(import->height(), clear->height()) + 6);
    const int listTop = panel->geometry().bottom() + 1;
    addressList = make<QtAddressList>(group, "memoAddrList", {2, listTop, 547, group->height() - 2 - listTop});
    addressList->setAccessibleName(QStringLiteral("Recipients"));
    remember(Ctl::memoAddrList, addressList);
    follow(start, Follow::RightTop);
    follow(stop, Follow::RightBelow);
    start_ = start->geometry();
    stop_ = stop->geometry();
    follow(group, Follow::TopRoom);
    follow(panel, Follow::Width);
    follow(addressList, Follow::TopRoom);
}

void QtWindowLayout::buildPages(QWidget* window) {
    pages = make<QtPageControl>(window, "PageControl1", {0, 192, 747, 170});

    QWidget* status = makePage(pages, "TabSheet1", QStringLiteral("Status"));
    QtPackedMemo* memoStatus = makeMemo(status, "memoStatus", QStringLiteral("Status"), true);
    fill(status, memoStatus);
    remember(Ctl::memoStatus, memoStatus);

    QWidget* valid = makePage(pages, "TabSheet2", QStringLiteral("Valid"));
    QtPackedMemo* memoValid = makeMemo(valid, "memoValid", QStringLiteral("Valid"), false);
    fill(valid, memoValid);
    remember(Ctl::memoValid, memoValid);

    QWidget* invalid = makePage(pages, "TabSheet3", QStringLiteral("Invalid"));
    QtPackedMemo* memoInvalid = makeMemo(invalid, "memoInvalid", QStringLiteral("Invalid"), false);
    fill(invalid, memoInvalid);
    remember(Ctl::memoInvalid, memoInvalid);

    QWidget* unknown = makePage(pages, "TabSheet4", QStringLiteral("Unknown"));
    auto* toolBar = make<QToolBar>(unknown, "ToolBar1", {0, 0, 739, 29});
    // The run driver calls the handler from code; the button itself is never shown, nor its bar,
    // which would be an empty strip above the list.
    auto* reschedule =
        makeButton(toolBar, "btnReschedule", {0, 0, 193, 26}, QStringLiteral("Reschedule unknown addresses"));
    reschedule->hide();
    toolBar->hide();
    remember(Ctl::btnReschedule, reschedule);
    QtPackedMemo* memoUnknown = makeMemo(unknown, "memoUnknown", QStringLiteral("Unknown"), false);
    fill(unknown, memoUnknown);
    remember(Ctl::memoUnknown, memoUnknown);

    const int parametersHeight = buildParametersPage(makePage(pages, "TabSheet5", QStringLiteral("Parameters")));
    pages->setCurrentIndex(4);
    // The page control grows by what the Parameters page needs beyond the room the style's tabs and
    // frame leave it.
    pages->resize(pages->width(), pages->height() + std::max(0, parametersHeight - pages->pageHeight()));
    follow(pages, Follow::PagesRoom);
}

int QtWindowLayout::buildParametersPage(QWidget* page) {
    struct SpinRow {
        Ctl ctl;
        const char* name;
        const char* label;
        QString caption;
    };
    const SpinRow rows[] = {
        {Ctl::SpinEdit1, "SpinEdit1", "Label1", QStringLiteral("Unknown addresses retries :")},
        {Ctl::SpinEdit2, "SpinEdit2", "Label2", QStringLiteral("Max number of threads :")},
        {Ctl::SpinEdit3, "SpinEdit3", "Label3", QStringLiteral("Read timeout for each thread (in seconds):")},
        {Ctl::seRequestRetries, "seRequestRetries", "Label14", QStringLiteral("Read request retries :")},
    };
    const int labelWidths[] = {137, 119, 207, 106};
    // The rows lie 11 pixels apart, 33 from top to top with boxes of the design height; a style's
    // taller boxes lie closer, so that the page keeps within a low screen.
    QtSpinEdit* spins[4] = {};
    int top = 13;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SpinRow& row = rows[i];
        QLabel* label = makeLabel(page, row.label, {32, 0, labelWidths[i], 13}, row.caption);
        auto* box = make<QtSpinEdit>(page, row.name, {247, 0, 51, 22});
        growToItsRoom(box);
        top = stackAt(box, top, box->height() > 22 ? 4 : 11);
        placeBeside(label, box, 22);
        const SpinRange range = spinRange(row.ctl);
        box->setRange(range.minimum, range.maximum);
        if (row.ctl == Ctl::SpinEdit3)
            box->setReportedRange(0, MaxReadTimeoutSeconds);
        box->setValue(range.minimum);
        box->setAccessibleName(row.caption.chopped(row.caption.endsWith(QStringLiteral(" :")) ? 2 : 1));
        label->setBuddy(box);
        remember(row.ctl, box);
        spins[i] = box;
    }

    QLabel* urlLabel = makeLabel(page, "Label15", {382, 21, 40, 13}, QStringLiteral("API Url :"));
    auto* url = make<QLineEdit>(page, "edAPIUrl", {434, 18, 291, 21});
    url->setAccessibleName(QStringLiteral("API Url"));
    remember(Ctl::edAPIUrl, url);
    QLabel* keyLabel = makeLabel(page, "Label4", {382, 48, 45, 13}, QStringLiteral("API Key :"));
    auto* key = make<QtKeyEdit>(page, "edAPIKey", {434, 45, 121, 21});
    // Each character shows as "*" (styles differ: Fusion shows a dot).
    key->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    key->setAccessibleName(QStringLiteral("API Key"));
    remember(Ctl::edAPIKey, key);
    auto* quota = makeButton(page, "btnCheckQuota", {434, 72, 121, 25}, QStringLiteral("Check quota"));
    remember(Ctl::btnCheckQuota, quota);
    auto* save = makeButton(page, "btnActivateAPIKey", {434, 103, 121, 25}, QStringLiteral("Save API key"));
    remember(Ctl::btnActivateAPIKey, save);
    // The boxes and buttons lie 6 pixels apart; the labels stay beside their boxes.
    stackAt(save, stackAt(quota, stackAt(key, stackAt(url, url->y(), 6), 6), 6), 6);
    placeBeside(urlLabel, url, 21);
    placeBeside(keyLabel, key, 21);
    // Beside "Save API key", below the pictures' captions: the free room of the page.
    auto* once =
        make<QCheckBox>(page, "cbAskEachAddressOnce", {568, 112, 157, 21}, QStringLiteral("Ask each address once"));
    once->setAccessibleName(QStringLiteral("Ask each address once"));
    once->setAccessibleDescription(
        QStringLiteral("An address on several lines is asked once in each pass; every line gets its result"));
    remember(Ctl::cbAskEachAddressOnce, once);

    auto* keys = make<QtPicture>(page, "Image2", {576, 45, 32, 32}, QStringLiteral(":/icons/keys.svg"));
    keys->setAccessibleName(QStringLiteral("Get demo API Key"));
    QLabel* demo = make<QLabel>(page, "Label13", {568, 83, 49, 29}, QStringLiteral("Get demo API Key"));
    auto* cart = make<QtPicture>(page, "Image3", {635, 45, 32, 32}, QStringLiteral(":/icons/cart.svg"));
    cart->setAccessibleName(QStringLiteral("Buy API Key"));
    QLabel* buy = make<QLabel>(page, "Label9", {628, 83, 47, 29}, QStringLiteral("Buy API Key"));
    for (QLabel* label : {demo, buy}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
    }
    auto* help = make<QtPicture>(page, "Image1", {693, 45, 32, 32}, QStringLiteral(":/icons/help.svg"));
    help->setAccessibleName(QStringLiteral("Help"));
    QLabel* helpCaption = makeLabel(page, "Label11", {699, 83, 21, 13}, QStringLiteral("Help"));
    pictures = {help, keys, cart};
    help->setShortcut(QKeySequence(Qt::Key_F1), page->window());
    // The pictures stand level with the key box, their captions 6 pixels below them and the check
    // box below the captions, however tall the boxes on their left are.
    for (QWidget* picture : {keys, cart, help})
        picture->move(picture->x(), key->y());
    const int captionTop = key->y() + 32 + 6;
    for (QWidget* caption : {demo, buy, helpCaption})
        caption->move(caption->x(), captionTop);
    stackAt(once, captionTop + demo->height(), 0);

    const ResultFolderRow folderRow = buildResultFolderRow(page, page->childrenRect().bottom() + 1 + 8);

    // The pictures come after the page's own order, from left to right; the result folder's
    // buttons last, as they stand below everything else.
    QWidget* const order[] = {spins[0],         spins[1],      spins[2], key,  quota, save,
                              spins[3],         once,          url,      keys, cart,  help,
                              folderRow.choose, folderRow.open};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // Room below the lowest control, as the design has it.
    return page->childrenRect().bottom() + 1 + 8;
}

QtWindowLayout::ResultFolderRow QtWindowLayout::buildResultFolderRow(QWidget* page, int top) {
    QLabel* label = makeLabel(page, "LabelResultFolder", {32, 0, 80, 13}, QStringLiteral("Result folder :"));
    auto* shown = make<QLineEdit>(page, "edResultFolder", {122, top, 429, 21});
    shown->setReadOnly(true);
    shown->setAccessibleName(QStringLiteral("Result folder"));
    remember(Ctl::edResultFolder, shown);
    auto* choose = makeButton(page, "btnChooseResultFolder", {565, top, 76, 25}, QStringLiteral("Choose..."));
    choose->setAccessibleName(QStringLiteral("Choose the result folder"));
    remember(Ctl::btnChooseResultFolder, choose);
    auto* open = makeButton(page, "btnOpenResultFolder", {649, top, 76, 25}, QStringLiteral("Open"));
    open->setAccessibleName(QStringLiteral("Open the result folder"));
    remember(Ctl::btnOpenResultFolder, open);
    for (QWidget* widget : {static_cast<QWidget*>(shown), static_cast<QWidget*>(choose), static_cast<QWidget*>(open)})
        growToItsRoom(widget);
    placeBeside(label, choose, 25);
    shown->move(shown->x(), choose->y() + (choose->height() - shown->height()) / 2);
    label->setBuddy(shown);
    return {choose, open};
}

void QtWindowLayout::buildBottomPanel(QWidget* window) {
    auto* panel = make<QWidget>(window, "Panel1", {0, pages->geometry().bottom() + 1, 747, 293});
    QLabel* emails = makeLabel(panel, "Label6", {12, 8, 104, 13}, QStringLiteral("# of email addresses:"));
    remember(Ctl::NumEmailsLabel, makeLabel(panel, "NumEmailsLabel", {126, 8, 75, 13}, QStringLiteral("0")));
    QLabel* retries = makeLabel(panel, "Label8", {12, 38, 78, 13}, QStringLiteral("# of retries left:"));
    remember(Ctl::NumRetrLeftLabel,
             makeLabel(panel, "NumRetrLeftLabel", {126, 38, 86, 13}, QStringLiteral("NumRetrLeftLabel")));
    QLabel* elapsed = makeLabel(panel, "Label10", {12, 68, 64, 13}, QStringLiteral("elapsed time:"));
    remember(Ctl::ElapsedTimeLabel, makeLabel(panel, "ElapsedTimeLabel", {126, 68, 84, 13}, QStringLiteral("0:00:00")));
    // A reader names each count by its caption.
    emails->setBuddy(control(Ctl::NumEmailsLabel));
    retries->setBuddy(control(Ctl::NumRetrLeftLabel));
    elapsed->setBuddy(control(Ctl::ElapsedTimeLabel));

    QLabel* wait = make<QLabel>(panel, "Label12", {487, 16, 135, 69},
                                QStringLiteral("Please, wait until all threads will be finished"));
    QFont waitFont = window->font();
    waitFont.setPixelSize(19);
    wait->setFont(waitFont);
    wait->setWordWrap(true);
    wait->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    wait->hide();
    remember(Ctl::Label12, wait);

    // The bar stands above the progress line, and the chart above the bar.
    auto* line = make<QLabel>(panel, "ProgressLine", {8, 0, 731, 0});
    line->resize(line->width(), line->sizeHint().height());
    line->move(line->x(), panel->height() - 2 - line->height());
    remember(Ctl::ProgressLine, line);
    progress = make<QtProgressBar>(panel, "ProgressBar1", {0, line->y() - 3 - 17, 747, 17});
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setAccessibleName(QStringLiteral("Progress"));
    progress->setTextVisible(false);
    chart = make<QtPieChart>(panel, "Chart1", {280, 2, 201, progress->y() - 4 - 2});
    follow(panel, Follow::Bottom);
    follow(progress, Follow::Width);
    follow(line, Follow::Width);
}

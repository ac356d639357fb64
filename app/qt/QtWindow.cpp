#include "QtWindow.h"

#include "Main.h"
#include "QtAddressList.h"
#include "QtPackedMemo.h"
#include "QtPicture.h"
#include "QtPieChart.h"
#include "QtSpinEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

// The icons are compiled into this static library; nothing else would pull them into the program.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {
const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());
// Shortest time between two repaints of the window: about one frame of a 60 Hz display.
constexpr int kRepaintIntervalMs = 16;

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

QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    return make<QPushButton>(parent, name, geometry, caption);
}

// The status log packs its lines eight to a paragraph: more save little memory, and each append
// lays its whole paragraph out. The result pages are read back and keep a paragraph per line.
QtPackedMemo* makeMemo(QWidget* parent, const char* name, const QString& accessibleName, bool isLog) {
    auto* memo = new QtPackedMemo(isLog ? 8 : 1, parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setAccessibleName(accessibleName);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The logs grow for the life of the window; an undo history would double their memory.
    memo->setUndoRedoEnabled(false);
    const Qt::ScrollBarPolicy policy = isLog ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    memo->setVerticalScrollBarPolicy(policy);
    memo->setHorizontalScrollBarPolicy(policy);
    return memo;
}

QWidget* makePage(QTabWidget* pages, const char* name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, caption);
    return page;
}

void fill(QWidget* page, QWidget* content) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}
} // namespace

QtWindow::QtWindow(QWidget* parent) : QWidget(parent) {
    initResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ravelmont  API Client for Windows v3.2"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/ravelmont.svg")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont windowFont;
    // Where Tahoma is missing, a condensed face keeps the captions inside their Tahoma-sized places.
    windowFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setFixedSize(747, 655);

    buildTopArea();
    buildPages();
    buildBottomPanel();
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setInterval(1000);
    deferredRepaint_.setSingleShot(true);
    deferredRepaint_.setTimerType(Qt::PreciseTimer);
    connect(&deferredRepaint_, &QTimer::timeout, this, [this] {
        QEvent updateRequest(QEvent::UpdateRequest);
        event(&updateRequest);
    });
    urlOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connectHandlers();

    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
}

QtWindow::~QtWindow() {
    setWaitCursor(false);
}

void QtWindow::buildTopArea() {
    remember(Ctl::btnStart, makeButton(this, "btnStart", {565, 13, 174, 90}, QStringLiteral("Start")));
    auto* stop = makeButton(this, "btnStop", {565, 109, 174, 77}, QStringLiteral("Stop"));
    stop->setEnabled(false);
    remember(Ctl::btnStop, stop);

    auto* group = make<QGroupBox>(this, "grp2", {8, 8, 551, 178}, QStringLiteral("Recipients"));
    auto* panel = make<QWidget>(group, "Panel2", {2, 15, 547, 41});
    remember(Ctl::btnImport, makeButton(panel, "btnImport", {8, 7, 137, 28}, QStringLiteral("Import Email Addresses")));
    remember(Ctl::btnClear, makeButton(panel, "btnClear", {151, 7, 137, 28}, QStringLiteral("Clear Email Addresses")));
    addrList_ = make<QtAddressList>(group, "memoAddrList", {2, 56, 547, 120});
    addrList_->setAccessibleName(QStringLiteral("Recipients"));
    remember(Ctl::memoAddrList, addrList_);
}

void QtWindow::buildPages() {
    pages_ = make<QTabWidget>(this, "PageControl1", {0, 192, 747, 170});

    QWidget* status = makePage(pages_, "TabSheet1", QStringLiteral("Status"));
    QtPackedMemo* memoStatus = makeMemo(status, "memoStatus", QStringLiteral("Status"), true);
    fill(status, memoStatus);
    remember(Ctl::memoStatus, memoStatus);

    QWidget* valid = makePage(pages_, "TabSheet2", QStringLiteral("Valid"));
    QtPackedMemo* memoValid = makeMemo(valid, "memoValid", QStringLiteral("Valid"), false);
    fill(valid, memoValid);
    remember(Ctl::memoValid, memoValid);

    QWidget* invalid = makePage(pages_, "TabSheet3", QStringLiteral("Invalid"));
    QtPackedMemo* memoInvalid = makeMemo(invalid, "memoInvalid", QStringLiteral("Invalid"), false);
    fill(invalid, memoInvalid);
    remember(Ctl::memoInvalid, memoInvalid);

    QWidget* unknown = makePage(pages_, "TabSheet4", QStringLiteral("Unknown"));
    auto* toolBar = make<QToolBar>(unknown, "ToolBar1", {0, 0, 739, 29});
    // The run driver calls the handler from code; the button itself is never shown.
    auto* reschedule =
        makeButton(toolBar, "btnReschedule", {0, 0, 193, 26}, QStringLiteral("Reschedule unknown addresses"));
    reschedule->hide();
    remember(Ctl::btnReschedule, reschedule);
    QtPackedMemo* memoUnknown = makeMemo(unknown, "memoUnknown", QStringLiteral("Unknown"), false);
    memoUnknown->setGeometry(0, 32, 726, 110);
    remember(Ctl::memoUnknown, memoUnknown);

    buildParametersPage(makePage(pages_, "TabSheet5", QStringLiteral("Parameters")));
    pages_->setCurrentIndex(4);
}

void QtWindow::buildParametersPage(QWidget* page) {
    struct SpinRow {
        Ctl ctl;
        const char* name;
        const char* label;
        QString caption;
        int top;
    };
    const SpinRow rows[] = {
        {Ctl::SpinEdit1, "SpinEdit1", "Label1", QStringLiteral("Unknown addresses retries :"), 13},
        {Ctl::SpinEdit2, "SpinEdit2", "Label2", QStringLiteral("Max number of threads :"), 46},
        {Ctl::SpinEdit3, "SpinEdit3", "Label3", QStringLiteral("Read timeout for each thread (in seconds):"), 79},
        {Ctl::seRequestRetries, "seRequestRetries", "Label14", QStringLiteral("Read request retries :"), 112},
    };
    const int labelWidths[] = {137, 119, 207, 106};
    QtSpinEdit* spins[4] = {};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SpinRow& row = rows[i];
        QLabel* label = makeLabel(page, row.label, {32, row.top + 3, labelWidths[i], 13}, row.caption);
        auto* box = make<QtSpinEdit>(page, row.name, {247, row.top, 51, 22});
        const SpinRange range = spinRange(row.ctl);
        box->setRange(range.minimum, range.maximum);
        box->setValue(range.minimum);
        box->setAccessibleName(row.caption.chopped(row.caption.endsWith(QStringLiteral(" :")) ? 2 : 1));
        label->setBuddy(box);
        remember(row.ctl, box);
        spins[i] = box;
    }

    makeLabel(page, "Label15", {382, 21, 40, 13}, QStringLiteral("API Url :"));
    auto* url = make<QLineEdit>(page, "edAPIUrl", {434, 18, 291, 21});
    url->setAccessibleName(QStringLiteral("API Url"));
    remember(Ctl::edAPIUrl, url);
    makeLabel(page, "Label4", {382, 48, 45, 13}, QStringLiteral("API Key :"));
    auto* key = make<QLineEdit>(page, "edAPIKey", {434, 45, 121, 21});
    key->setEchoMode(QLineEdit::Password);
    key->setAccessibleName(QStringLiteral("API Key"));
    remember(Ctl::edAPIKey, key);
    auto* quota = makeButton(page, "btnCheckQuota", {434, 72, 121, 25}, QStringLiteral("Check quota"));
    remember(Ctl::btnCheckQuota, quota);
    auto* save = makeButton(page, "btnActivateAPIKey", {434, 103, 121, 25}, QStringLiteral("Save API key"));
    remember(Ctl::btnActivateAPIKey, save);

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
    makeLabel(page, "Label11", {699, 83, 21, 13}, QStringLiteral("Help"));

    QWidget* const order[] = {spins[0], spins[1], spins[2], key, quota, save, spins[3], url};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void QtWindow::buildBottomPanel() {
    auto* panel = make<QWidget>(this, "Panel1", {0, 362, 747, 293});
    makeLabel(panel, "Label6", {12, 8, 104, 13}, QStringLiteral("# of email addresses:"));
    remember(Ctl::NumEmailsLabel, makeLabel(panel, "NumEmailsLabel", {126, 8, 75, 13}, QStringLiteral("0")));
    makeLabel(panel, "Label8", {12, 38, 78, 13}, QStringLiteral("# of retries left:"));
    remember(Ctl::NumRetrLeftLabel,
             makeLabel(panel, "NumRetrLeftLabel", {126, 38, 86, 13}, QStringLiteral("NumRetrLeftLabel")));
    makeLabel(panel, "Label10", {12, 68, 64, 13}, QStringLiteral("elapsed time:"));
    remember(Ctl::ElapsedTimeLabel, makeLabel(panel, "ElapsedTimeLabel", {126, 68, 84, 13}, QStringLiteral("0:00:00")));

    QLabel* wait = make<QLabel>(panel, "Label12", {487, 16, 135, 69},
                                QStringLiteral("Please, wait until all threads will be finished"));
    QFont waitFont = font();
    waitFont.setPixelSize(19);
    wait->setFont(waitFont);
    wait->setWordWrap(true);
    wait->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    wait->hide();
    remember(Ctl::Label12, wait);

    chart_ = make<QtPieChart>(panel, "Chart1", {280, 2, 201, 260});
    progress_ = make<QProgressBar>(panel, "ProgressBar1", {0, 276, 747, 17});
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
}

void QtWindow::run(void (TForm1::*handler)()) {
    if (TForm1* f = form())
        f->Dispatch([f, handler] { (f->*handler)(); });
}

void QtWindow::connectHandlers() {
    const std::pair<Ctl, void (TForm1::*)()> clicks[] = {
        {Ctl::btnStart, &TForm1::btnStartClick},           {Ctl::btnStop, &TForm1::btnStopClick},
        {Ctl::btnImport, &TForm1::btnImportClick},         {Ctl::btnClear, &TForm1::btnClearClick},
        {Ctl::btnCheckQuota, &TForm1::btnCheckQuotaClick}, {Ctl::btnActivateAPIKey, &TForm1::btnActivateAPIKeyClick},
        {Ctl::btnReschedule, &TForm1::btnRescheduleClick},
    };
    for (const auto& [ctl, handler] : clicks)
        connect(static_cast<QPushButton*>(control(ctl)), &QPushButton::clicked, this, [this, h = handler] { run(h); });

    const std::pair<Ctl, void (TForm1::*)()> changes[] = {
        {Ctl::SpinEdit1, &TForm1::SpinEdit1Change},
        {Ctl::SpinEdit2, &TForm1::SpinEdit2Change},
        {Ctl::SpinEdit3, &TForm1::SpinEdit3Change},
        {Ctl::seRequestRetries, &TForm1::seRequestRetriesChange},
    };
    for (const auto& [ctl, handler] : changes)
        connect(spin(ctl), &QtSpinEdit::changed, this, [this, h = handler] { run(h); });

    const std::pair<const char*, void (TForm1::*)()> pictures[] = {
        {"Image1", &TForm1::Image1Click},
        {"Image2", &TForm1::Image2Click},
        {"Image3", &TForm1::Image3Click},
    };
    for (const auto& [name, handler] : pictures)
        connect(findChild<QtPicture*>(QString::fromLatin1(name)), &QtPicture::clicked, this,
                [this, h = handler] { run(h); });

    connect(&timer1_, &QTimer::timeout, this, [this] { run(&TForm1::Timer1Timer); });
    connect(addrList_, &QtAddressList::filesDropped, this, [this](const QStringList& paths) {
        if (TForm1* f = form())
            f->Dispatch([f, &paths] { f->WMDropFiles(paths); });
    });
    // The hint is painted with the list itself, so the list's own repaints never wipe it out.
    addrList_->setOverlay([this] {
        if (TForm1* f = form(); f && !f->FTextIsInTheMemo)
            f->FormPaint();
    });
}

QWidget* QtWindow::control(Ctl ctl) const {
    QWidget* widget = controls_[std::size_t(ctl)];
    Q_ASSERT(widget);
    return widget;
}

QtPackedMemo* QtWindow::memo(Ctl ctl) const {
    return static_cast<QtPackedMemo*>(control(ctl));
}

QtSpinEdit* QtWindow::spin(Ctl ctl) const {
    return static_cast<QtSpinEdit*>(control(ctl));
}

// ---- Multi-line text boxes ----

int QtWindow::lineCount(Ctl ctl) const {
    if (ctl == Ctl::memoAddrList)
        return addrList_->lineCount();
    return int(memo(ctl)->lines().size());
}

QString QtWindow::line(Ctl ctl, int index) const {
    if (ctl == Ctl::memoAddrList)
        return addrList_->line(index);
    return memo(ctl)->lines().value(index);
}

void QtWindow::addLine(Ctl ctl, const QString& text) {
    if (ctl == Ctl::memoAddrList)
        addrList_->appendLines({text});
    else
        memo(ctl)->appendLine(text);
}

void QtWindow::clearLines(Ctl ctl) {
    if (ctl == Ctl::memoAddrList)
        addrList_->clear();
    else
        memo(ctl)->clear();
}

void QtWindow::setLines(Ctl ctl, QStringList lines) {
    if (ctl == Ctl::memoAddrList)
        addrList_->setLines(std::move(lines));
    else
        memo(ctl)->setPlainText(lines.join(u'\n'));
}

void QtWindow::appendLines(Ctl ctl, const QStringList& lines) {
    if (ctl == Ctl::memoAddrList) {
        addrList_->appendLines(lines);
        return;
    }
    for (const QString& line : lines)
        memo(ctl)->appendLine(line);
}

QStringList QtWindow::copyLines(Ctl ctl) const {
    if (ctl == Ctl::memoAddrList)
        return addrList_->lines();
    return memo(ctl)->lines();
}

// ---- Texts, visibility, enabling ----

void QtWindow::setText(Ctl ctl, const QString& text) {
    QWidget* widget = control(ctl);
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
}

QString QtWindow::text(Ctl ctl) const {
    QWidget* widget = control(ctl);
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

void QtWindow::setVisible(Ctl ctl, bool visible) {
    control(ctl)->setVisible(visible);
}

bool QtWindow::isVisible(Ctl ctl) const {
    return !control(ctl)->isHidden();
}

void QtWindow::setEnabled(Ctl ctl, bool enabled) {
    if (ctl != Ctl::Timer1)
        control(ctl)->setEnabled(enabled);
    else if (enabled)
        timer1_.start();
    else
        timer1_.stop();
}

bool QtWindow::isEnabled(Ctl ctl) const {
    return ctl == Ctl::Timer1 ? timer1_.isActive() : control(ctl)->isEnabled();
}

int QtWindow::spinValue(Ctl ctl) const {
    return spin(ctl)->value();
}

void QtWindow::setSpinValue(Ctl ctl, int value) {
    spin(ctl)->setValue(value);
}

// ---- Pages, progress, chart ----

void QtWindow::selectPage(int index) {
    pages_->setCurrentIndex(index);
}

int QtWindow::currentPage() const {
    return pages_->currentIndex();
}

void QtWindow::setProgressMax(int maximum) {
    progress_->setRange(0, maximum);
    setProgressPosition(requestedProgress_);
}

void QtWindow::setProgressPosition(int position) {
    // QProgressBar ignores a value outside its range; a position past the end shows a full bar.
    requestedProgress_ = position;
    progress_->setValue(std::clamp(position, progress_->minimum(), progress_->maximum()));
}

int QtWindow::progressPosition() const {
    return progress_->value();
}

void QtWindow::showChart(double valid, double invalid, double unknown) {
    chart_->showCounts(valid, invalid, unknown);
}

// ---- Boxes, dialogs, cursor ----

void QtWindow::messageBox(bool error, const QString& text) {
    const QString title = form() ? form()->ProgramTitle() : QCoreApplication::applicationName();
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box.exec();
}

void QtWindow::showMessage(const QString& text) {
    messageBox(false, text);
}

void QtWindow::showError(const QString& text) {
    messageBox(true, text);
}

std::optional<QString> QtWindow::chooseFileToOpen() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QString());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void QtWindow::setWaitCursor(bool wait) {
    if (wait == waitCursorShown_)
        return;
    waitCursorShown_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- Address list: drops and the hint ----

void QtWindow::acceptFileDrops() {
    addrList_->acceptFileDrops();
}

void QtWindow::drawDropHint() {
    QPainter* painter = addrList_->activePainter();
    if (!painter) {
        // Outside the list's paint nothing can be drawn; the repaint draws the hint.
        addrList_->viewport()->update();
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(20);
    font.setBold(true);
    const QString hint = QStringLiteral("You can Drag and Drop files here");
    const QFontMetrics metrics(font, painter->device());
    const int w = metrics.horizontalAdvance(hint);
    const int h = metrics.height();
    const int x = (addrList_->width() - w) / 2;
    const int y = (addrList_->height() - h) / 2;
    painter->save();
    painter->setFont(font);
    painter->fillRect(QRect(x, y, w, h), Qt::white);
    painter->setPen(QColor(192, 192, 192));
    painter->drawText(x, y + metrics.ascent(), hint);
    painter->restore();
}

void QtWindow::openUrl(const QString& url) {
    if (urlOpener)
        urlOpener(QUrl(url));
}

void QtWindow::closeWindow() {
    close();
}

// ---- Event loop, hand-offs ----

void QtWindow::pump() {
    drainHandoffs();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtWindow::wakeMainThread() {
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

bool QtWindow::event(QEvent* event) {
    // Posted by a worker's hand-off; delivered by every event loop, a modal box's included.
    if (event->type() == kWakeEvent) {
        drainHandoffs();
        return true;
    }
    if (event->type() == QEvent::UpdateRequest)
        return paceRepaint(event);
    return QWidget::event(event);
}

bool QtWindow::paceRepaint(QEvent* updateRequest) {
    // During a run the loop is pumped several times per line, and each result changes the log,
    // the bar and the pie: painting at every pump would cost more than the run itself. Qt sends
    // no further request while one is unanswered, so a held-back one is answered by the timer.
    if (lastRepaint_.isValid() && lastRepaint_.elapsed() < kRepaintIntervalMs) {
        if (!deferredRepaint_.isActive())
            deferredRepaint_.start(int(kRepaintIntervalMs - lastRepaint_.elapsed()));
        return true;
    }
    deferredRepaint_.stop();
    lastRepaint_.start();
    return QWidget::event(updateRequest);
}

void QtWindow::closeEvent(QCloseEvent* event) {
    TForm1* f = form();
    bool mayClose = f == nullptr;
    if (f)
        f->Dispatch([f, &mayClose] { mayClose = f->FormCloseQuery(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

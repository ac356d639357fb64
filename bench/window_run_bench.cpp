// Figures of the real window and engine, printed, never judged (QT_QPA_PLATFORM=offscreen is set
// unless another platform is asked for):
//   window_run_bench pass http|https [--threads N] [--lines N] [--latency-ms N] [--delay-ms N] [--system-store]
//                         [--url URL]
//       one pass over N (2000) addresses through Start: lines/s against the 100/s of the per-line
//       pause, the client's CPU seconds (share of one core; main-thread CPU per recorded result),
//       and the longest gap between two event-loop turns.
//       --system-store: https verified through the system trust store (the test CA is added to a
//       private copy of the system bundle, bind-mounted in a mount namespace of this process; root).
//       --url: use a running service instead of starting one.
//       --delay-ms N: a distant service: the requests go through a delay link that holds each chunk
//       N ms each way (and a connection's first one round trip more); prints the connections opened.
//       --rate-limit N: the service answers 429 with Retry-After: 1 above N requests a second; the
//       bench then counts those answers and the addresses that ended without an answer.
//   window_run_bench outstanding [--threads N] [--latency-ms N]
//       resident memory with N (4096) workers outstanding while the service holds each answer,
//       and the time it takes to record all their results once every answer has arrived.
//   window_run_bench import [--lines N]       Import of an N-line (1,000,000) file into the list.
//   window_run_bench statuslog [--lines N]    N (1,000,000) status lines through AddStatus.
//   window_run_bench longline [--megabytes N] Import of a list of one line of N (100) MB, its first
//       paint, and a later repaint of the address list alone.
//   window_run_bench frames [--lines N]       N (300) frames of ten results each, each painted as in
//       a run: the main thread's CPU per frame, free of the rest of a run.
//   window_run_bench progressline [--lines N] the progress line's share of the main thread: the run's
//       state noted N (1,000,000) times, as each result does, and the line made and shown once a
//       second's worth (N / 100 times, at 100 results a second).
//   window_run_bench quota [--latency-ms N]  How long a screen reader's questions wait while "Check
//       quota" waits N (3000) ms for its answer.
// Run one kind per process: the peak memory is the process's high-water mark.
// To find what a figure is made of: BENCH_HIDDEN=1 leaves the window unshown (nothing is painted),
// BENCH_HIDE=Chart1,memoStatus,... hides the named controls, BENCH_PAINTS=1 counts the paint events
// of each widget in a pass.
#include "CertHelpers.h"
#include "ConnectionPool.h"
#include "DelayLink.h"
#include "Main.h"
#include "QtRepaintPacer.h"
#include "QtWindow.h"
#include "RequestClient.h"
#include "RunProgressLine.h"
#include "ServiceFixture.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toLong();
    return -1;
}

// Lowers the high-water mark to the present resident size.
void resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// who: RUSAGE_SELF (the whole client; the service is a child process) or RUSAGE_THREAD.
double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of the calling thread.
double threadCpuMs() {
    return cpuSeconds(RUSAGE_THREAD) * 1000;
}

// Timestamps every turn of the event loop (each processEvents call, the modal loops' included) and
// keeps the longest gap between two turns while it is on.
// How long an event posted from another thread waits before the main thread serves it: a
// thread posts one every 2 ms with the time it was posted, and the main thread notes the wait
// (after asking the question, when one is given: a screen reader's, answered on the main thread).
class PostedEventWaits {
public:
    explicit PostedEventWaits(std::function<void()> question = {}) : question_(std::move(question)) {}
    void start() {
        running_ = true;
        poster_ = std::thread([this] {
            while (running_) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    &receiver_,
                    [this, posted] {
                        if (question_)
                            question_();
                        waitsMs_.push_back(msSince(posted));
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stop() {
        running_ = false;
        if (poster_.joinable())
            poster_.join();
        QCoreApplication::processEvents(); // the last ones posted
    }
    // Median, 99th percentile and worst, in milliseconds.
    void print() {
        if (waitsMs_.empty())
            return;
        std::sort(waitsMs_.begin(), waitsMs_.end());
        const auto at = [&](double share) {
            return waitsMs_[std::min(waitsMs_.size() - 1, size_t(share * waitsMs_.size()))];
        };
        std::printf("  events posted from another thread: %zu, waited median %.2f ms, 99th percentile %.2f ms, "
                    "worst %.2f ms\n",
                    waitsMs_.size(), at(0.5), at(0.99), waitsMs_.back());
    }

private:
    std::function<void()> question_;
    QObject receiver_;
    std::thread poster_;
    std::atomic<bool> running_ = false;
    std::vector<double> waitsMs_;
};

class LoopTurns {
public:
    LoopTurns() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { turn(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { turn(); });
    }
    void start() {
        on_ = true;
        start_ = last_ = Clock::now();
        lastCpu_ = threadCpuMs();
    }
    void stop() {
        turn();
        on_ = false;
    }
    double worstGapMs() const { return worst_; }
    double worstGapEndMs() const { return worstEnd_; } // since start()
    // The main thread's CPU time within the worst gap: near the gap, the thread was working;
    // far below it, the thread slept or waited for a core.
    double worstGapCpuMs() const { return worstCpu_; }
    long turns() const { return turns_; }
    long gapsOver16Ms() const { return over16_; }

private:
    void turn() {
        if (!on_)
            return;
        const auto now = Clock::now();
        const double cpu = threadCpuMs();
        const double gap = msSince(last_, now);
        if (gap > worst_) {
            worst_ = gap;
            worstEnd_ = msSince(start_, now);
            worstCpu_ = cpu - lastCpu_;
        }
        over16_ += gap > 16.0;
        ++turns_;
        last_ = now;
        lastCpu_ = cpu;
    }
    bool on_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
    double worst_ = 0;
    double worstEnd_ = 0;
    double lastCpu_ = 0;
    double worstCpu_ = 0;
    long turns_ = 0;
    long over16_ = 0;
};

// Counts and times the window's repaints (the UpdateRequest events that paint the backing store).
// Installed on the application after the window's repaint pacer, this filter sees every request
// first; it hands each one on through the pacer and counts only those the pacer let through to a
// paint.
class PaintTimer : public QObject {
public:
    long paints = 0;
    double totalMs = 0;
    double worstMs = 0;
    bool on = false;
    const QtRepaintPacer* pacer = nullptr;
    const QObject* window = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!on || event->type() != QEvent::UpdateRequest || watched != window)
            return false;
        const long repaintsBefore = pacer->repaints();
        const auto start = Clock::now();
        on = false; // keep the nested delivery (and anything it pumps) out of the figure
        QCoreApplication::sendEvent(watched, event);
        on = true;
        const double ms = msSince(start);
        if (pacer->repaints() != repaintsBefore) {
            ++paints;
            totalMs += ms;
            worstMs = std::max(worstMs, ms);
        }
        return true;
    }
};

// With BENCH_PAINTS set: how many paint events each widget got during the pass, to see what the
// window's repaints are made of.
class WidgetPaints : public QObject {
public:
    bool on = false;
    std::map<QString, long> counts;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (on && event->type() == QEvent::Paint) {
            const QObject* named = watched;
            while (named && named->objectName().isEmpty())
                named = named->parent();
            ++counts[QString::fromLatin1(watched->metaObject()->className()) + u" in " +
                     (named ? named->objectName() : QStringLiteral("?"))];
        }
        return false;
    }
    void print() const {
        for (const auto& [widget, count] : counts)
            std::printf("  %6ld paint events: %s\n", count, qPrintable(widget));
    }
};

// Answers the modal boxes nobody is there to click: closes message boxes (remembering when the
// first one appeared and what it said) and picks a file in the open-file dialog.
class ModalAnswerer : public QObject {
public:
    QString fileToOpen;
    std::function<void()> onFirstMessage; // runs as the first message box appears
    std::function<void()> onFileChosen;   // runs just before the file dialog is accepted
    QString firstMessage;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            if (firstMessage.isEmpty()) {
                firstMessage = box->text();
                if (onFirstMessage)
                    onFirstMessage();
            }
            QTimer::singleShot(0, box, &QMessageBox::accept);
        } else if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
            QTimer::singleShot(0, dialog, [this, dialog] {
                dialog->selectFile(fileToOpen);
                if (onFileChosen)
                    onFileChosen();
                static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own checks run
            });
        }
        return false;
    }
};

// The program's window with its logic, running from a temporary program folder.
struct ProgramWindow {
    QTemporaryDir folder;
    QtWindow window;
    TForm1 form{window, folder.filePath(QStringLiteral("Tessaline"))};
    ModalAnswerer answerer;
    PaintTimer paints;
    WidgetPaints widgetPaints;

    ProgramWindow() {
        window.attach(&form);
        qApp->installEventFilter(&answerer);
        if (qEnvironmentVariableIsSet("BENCH_PAINTS"))
            qApp->installEventFilter(&widgetPaints);
        paints.pacer = window.findChild<QtRepaintPacer*>();
        paints.window = &window;
        qApp->installEventFilter(&paints);
        form.Dispatch([this] { form.FormCreate(); });
        if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
            window.show();
        for (const QString& name : qEnvironmentVariable("BENCH_HIDE").split(u',', Qt::SkipEmptyParts))
            if (auto* w = window.findChild<QWidget*>(name))
                w->hide();
        settle();
    }
    ~ProgramWindow() {
        qApp->removeEventFilter(&answerer);
        qApp->removeEventFilter(&widgetPaints);
        qApp->removeEventFilter(&paints);
        window.attach(nullptr);
    }
    // Lets the first paints and layouts happen before anything is measured.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

struct Options {
    QByteArray kind;
    bool tls = false;
    bool systemStore = false;
    int threads = 0;
    int lines = 0;
    int latencyMs = -1;
    int megabytes = 0;
    int rateLimit = 0;
    int delayMs = 0;
    QString url;
};

QString address(int i) {
    return QStringLiteral("user%1@example.com").arg(i);
}

// The test CA appended to a private copy of the system bundle, mounted over the bundle for this
// process only (the mount namespace was made private at start-up).
std::unique_ptr<QTemporaryDir> trustTestCaThroughSystemBundle(const QString& caFile) {
    const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
    auto dir = std::make_unique<QTemporaryDir>();
    const QString copy = dir->filePath(QStringLiteral("bundle.crt"));
    QFile in(QString::fromLatin1(bundle)), ca(caFile), out(copy);
    if (!in.open(QIODevice::ReadOnly) || !ca.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot copy the system bundle");
    out.write(in.readAll() + "\n" + ca.readAll());
    out.close();
    if (mount(copy.toLocal8Bit().constData(), bundle, nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot mount the bundle copy (root and a mount namespace are needed)");
    return dir;
}

// A pass against a service that limits its rate: how often it refused, whether every address still
// got its answer in the one pass, and the time against what the limit allows at best.
void printRateLimitFigures(const ServiceFixture& service, const TForm1& form, QtWindow& window, int lineCount,
                           int rateLimit, double seconds) {
    const QStringList log = service.logLines();
    const auto refused = std::count(log.cbegin(), log.cend(), QStringLiteral("refused: 429"));
    const RunSnapshot s = form.run().Snapshot();
    const QStringList status = window.copyLines(Ctl::memoStatus);
    const auto waits = std::count_if(status.cbegin(), status.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("MSG: The service asks to slow down"));
    });
    // A 429 that was recorded as the result of its address (ten in a row) shows in its result's line.
    const auto recorded429 = std::count_if(status.cbegin(), status.cend(), [](const QString& line) {
        return line.contains(QStringLiteral("429 Too Many Requests"));
    });
    const double best = double(lineCount) / rateLimit;
    std::printf("  rate limit %d/s: %ld answers 429 (%.1f %% of the addresses), %ld waits logged, %ld recorded as a "
                "result; %d valid + %d invalid + %d unknown of %d; %.2f s against %.2f s at the limit (%.2f times)\n",
                rateLimit, long(refused), 100.0 * double(refused) / lineCount, long(waits), long(recorded429), s.valid,
                s.invalid, s.unknown, lineCount, seconds, best, seconds / best);
}

void pass(const Options& options) {
    const int lineCount = options.lines > 0 ? options.lines : 2000;
    const int threads = options.threads > 0 ? options.threads : 10;
    const int latencyMs = options.latencyMs >= 0 ? options.latencyMs : 20;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<QTemporaryDir> bundle;
    QString extraCaFile;
    QStringList serviceArguments{QStringLiteral("--latency-ms"), QString::number(latencyMs)};
    if (options.rateLimit > 0)
        serviceArguments << QStringLiteral("--rate-limit") << QString::number(options.rateLimit);
    if (options.tls && options.url.isEmpty()) {
        certificates = std::make_unique<TestCertificates>();
        serviceArguments << certificates->goodServer();
        if (options.systemStore)
            bundle = trustTestCaThroughSystemBundle(certificates->caFile());
        else
            extraCaFile = certificates->caFile();
    }
    InitHttpClient();
    std::optional<ServiceFixture> service;
    if (options.url.isEmpty())
        service.emplace(serviceArguments);
    std::optional<DelayLink> link;
    if (service && options.delayMs > 0)
        link.emplace(service->port(), std::chrono::milliseconds(options.delayMs));
    QString baseUrl = options.url.isEmpty() ? service->baseUrl() : options.url;
    if (link)
        baseUrl = QStringLiteral("%1://%2:%3")
                      .arg(options.tls ? QStringLiteral("https") : QStringLiteral("http"),
                           options.tls ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"))
                      .arg(link->port());

    ProgramWindow program;
    TForm1& form = program.form;
    form.clientOptions.extraCaFile = extraCaFile;
    QtWindow& window = program.window;
    window.setSpinValue(Ctl::SpinEdit1, 1); // one pass, whatever the verdicts
    window.setSpinValue(Ctl::SpinEdit2, threads);
    window.setSpinValue(Ctl::seRequestRetries, 1);
    window.setText(Ctl::edAPIUrl, baseUrl);
    window.setText(Ctl::edAPIKey, QStringLiteral("benchkey"));
    QStringList lines;
    for (int i = 1; i <= lineCount; ++i)
        lines << address(i);
    window.setLines(Ctl::memoAddrList, lines);
    program.settle();

    LoopTurns turns;
    Clock::time_point end;
    double cpuEnd = 0;
    double mainCpuEnd = 0;
    program.answerer.onFirstMessage = [&] {
        end = Clock::now();
        cpuEnd = cpuSeconds();
        mainCpuEnd = cpuSeconds(RUSAGE_THREAD);
        turns.stop();
        program.paints.on = false;
        program.widgetPaints.on = false;
    };
    const double cpuStart = cpuSeconds();
    const double mainCpuStart = cpuSeconds(RUSAGE_THREAD);
    const auto start = Clock::now();
    turns.start();
    PostedEventWaits waits;
    waits.start();
    program.paints.on = true;
    program.widgetPaints.on = true;
    form.Dispatch([&form] { form.btnStartClick(); });
    while (form.run().Snapshot().running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waits.stop();

    const double seconds = msSince(start, end) / 1000;
    const double perSecond = lineCount / seconds;
    const int recorded = form.run().Snapshot().valid + form.run().Snapshot().invalid + form.run().Snapshot().unknown;
    const double clientCpu = cpuEnd - cpuStart;
    const double mainCpu = mainCpuEnd - mainCpuStart;
    std::printf("pass %s%s, %d lines, %d threads, latency %d ms: %.2f s, %.1f lines/s, pace ratio %.3f, "
                "client CPU %.2f s (main thread %.2f s), worst freeze %.1f ms (%.1f ms of it main-thread CPU, ending "
                "at %.0f ms; %ld turns, %ld gaps > 16 ms), %ld paints, %.0f ms in all, "
                "slowest %.1f ms; recorded %d, box \"%s\"\n"
                "  share of one core %.1f %% (main thread %.1f %%), main-thread CPU per result %.3f ms, "
                "client CPU per address %.3f ms\n",
                options.tls ? "https" : "http", options.systemStore ? " (system store)" : "", lineCount, threads,
                latencyMs, seconds, perSecond, perSecond / 100.0, clientCpu, mainCpu, turns.worstGapMs(),
                turns.worstGapCpuMs(), turns.worstGapEndMs(), turns.turns(), turns.gapsOver16Ms(),
                program.paints.paints, program.paints.totalMs, program.paints.worstMs, recorded,
                qPrintable(program.answerer.firstMessage), 100 * clientCpu / seconds, 100 * mainCpu / seconds,
                recorded > 0 ? 1000 * mainCpu / recorded : 0.0, 1000 * clientCpu / lineCount);
    if (options.tls)
        std::printf("  TLS handshakes that resumed a cached session: %ld\n", ResumedTlsHandshakes());
    if (link)
        std::printf("  through a link of %d ms each way: %d connections opened\n", options.delayMs,
                    link->connectionsAccepted());
    waits.print();
    program.widgetPaints.print();
    if (options.rateLimit > 0 && service)
        printRateLimitFigures(*service, form, window, lineCount, options.rateLimit, seconds);
}

// A screen reader's questions while "Check quota" waits for a slow answer: each asks the quota
// button's name, from another thread's post, as a reader's request reaches the window.
void quota(const Options& options) {
    const int latencyMs = options.latencyMs >= 0 ? options.latencyMs : 3000;
    InitHttpClient();
    ServiceFixture service({QStringLiteral("--keys"), QStringLiteral("BENCHKEY:1234"), QStringLiteral("--latency-ms"),
                            QString::number(latencyMs)});
    ProgramWindow program;
    TForm1& form = program.form;
    QtWindow& window = program.window;
    window.setText(Ctl::edAPIKey, QStringLiteral("BENCHKEY"));
    window.setText(Ctl::edAPIUrl, service.baseUrl());
    form.Dispatch([&form] { form.btnActivateAPIKeyClick(); });
    program.settle();
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(window.findChild<QWidget*>(QStringLiteral("btnCheckQuota")));
    QString heard;
    PostedEventWaits waits([button, &heard] { heard = button->text(QAccessible::Name); });
    waits.start();
    const auto start = Clock::now();
    form.Dispatch([&form] { form.btnCheckQuotaClick(); });
    while (window.text(Ctl::btnCheckQuota) != QStringLiteral("Check quota"))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waits.stop();
    std::printf("quota, answer after %d ms: %.0f ms to the box's close; last name heard \"%s\"\n", latencyMs,
                msSince(start), qPrintable(heard));
    waits.print();
}

void outstanding(const Options& options) {
    const int count = options.threads > 0 ? options.threads : 4096;
    const int latencyMs = options.latencyMs >= 0 ? options.latencyMs : 2000;
    InitHttpClient();
    ServiceFixture service({QStringLiteral("--latency-ms"), QString::number(latencyMs)});
    ProgramWindow program;
    TForm1& form = program.form;
    QtWindow& window = program.window;
    window.setSpinValue(Ctl::SpinEdit1, 1);
    window.setSpinValue(Ctl::SpinEdit2, count);
    window.setSpinValue(Ctl::SpinEdit3, 60);
    window.setSpinValue(Ctl::seRequestRetries, 1);
    window.setText(Ctl::edAPIUrl, service.baseUrl());
    window.setText(Ctl::edAPIKey, QStringLiteral("benchkey"));
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << address(i);
    window.setLines(Ctl::memoAddrList, lines);
    // Without the pause between lines: at 100 lines a second only about 200 workers could be
    // outstanding with answers held for 2 s.
    form.lineSlot = std::chrono::milliseconds(0);
    program.settle();

    const long before = statusKiB("VmRSS:");
    resetPeak();
    const auto start = Clock::now();
    form.Dispatch([&form] { form.btnStartClick(); });
    long rssAtMost = 0;
    double launchMs = 0;
    std::optional<Clock::time_point> firstResult;
    double firstResultMainCpu = 0;
    while (form.run().Snapshot().running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const RunSnapshot now = form.run().Snapshot();
        rssAtMost = std::max(rssAtMost, statusKiB("VmRSS:"));
        if (launchMs == 0 && now.phase == RunPhase::Draining)
            launchMs = msSince(start);
        if (!firstResult && now.valid + now.invalid + now.unknown > 0) {
            firstResult = Clock::now();
            firstResultMainCpu = cpuSeconds(RUSAGE_THREAD);
        }
    }
    const double drainMs = firstResult ? msSince(*firstResult) : 0;
    const double drainMainCpuMs = 1000 * (cpuSeconds(RUSAGE_THREAD) - firstResultMainCpu);
    const long peak = statusKiB("VmHWM:");
    std::printf("%d workers outstanding (answers held %d ms): started in %.0f ms, all recorded after %.0f ms; "
                "resident before %ld KiB, while all outstanding %ld KiB, peak %ld KiB: %.1f KiB per worker "
                "(peak), %.1f KiB (all outstanding); the results recorded in %.0f ms from the first "
                "(main-thread CPU %.0f ms, %.3f ms per result)\n",
                count, latencyMs, launchMs, msSince(start), before, rssAtMost, peak, double(peak - before) / count,
                double(rssAtMost - before) / count, drainMs, drainMainCpuMs, drainMainCpuMs / count);
}

// Imports the file through the Import button and its dialog, as a user would, and then lets the
// list paint once; times and memory are taken from the moment the file is chosen.
struct ImportFigures {
    long residentBefore = 0; // KiB
    double importMs = 0;
    double importCpuMs = 0;
    double paintedMs = 0; // the import and the list's first paint
    double paintedCpuMs = 0;
};
ImportFigures importThroughDialog(ProgramWindow& program, const QString& path) {
    ImportFigures figures;
    Clock::time_point start;
    double cpuStart = 0;
    program.answerer.fileToOpen = path;
    program.answerer.onFileChosen = [&] {
        figures.residentBefore = statusKiB("VmRSS:");
        resetPeak();
        start = Clock::now();
        cpuStart = cpuSeconds();
    };
    program.form.Dispatch([&program] { program.form.btnImportClick(); });
    figures.importMs = msSince(start);
    figures.importCpuMs = (cpuSeconds() - cpuStart) * 1000;
    QCoreApplication::processEvents(); // the list's first paint
    figures.paintedMs = msSince(start);
    figures.paintedCpuMs = (cpuSeconds() - cpuStart) * 1000;
    return figures;
}

void import(const Options& options) {
    const int lineCount = options.lines > 0 ? options.lines : 1000000;
    ProgramWindow program;
    const QString path = program.folder.filePath(QStringLiteral("list.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the list");
        file.write("Name,Email,City\r\n");
        for (int i = 1; i < lineCount; ++i)
            file.write(QStringLiteral("Name %1,%2,Springfield\r\n").arg(i).arg(address(i)).toUtf8());
    }
    const long fileBytes = long(QFile(path).size());
    const ImportFigures figures = importThroughDialog(program, path);
    const long before = figures.residentBefore;
    const long peak = statusKiB("VmHWM:");
    const long after = statusKiB("VmRSS:");
    std::printf("import of %d lines (%ld bytes): %.0f ms, %.0f ms with the first paint; %d lines shown; resident "
                "before %ld KiB, peak %ld KiB (+%.1f MB), after %ld KiB (%.0f bytes per line kept)\n",
                lineCount, fileBytes, figures.importMs, figures.paintedMs, program.window.lineCount(Ctl::memoAddrList),
                before, peak, double(peak - before) / 1024, after, double(after - before) * 1024 / lineCount);
}

void longLine(const Options& options) {
    const int megabytes = options.megabytes > 0 ? options.megabytes : 100;
    ProgramWindow program;
    const QString path = program.folder.filePath(QStringLiteral("long-line.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the list");
        const QByteArray half(qsizetype(megabytes) * 1024 * 1024 / 2, 'x');
        file.write(half + " valid.long@example.com " + half + "\r\n");
    }
    const ImportFigures figures = importThroughDialog(program, path);
    auto* list = program.window.findChild<QWidget*>(QStringLiteral("memoAddrList"));
    const auto repaintStart = Clock::now();
    list->repaint();
    const double repaintMs = msSince(repaintStart);
    const long peak = statusKiB("VmHWM:");
    std::printf("import of one line of %d MB: %.0f ms (CPU %.0f ms), %.0f ms with the first paint (CPU %.0f ms), a "
                "repaint of the list %.1f ms; %d line shown of %lld characters; resident before %ld KiB, peak %ld KiB "
                "(+%.1f MB)\n",
                megabytes, figures.importMs, figures.importCpuMs, figures.paintedMs, figures.paintedCpuMs, repaintMs,
                program.window.lineCount(Ctl::memoAddrList),
                static_cast<long long>(program.window.line(Ctl::memoAddrList, 0).size()), figures.residentBefore, peak,
                double(peak - figures.residentBefore) / 1024);
}

void statusLog(const Options& options) {
    const int lineCount = options.lines > 0 ? options.lines : 1000000;
    constexpr int window = 10000;
    ProgramWindow program;
    TForm1& form = program.form;
    form.Dispatch([&form] { form.btnClearClick(); });
    program.settle();
    const long before = statusKiB("VmRSS:");
    const auto start = Clock::now();
    auto windowStart = start;
    double firstUs = 0;
    double lastUs = 0;
    double worstMs = 0;
    for (int i = 0; i < lineCount; ++i) {
        const auto lineStart = Clock::now();
        // What a recorded result adds: response time and the service's answer.
        form.AddStatus(
            QStringLiteral("0.0s {\"Email\":\"%1\",\"Status\":\"Valid\",\"StatusCode\":\"250\"}").arg(address(i)));
        worstMs = std::max(worstMs, msSince(lineStart));
        if (i + 1 == window)
            firstUs = msSince(windowStart) * 1000 / window;
        if (i + 1 == lineCount - window)
            windowStart = Clock::now();
    }
    lastUs = msSince(windowStart) * 1000 / window;
    const double totalS = msSince(start) / 1000;
    const long after = statusKiB("VmRSS:");
    std::printf("%d status lines: %.1f s; first %d lines %.1f us each, last %d lines %.1f us each (ratio %.2f), "
                "slowest line %.1f ms; resident before %ld KiB, after %ld KiB: %.0f bytes per line\n",
                lineCount, totalS, window, firstUs, window, lastUs, lastUs / firstUs, worstMs, before, after,
                double(after - before) * 1024 / lineCount);
}

// What one frame of a run costs the main thread, without the timing of a real run: each frame takes
// ten results' worth of lines and counts (a status line and a page line each, the bar and the pie);
// then the loop waits, asleep, past the window's repaint interval and runs once, so that the frame
// is painted as in a run. Only the main thread's CPU is counted, not the waits.
void frames(const Options& options) {
    const int frameCount = options.lines > 0 ? options.lines : 300;
    constexpr int resultsPerFrame = 10;
    ProgramWindow program;
    QtWindow& window = program.window;
    program.settle();
    program.paints.on = true;
    double cpuMs = 0;
    int result = 0;
    for (int frame = 0; frame < frameCount; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        const double cpuBefore = threadCpuMs();
        for (int i = 0; i < resultsPerFrame; ++i, ++result) {
            window.addLine(Ctl::memoStatus,
                           QStringLiteral("MSG: 0.0s {\"Email\":\"%1\",\"Status\":\"Valid\",\"StatusCode\":\"250\"}.")
                               .arg(address(result)));
            window.addLine(Ctl::memoValid, address(result) + QStringLiteral(",250"));
            window.setProgressPosition(result * 100 / (frameCount * resultsPerFrame));
            window.showChart(result, result / 3, result / 7);
        }
        QCoreApplication::processEvents();
        cpuMs += threadCpuMs() - cpuBefore;
    }
    std::printf("%d frames of %d results: main-thread CPU %.0f ms, %.3f ms per frame, %.3f ms per result; %ld paints\n",
                frameCount, resultsPerFrame, cpuMs, cpuMs / frameCount, cpuMs / result, program.paints.paints);
}

// The progress line's own work, apart from the rest of a result: the engine's snapshot noted, and
// the line made and shown once a second.
void progressLine(const Options& options) {
    const int results = options.lines > 0 ? options.lines : 1'000'000;
    const int ticks = std::max(1, results / 100);
    ProgramWindow program;
    program.settle();
    RunProgressLine line;
    line.start(0);
    RunSnapshot run = program.form.run().Snapshot();
    run.pass = 1;
    run.passLines = results;
    run.budgetLeft = 1;
    double cpuBefore = threadCpuMs();
    for (int i = 0; i < results; ++i) {
        RunSnapshot now = program.form.run().Snapshot();
        now.pass = run.pass;
        now.passLines = run.passLines;
        now.linesTaken = i;
        line.note(now);
    }
    const double noteMs = threadCpuMs() - cpuBefore;
    cpuBefore = threadCpuMs();
    for (int i = 0; i < ticks; ++i)
        program.window.setText(Ctl::ProgressLine, line.text(qint64(i) * 1000));
    const double tickMs = threadCpuMs() - cpuBefore;
    std::printf("progress line: %d results noted, %.1f ns each; %d lines made and shown, %.1f us each; "
                "per result at 100 a second %.5f ms\n",
                results, noteMs * 1e6 / results, ticks, tickMs * 1e3 / ticks, noteMs / results + tickMs / ticks / 100);
}

Options parse(int argc, char** argv) {
    Options options;
    options.kind = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const auto next = [&] { return i + 1 < argc ? QByteArray(argv[++i]) : QByteArray(); };
        if (arg == "http" || arg == "https")
            options.tls = arg == "https";
        else if (arg == "--system-store")
            options.systemStore = true;
        else if (arg == "--threads")
            options.threads = next().toInt();
        else if (arg == "--lines")
            options.lines = next().toInt();
        else if (arg == "--megabytes")
            options.megabytes = next().toInt();
        else if (arg == "--latency-ms")
            options.latencyMs = next().toInt();
        else if (arg == "--rate-limit")
            options.rateLimit = next().toInt();
        else if (arg == "--delay-ms")
            options.delayMs = next().toInt();
        else if (arg == "--url")
            options.url = QString::fromLocal8Bit(next());
        else
            throw std::invalid_argument("unknown argument " + arg.toStdString());
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (options.systemStore) {
        // Before any thread exists: a mount namespace of our own, so the bundle copy is seen by
        // this process (and its children) only.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("mount namespace");
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaline"));
    // The window saves its settings and key file; keep them out of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    try {
        if (options.kind == "pass")
            pass(options);
        else if (options.kind == "outstanding")
            outstanding(options);
        else if (options.kind == "import")
            import(options);
        else if (options.kind == "statuslog")
            statusLog(options);
        else if (options.kind == "longline")
            longLine(options);
        else if (options.kind == "frames")
            frames(options);
        else if (options.kind == "progressline")
            progressLine(options);
        else if (options.kind == "quota")
            quota(options);
        else {
            std::fprintf(stderr,
                         "usage: %s pass|outstanding|import|statuslog|longline|frames|progressline|quota [options]; "
                         "see the source's head\n",
                         argv[0]);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

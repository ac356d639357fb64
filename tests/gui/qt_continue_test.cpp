// Start in the real Qt window offscreen over the files of an earlier run of ravelmont-verify in the
// result folder: a run killed half way asks whether to continue it, and Continue, Start over and
// Cancel do what they say; a completed run or another list asks nothing.

#include "CliProcess.h"
#include "GuiTestHelpers.h"
#include "Journal.h"
#include "QtAddressList.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QStringList resultFiles{u"validResults.csv"_s, u"invalidResults.csv"_s, u"unknownResults.csv"_s,
                              u"allResults.csv"_s};
constexpr int listSize = 200;

QStringList namedList() {
    QStringList list;
    for (int i = 0; i < 30; ++i)
        list << u"Person %1 <validnm%1@ex.com>"_s.arg(i);
    return list;
}

enum class Earlier { Killed, Completed };
enum class Asked { Unanswered, All, None };

struct Case {
    const char* name;
    Earlier earlier;
    bool otherList; // the window's list is not the one the earlier run had
    QString answer; // the button pressed; empty: no question is expected
    Asked asked;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class QtContinue : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        InitHttpClient();
        form = std::make_unique<TForm1>(window, dir.filePath(u"Tessaline"_s));
        window.attach(form.get());
        form->Dispatch([this] { form->FormCreate(); });
        window.show();
        window.findChild<QLineEdit*>(u"edAPIUrl"_s)->setText(service.baseUrl());
        window.findChild<QLineEdit*>(u"edAPIKey"_s)->setText(u"qt-continue-key"_s);
        window.setSpinValue(Ctl::SpinEdit1, 2);
        window.setSpinValue(Ctl::SpinEdit2, 10);
    }
    void TearDown() override { window.attach(nullptr); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray file(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QHash<QString, QByteArray> allFiles() const {
        QHash<QString, QByteArray> files;
        for (const QString& name : resultFiles + QStringList{Journal::FileName})
            files.insert(name, file(name));
        return files;
    }
    // The addresses of a result file's lines, one entry per line.
    QStringList addressesIn(const QString& name) const {
        QStringList addresses;
        for (const QByteArray& line : file(name).split('\n'))
            if (line.contains('@'))
                addresses << addressOf(line);
        return addresses;
    }
    QStringList answeredAddresses() const {
        return addressesIn(u"validResults.csv"_s) + addressesIn(u"invalidResults.csv"_s);
    }
    // The addresses the service was asked, one entry per request, from the log's line from on.
    QStringList askedAddresses(qsizetype from = 0) const {
        QStringList asked;
        for (const QString& line : service.logLines().mid(from))
            if (line.startsWith(u"GET /CheckEmail/"_s))
                asked << line.section(u' ', 1, 1).section(u'/', -1);
        return asked;
    }
    // The address of a result line: the word around its @.
    static QString addressOf(const QByteArray& line) {
        return QString::fromUtf8(line).split(QRegularExpression(u"[ ,<>]"_s)).filter(u"@"_s).value(0);
    }
    // The earlier run: ravelmont-verify over list.csv with the result folder of the window, run to
    // its end or killed once killAt lines have their answer.
    void runEarlier(Earlier earlier, const QStringList& list = defaultList(), int killAt = listSize / 5) {
        writeList(u"list.csv"_s, list);
        writeList(u"other.csv"_s, list.mid(1));
        CliProcess cli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"2"_s, u"--threads"_s, u"4"_s, u"--rate"_s,
                        list.size() < listSize ? u"10"_s : u"100"_s, u"--no-check"_s, u"--out"_s, dir.path(),
                        path(u"list.csv"_s)},
                       {{u"RAVELMONT_API_KEY"_s, u"k"_s}});
        if (earlier == Earlier::Killed) {
            ASSERT_TRUE(waitFor([&] { return answeredAddresses().size() >= killAt; }));
            cli.signal(SIGKILL);
            cli.wait();
        } else {
            ASSERT_EQ(cli.wait(), 0) << cli.err().toStdString();
        }
        QString error;
        const std::optional<Journal::Contents> journal = Journal::read(dir.path(), {}, &error);
        ASSERT_TRUE(journal) << error.toStdString();
        ASSERT_EQ(journal->completed, earlier == Earlier::Completed);
        if (earlier == Earlier::Killed)
            ASSERT_LT(answeredAddresses().size(), list.size()) << "the run was not killed before its end";
    }
    static QStringList defaultList() {
        QStringList list;
        for (int i = 0; i < listSize; ++i)
            list << (i % 5 == 0   ? u"unknown.%1@example.com"_s
                     : i % 5 == 1 ? u"invalid.%1@example.com"_s
                                  : u"valid.%1@example.com"_s)
                        .arg(i);
        return list;
    }
    void writeList(const QString& name, const QStringList& lines) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
    }
    void import(const QString& name) {
        answerNextFileDialog(path(name));
        window.findChild<QPushButton*>(u"btnImport"_s)->click();
        ASSERT_FALSE(window.copyLines(Ctl::memoAddrList).isEmpty());
    }

    ServiceFixture service;
    QTemporaryDir dir;
    QtWindow window;
    std::unique_ptr<TForm1> form;
};

TEST_P(QtContinue, StartFindsTheFilesOfAnEarlierRun) {
    const Case& c = GetParam();
    runEarlier(c.earlier);
    if (HasFatalFailure())
        return;
    const QHash<QString, QByteArray> before = allFiles();
    const QStringList answeredList = answeredAddresses();
    const QSet<QString> answeredBefore(answeredList.cbegin(), answeredList.cend());
    const qsizetype logBefore = service.logLines().size();
    import(c.otherList ? u"other.csv"_s : u"list.csv"_s);
    const QStringList list = window.copyLines(Ctl::memoAddrList);

    // The question is answered inside the click; a question that comes unasked for is closed by
    // the answer to the closing box, whose text it then is.
    SeenBox question;
    QStringList captions;
    if (!c.answer.isEmpty())
        answerNextQuestion(c.answer, question, &captions);
    SeenBox closing;
    if (c.asked != Asked::None)
        answerNextBox(
            closing, [&] { return question.seen || c.answer.isEmpty(); }, 60000);
    window.findChild<QPushButton*>(u"btnStart"_s)->click();
    if (c.asked != Asked::None) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return closing.seen; }, 60000));
    }

    EXPECT_EQ(question.seen, !c.answer.isEmpty());
    if (question.seen) {
        EXPECT_EQ(question.title, u"Tessaline"_s);
        EXPECT_TRUE(question.text.startsWith(u"The last run over this address list did not complete."_s))
            << question.text.toStdString();
        captions.sort();
        EXPECT_EQ(captions, QStringList({u"Cancel"_s, u"Continue"_s, u"Start over"_s}));
    }
    const QStringList asked = askedAddresses(logBefore);
    switch (c.asked) {
    case Asked::None:
        EXPECT_FALSE(form->run().Snapshot().running());
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(allFiles(), before);
        return;
    case Asked::All:
        EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()).size(), list.size());
        break;
    case Asked::Unanswered:
        for (const QString& address : asked)
            EXPECT_FALSE(answeredBefore.contains(address)) << "asked again: " << address.toStdString();
        // The status log says how much of the list the earlier run had done.
        EXPECT_TRUE(window.copyLines(Ctl::memoStatus)
                        .contains(u"MSG: Continuing an earlier run: %1 lines it answered or asked in every pass are "
                                  "left out."_s.arg(answeredBefore.size())))
            << window.copyLines(Ctl::memoStatus).mid(0, 5).join(u'\n').toStdString();
        EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()).size(), list.size() - answeredBefore.size());
        // The files keep the lines they had; the new ones come after them.
        for (const QString& name : resultFiles) {
            const QByteArray& old = before.value(name);
            EXPECT_TRUE(file(name).startsWith(old.left(old.lastIndexOf('\n') + 1))) << name.toStdString();
        }
        break;
    }
    EXPECT_TRUE(closing.text.startsWith(u"Verification completed!"_s)) << closing.text.toStdString();
    // Every line of the list ends with one result, and each answer is in its file once.
    QStringList all = addressesIn(u"allResults.csv"_s);
    QStringList expected = list;
    all.sort();
    expected.sort();
    EXPECT_EQ(all, expected);
    const QStringList answered = answeredAddresses();
    EXPECT_EQ(QSet<QString>(answered.cbegin(), answered.cend()).size(), answered.size());
}

// A list of "Name <address>" lines, its earlier run killed near its end: Continue asks each line
// that has no answer once, and each line ends with one result.
class QtContinueNamed : public QtContinue {};

TEST_F(QtContinueNamed, ContinueAsksOnlyTheLinesLeftUnanswered) {
    const QStringList list = namedList();
    runEarlier(Earlier::Killed, list, 27);
    if (HasFatalFailure())
        return;
    const qsizetype answeredBefore = answeredAddresses().size();
    const qsizetype logBefore = service.logLines().size();
    import(u"list.csv"_s);
    SeenBox question;
    answerNextQuestion(u"Continue"_s, question);
    SeenBox closing;
    answerNextBox(
        closing, [&] { return question.seen; }, 60000);
    window.findChild<QPushButton*>(u"btnStart"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.seen; }, 60000));
    ASSERT_TRUE(question.seen);
    const QStringList asked = askedAddresses(logBefore);
    EXPECT_EQ(asked.size(), list.size() - answeredBefore);
    EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()).size(), asked.size());
    EXPECT_EQ(addressesIn(u"validResults.csv"_s).size(), list.size());
    const QStringList all = addressesIn(u"allResults.csv"_s);
    EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), list.size());
    EXPECT_EQ(all.size(), list.size());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QtContinue,
    ::testing::Values(Case{"KilledThenContinue", Earlier::Killed, false, u"Continue"_s, Asked::Unanswered},
                      Case{"KilledThenStartOver", Earlier::Killed, false, u"Start over"_s, Asked::All},
                      Case{"KilledThenCancel", Earlier::Killed, false, u"Cancel"_s, Asked::None},
                      Case{"KilledThenAnotherList", Earlier::Killed, true, QString(), Asked::All},
                      Case{"CompletedAsksNothing", Earlier::Completed, false, QString(), Asked::All}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace

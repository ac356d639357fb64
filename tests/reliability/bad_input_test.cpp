// Hostile address lists and result files that go away during a run, through the whole window on
// the fake toolkit against the demo service.
#include "FifoWatchdog.h"
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sys/stat.h>

namespace {

// A dialog answer whose file is removed after it was chosen, before the program reads it.
class RemovingDialogWindow : public FakeWindow {
public:
    // Removes the file but still returns its path, so the caller gets a name that was good when
    // chosen and no longer opens. An empty answer passes through with nothing to remove.
    std::optional<QString> chooseFileToOpen() override {
        std::optional<QString> chosen = FakeWindow::chooseFileToOpen();
        if (chosen)
            QFile::remove(*chosen);
        return chosen;
    }
};

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        InitHttpClient();
        f.create();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a form
        // that came up with an error box.
        ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        f.window.setText(Ctl::edAPIUrl, service.baseUrl());
        f.window.setText(Ctl::edAPIKey, QStringLiteral("bad-input-key"));
        f.window.setSpinValue(Ctl::SpinEdit1, 1);
        f.window.setSpinValue(Ctl::SpinEdit2, 16);
        f.window.setSpinValue(Ctl::seRequestRetries, 1);
    }

    // The answer is queued before the click, because the click is what opens the dialog that takes
    // it. Callers check the window straight after this returns, so the import must be finished by
    // then.
    void import(const QString& path) {
        f.window.fileDialogAnswers.push_back(path);
        f.form->Dispatch([this] { f.form->btnImportClick(); });
    }
    void start() { f.startAndWait(); }
    QByteArray file(const QString& name) const { return f.readFile(name); }
    // The run came to its normal end and left the window idle.
    void expectRunEnded() const {
        // Comparing the whole list also fails on a second message box, not just on a missing one.
        EXPECT_EQ(f.window.messageHeads(), QStringList{QStringLiteral("Verification completed!")});
        EXPECT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        EXPECT_EQ(f.form->run().Snapshot().threadsUnderWay, 0);
        EXPECT_FALSE(f.form->run().Snapshot().running());
        EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
    }

    // Declared before the form, so the service is up before the form exists and is destroyed after
    // it.
    ServiceFixture service;
    FormFixture f;
};

// The line is 5,242,880 filler bytes on each side of a 21-character address with its two blanks,
// 10,485,783 bytes before the line break. The address has to be found in the middle, and the
// filler has to survive the trip to the result file.
TEST_F(BadInput, ATenMegabyteLineIsVerifiedAndWrittenWhole) {
    const QByteArray filler(5 * 1024 * 1024, 'X');
    import(f.writeFile(QStringLiteral("big.txt"), filler + " Valid.Big@Example.com " + filler + "\r\n"));
    ASSERT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("1"));
    start();
    expectRunEnded();
    // The page shows only the address and its code, without the text around them.
    EXPECT_EQ(f.window.copyLines(Ctl::memoValid), QStringList{QStringLiteral("valid.big@example.com,250")});
    const QByteArray lower = filler.toLower();
    // The code goes in right behind the address and the rest of the line stays where it was. The
    // whole line comes out in lower case, filler included, hence the lowered copy for the
    // comparison.
    EXPECT_EQ(file(QStringLiteral("validResults.csv")), lower + " valid.big@example.com,250 " + lower + "\r\n");
    EXPECT_EQ(file(QStringLiteral("allResults.csv")), file(QStringLiteral("validResults.csv")));
}

TEST_F(BadInput, AHundredMegabyteLineIsImportedWhole) {
    const QByteArray filler(50 * 1024 * 1024, 'x');
    const QByteArray line = filler + " valid.long@example.com " + filler;
    import(f.writeFile(QStringLiteral("long-line.txt"), line + "\n"));
    ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("1"));
    ASSERT_EQ(f.window.lineCount(Ctl::memoAddrList), 1);
    const QString got = f.window.line(Ctl::memoAddrList, 0);
    // The line is plain ASCII, so UTF-16 units and bytes count the same: 2 * 52,428,800 + 24 =
    // 104,857,624. A cut line fails here with two short numbers.
    EXPECT_EQ(got.size(), line.size());
    EXPECT_TRUE(got == QLatin1StringView(line)); // no gtest printout of 100 MB on failure
}

// A named pipe or a device chosen as the list gets an error box and changes nothing; dropped, it
// is ignored as any file that cannot be read. Neither holds the window.
TEST_F(BadInput, APipeOrADeviceIsNeverReadAsAList) {
    // Opening a pipe for reading blocks until some writer opens it, and nobody writes to this one.
    // An import that opened it would hang the test rather than fail it, which is why a watchdog
    // stands by.
    const QString fifo = f.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QStringList before = {QStringLiteral("valid.kept@example.com")};
    import(f.writeFile(QStringLiteral("list.txt"), "valid.kept@example.com\n"));
    // The two paths fail in different ways if read: the pipe blocks at the open, while /dev/zero
    // opens at once and never comes to an end.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared each round, so that the counts of one below belong to this path alone.
        f.window.errors.clear();
        {
            const FifoWatchdog watchdog(fifo);
            import(path);
            EXPECT_FALSE(watchdog.rescued()) << "the import blocked on the pipe";
        }
        // Fatal, because the next lines call first(), which must not be called on an empty list.
        ASSERT_EQ(f.window.errors.size(), 1);
        EXPECT_TRUE(f.window.errors.first().contains(path)) << f.window.errors.first().toStdString();
        EXPECT_TRUE(f.window.errors.first().contains(QStringLiteral("not a regular file")))
            << f.window.errors.first().toStdString();
        {
            // A second watchdog, so that a block during the drop is not mixed up with one during
            // the import.
            const FifoWatchdog watchdog(fifo);
            f.window.dropFiles({path});
            EXPECT_FALSE(watchdog.rescued()) << "the drop blocked on the pipe";
        }
        EXPECT_EQ(f.window.errors.size(), 1); // the drop says nothing
        EXPECT_TRUE(f.window.messages.isEmpty());
        EXPECT_EQ(f.window.copyLines(Ctl::memoAddrList), before);
        EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("1"));
        EXPECT_FALSE(f.window.waitCursor());
    }
}

TEST_F(BadInput, AMillionEmptyLinesAreLoadedAndARunOverThemCanBeStopped) {
    import(f.writeFile(QStringLiteral("empty-lines.txt"), QByteArray(1'000'000, '\n')));
    ASSERT_TRUE(f.window.errors.isEmpty());
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("1000000"));
    // A whole pass would pause 10 ms per line: stop at the first line.
    f.window.afterTurn = [this] {
        if (f.form->run().Snapshot().working() && f.window.isEnabled(Ctl::btnStop))
            f.form->Dispatch([this] { f.form->btnStopClick(); });
    };
    start();
    expectRunEnded();
    EXPECT_EQ(f.form->run().Snapshot().total, 999'999);
    EXPECT_EQ(f.form->run().Snapshot().valid + f.form->run().Snapshot().invalid + f.form->run().Snapshot().unknown, 0);
    EXPECT_TRUE(file(QStringLiteral("validResults.csv")).isEmpty());
}

TEST_F(BadInput, BinaryLinesAreSkippedAndAddressesAmongThemKeepTheirNulBytes) {
    // Seeded random bytes without "@", CR or LF, so that only the address lines hold an address.
    std::mt19937 random(7);
    // Draws until enough bytes have passed the filter, so the result has exactly the asked length
    // however many are thrown away. The standard fixes the output of mt19937 for a given seed, so
    // each run of the test sees the same bytes.
    const auto junk = [&random](int size) {
        QByteArray bytes;
        while (bytes.size() < size) {
            const char c = char(random() & 0xFF);
            if (c != '@' && c != '\r' && c != '\n')
                bytes += c;
        }
        return bytes;
    };
    constexpr int addresses = 40;
    QByteArray bytes;
    for (int i = 0; i < addresses; ++i) {
        bytes += junk(2000) + "\n";
        bytes += junk(20) + "," + QByteArray("\0,", 2) + "valid." + QByteArray::number(i) + "@example.com," +
                 QByteArray("\0\0x", 3) + "\r\n";
    }
    import(f.writeFile(QStringLiteral("binary.dat"), bytes));
    ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
    // One junk line and one address line per round, 80 in all. More would mean that a NUL or
    // another control byte was taken for a line break.
    ASSERT_EQ(f.window.lineCount(Ctl::memoAddrList), 2 * addresses);
    start();
    expectRunEnded();
    // The 40 junk lines hold no address, so they add to none of the three verdict counts.
    EXPECT_EQ(f.form->run().Snapshot().valid, addresses);
    EXPECT_EQ(f.form->run().Snapshot().invalid + f.form->run().Snapshot().unknown, 0);
    const QStringList lines = f.fileLines(QStringLiteral("validResults.csv"));
    ASSERT_EQ(lines.size(), addresses);
    for (const QString& line : lines) {
        // The code is inserted between the address and the comma that followed it, so
        // "@example.com," becomes "@example.com,250,".
        EXPECT_TRUE(line.contains(QStringLiteral("@example.com,250,"))) << line.toStdString();
        // The length of 3 is given so that both NUL bytes are part of the comparison.
        EXPECT_TRUE(line.endsWith(QStringView(u"\0\0x", 3))) << line.toStdString();
    }
    EXPECT_EQ(f.fileLines(QStringLiteral("allResults.csv")), lines);
}

TEST(BadInputImport, AFileRemovedBetweenTheDialogAndTheReadLeavesTheListForTheNextRun) {
    QTemporaryDir dir;
    RemovingDialogWindow window;
    TForm1 form(window, dir.filePath(QStringLiteral("Tessaline")));
    window.attach(&form);
    form.Dispatch([&] { form.FormCreate(); });
    window.setLines(Ctl::memoAddrList, {QStringLiteral("valid.kept@example.com")});
    QFile chosen(dir.filePath(QStringLiteral("chosen.txt")));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly) && chosen.write("valid.other@example.com\n") > 0);
    chosen.close();
    window.fileDialogAnswers.push_back(chosen.fileName());
    form.Dispatch([&] { form.btnImportClick(); });
    ASSERT_EQ(window.errors.size(), 1);
    EXPECT_TRUE(window.errors.first().contains(chosen.fileName())) << window.errors.first().toStdString();
    EXPECT_FALSE(window.waitCursor());

    ServiceFixture service;
    window.setText(Ctl::edAPIUrl, service.baseUrl());
    window.setText(Ctl::edAPIKey, QStringLiteral("bad-input-key"));
    window.setSpinValue(Ctl::SpinEdit1, 1);
    form.Dispatch([&] { form.btnStartClick(); });
    window.runEventsUntil([&] { return !form.runUnderWay(); });
    EXPECT_EQ(window.copyLines(Ctl::memoValid), QStringList{QStringLiteral("valid.kept@example.com,250")});
    EXPECT_EQ(window.messages, QStringList{QStringLiteral("Verification completed!")});
    window.attach(nullptr);
}

// Result files that vanish during a run: the lines that cannot be written are lost and logged,
// every other record goes on, the run ends normally, and a box after it says how many were lost.
TEST_F(BadInput, ResultFilesThatGoAwayMidRunLoseOnlyTheirOwnLines) {
    enum class Damage { FolderRemoved, FileReplacedByAFolder };
    for (const Damage damage : {Damage::FolderRemoved, Damage::FileReplacedByAFolder}) {
        SCOPED_TRACE(int(damage));
        FormFixture g;
        g.create();
        g.window.setText(Ctl::edAPIUrl, service.baseUrl());
        g.window.setSpinValue(Ctl::SpinEdit1, 1);
        g.window.setSpinValue(Ctl::SpinEdit2, 4);
        constexpr int count = 30;
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << (i % 2 ? QStringLiteral("invalid.%1@example.com") : QStringLiteral("valid.%1@example.com")).arg(i);
        g.window.setLines(Ctl::memoAddrList, list);
        int validAtDamage = -1;
        int invalidAtDamage = -1;
        g.window.afterTurn = [&] {
            if (validAtDamage >= 0 || g.form->run().Snapshot().valid + g.form->run().Snapshot().invalid < 6)
                return;
            validAtDamage = g.form->run().Snapshot().valid;
            invalidAtDamage = g.form->run().Snapshot().invalid;
            if (damage == Damage::FolderRemoved) {
                g.dir.remove();
            } else {
                QFile::remove(g.path(QStringLiteral("validResults.csv")));
                QDir(g.dir.path()).mkdir(QStringLiteral("validResults.csv"));
            }
        };
        g.startAndWait();

        EXPECT_EQ(g.window.messageHeads(), QStringList{QStringLiteral("Verification completed!")});
        EXPECT_EQ(g.form->run().Snapshot().threadsUnderWay, 0);
        EXPECT_EQ(g.form->run().Snapshot().valid, count / 2);
        EXPECT_EQ(g.form->run().Snapshot().invalid, count / 2);
        EXPECT_EQ(g.window.lineCount(Ctl::memoValid), count / 2);
        ASSERT_GE(validAtDamage, 0);
        const auto failures = [&](const QString& name) {
            const QString prefix = QStringLiteral("Could not write a result line to ") + g.path(name);
            const QStringList log = g.window.copyLines(Ctl::memoStatus);
            return int(std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(prefix); }));
        };
        const auto lines = [&](const QString& name) { return g.fileLines(name).size(); };
        const int validLost = count / 2 - validAtDamage;
        const int invalidLost = count / 2 - invalidAtDamage;
        EXPECT_EQ(failures(QStringLiteral("validResults.csv")), validLost);
        int lost = 0;
        for (const QString& name : {QStringLiteral("validResults.csv"), QStringLiteral("invalidResults.csv"),
                                    QStringLiteral("unknownResults.csv"), QStringLiteral("allResults.csv")})
            lost += failures(name);
        ASSERT_EQ(g.window.errors.size(), 1);
        // The wording of one and of several lost lines is pinned in the run tests.
        EXPECT_TRUE(g.window.errors.first().startsWith(QString::number(lost) + QStringLiteral(" result line")) &&
                    g.window.errors.first().endsWith(QStringLiteral(" lost. The status log tells why.")))
            << g.window.errors.first().toStdString();
        if (damage == Damage::FolderRemoved) {
            EXPECT_FALSE(QDir(g.dir.path()).exists());
            EXPECT_EQ(failures(QStringLiteral("invalidResults.csv")), invalidLost);
            EXPECT_EQ(failures(QStringLiteral("allResults.csv")), validLost + invalidLost);
        } else {
            // The other files take every line.
            EXPECT_EQ(failures(QStringLiteral("invalidResults.csv")), 0);
            EXPECT_EQ(lines(QStringLiteral("invalidResults.csv")), count / 2);
            EXPECT_EQ(lines(QStringLiteral("allResults.csv")), count);
        }
    }
}

} // namespace

#include "FormFixture.h"

#include <QDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(FormCreate, FirstStartShowsTheStatusPageAndTheIdleControls) {
    FormFixture f;
    f.create();
    EXPECT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.window.currentPage(), 0);
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("0"));
    EXPECT_EQ(f.window.text(Ctl::ElapsedTimeLabel), QStringLiteral("0:00:00"));
    EXPECT_EQ(f.window.text(Ctl::NumRetrLeftLabel), QStringLiteral("3"));
    EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
    EXPECT_FALSE(f.window.isEnabled(Ctl::btnStop));
    EXPECT_TRUE(f.window.dropsAccepted());
    EXPECT_FALSE(f.window.waitCursor());
    EXPECT_TRUE(QFile::exists(f.path(QStringLiteral("Tessaline.ini"))));
    EXPECT_EQ(f.form->ProgramTitle(), QStringLiteral("Tessaline"));
}

TEST(FormCreate, UnwritableSettingsShowAnErrorAndLeaveTheLaterStepsUndone) {
    QTemporaryDir dir;
    FakeWindow window;
    TForm1 form(window, dir.filePath(QStringLiteral("missing-folder/Tessaline")));
    window.attach(&form);
    form.Dispatch([&] { form.FormCreate(); });
    ASSERT_EQ(window.errors.size(), 1);
    EXPECT_TRUE(window.errors.first().startsWith(QStringLiteral("Unable to write to ")));
    EXPECT_EQ(window.currentPage(), 4);
    EXPECT_EQ(window.text(Ctl::NumRetrLeftLabel), QStringLiteral("NumRetrLeftLabel"));
    EXPECT_FALSE(window.dropsAccepted());
    EXPECT_FALSE(window.waitCursor());
    window.attach(nullptr);
}

TEST(FormCloseQuery, RefusedWhileAPassRunsAndAllowedOtherwise) {
    FormFixture f;
    f.create();
    f.form->run().FWorking = true;
    EXPECT_FALSE(f.form->FormCloseQuery());
    EXPECT_EQ(f.window.messages, QStringList{QStringLiteral("Stop process before close program")});
    f.form->run().FWorking = false;
    EXPECT_TRUE(f.form->FormCloseQuery());
    EXPECT_EQ(f.window.messages.size(), 1);
}

TEST(Dispatch, AnEscapingErrorIsShownInAnErrorBoxAndTheProgramGoesOn) {
    FormFixture f;
    f.form->Dispatch([] { throw std::runtime_error("Something went wrong"); });
    EXPECT_EQ(f.window.errors, QStringList{QStringLiteral("Something went wrong")});
}

class AddressList : public ::testing::Test {
protected:
    void SetUp() override { f.create(); }
    void import(const QString& file) {
        f.window.fileDialogAnswers.push_back(file);
        f.form->Dispatch([this] { f.form->btnImportClick(); });
    }
    QStringList list() const { return f.window.copyLines(Ctl::memoAddrList); }
    FormFixture f;
};

TEST_F(AddressList, ImportReplacesTheListAndCountsItsLines) {
    const QString first = f.writeFile(QStringLiteral("a.txt"), "one@ex.com\r\ntwo@ex.com\r\nthree@ex.com\r\n");
    const QString second = f.writeFile(QStringLiteral("b.txt"), "x@ex.com\n\ny@ex.com");
    EXPECT_TRUE(f.window.repaint()); // the hint shows while no list is loaded
    import(first);
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("3"));
    import(second);
    EXPECT_EQ(list(), QStringList({QStringLiteral("x@ex.com"), QString(), QStringLiteral("y@ex.com")}));
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("3"));
    EXPECT_TRUE(f.form->FTextIsInTheMemo);
    EXPECT_FALSE(f.window.repaint());
    EXPECT_FALSE(f.window.waitCursor());
}

TEST_F(AddressList, ImportOfAnEmptyFileEmptiesTheListAndKeepsTheHintAway) {
    import(f.writeFile(QStringLiteral("a.txt"), "a@b.cd\n"));
    import(f.writeFile(QStringLiteral("empty.txt"), ""));
    EXPECT_EQ(f.window.lineCount(Ctl::memoAddrList), 0);
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("0"));
    EXPECT_FALSE(f.window.repaint());
}

TEST_F(AddressList, AFailedImportShowsAnErrorAndChangesNothing) {
    import(f.writeFile(QStringLiteral("good.txt"), "a@b.cd\n"));
    import(f.writeFile(QStringLiteral("bad.txt"), "\xEF\xBB\xBF"
                                                  "ok\n\xC3\x28\n"));
    import(f.path(QStringLiteral("does-not-exist.txt")));
    EXPECT_EQ(f.window.errors.size(), 2);
    EXPECT_EQ(list(), QStringList{QStringLiteral("a@b.cd")});
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("1"));
    EXPECT_FALSE(f.window.waitCursor());
}

TEST_F(AddressList, CancelledImportChangesNothing) {
    import(f.writeFile(QStringLiteral("good.txt"), "a@b.cd\n"));
    f.form->Dispatch([this] { f.form->btnImportClick(); }); // no answer left: cancelled
    EXPECT_EQ(list(), QStringList{QStringLiteral("a@b.cd")});
    EXPECT_TRUE(f.window.errors.isEmpty());
}

TEST_F(AddressList, DroppedFilesAppendAndOnlyOneFileAtATimeIsTaken) {
    const QString a = f.writeFile(QStringLiteral("a.txt"), "a@b.cd\n");
    const QString b = f.writeFile(QStringLiteral("b.txt"), QByteArray("\xFF\xFE"
                                                                      "b\0@\0\n\0",
                                                                      8));
    f.window.dropFiles({a});
    f.window.dropFiles({b});
    EXPECT_EQ(list(), QStringList({QStringLiteral("a@b.cd"), QStringLiteral("b@")}));
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("2"));
    f.window.dropFiles({a, b});
    EXPECT_EQ(f.window.messages, QStringList{QStringLiteral("You can drop only one image file at a time!")});
    EXPECT_EQ(list().size(), 2);
}

TEST_F(AddressList, DropOfAFolderOrAnUndecodableFileIsIgnoredSilently) {
    f.window.dropFiles({f.writeFile(QStringLiteral("a.txt"), "a@b.cd\n")});
    QDir(f.dir.path()).mkdir(QStringLiteral("folder"));
    f.window.dropFiles({f.path(QStringLiteral("folder"))});
    f.window.dropFiles({f.writeFile(QStringLiteral("bad.txt"), "\xEF\xBB\xBF\xC3\x28")});
    EXPECT_EQ(list(), QStringList{QStringLiteral("a@b.cd")});
    EXPECT_TRUE(f.window.messages.isEmpty());
    EXPECT_TRUE(f.window.errors.isEmpty());
    EXPECT_FALSE(f.window.waitCursor());
}

TEST_F(AddressList, ClearEmptiesTheListKeepsTheCountAndBringsTheHintBack) {
    import(f.writeFile(QStringLiteral("a.txt"), "a@b.cd\nc@d.ef\n"));
    f.form->Dispatch([this] { f.form->btnClearClick(); });
    EXPECT_EQ(f.window.lineCount(Ctl::memoAddrList), 0);
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("2"));
    EXPECT_TRUE(f.window.repaint());
}

TEST(AddStatus, AddsTheMessageWithPrefixAndPeriodAndPumps) {
    FormFixture f;
    std::thread([&f] { f.form->run().Log.LogMsg(QStringLiteral("a worker's line")); }).join();
    f.form->AddStatus(QStringLiteral("Waiting for all threads."));
    // The pump ran the line the worker had queued.
    EXPECT_EQ(f.window.copyLines(Ctl::memoStatus),
              QStringList({QStringLiteral("MSG: Waiting for all threads.."), QStringLiteral("a worker's line")}));
}

TEST(AddStatus, MovesTheProgressBarByTheShareOfResults) {
    struct Case {
        int total, results, position;
    };
    for (const Case c :
         {Case{8, 1, 12}, Case{8, 3, 38}, Case{8, 5, 62}, Case{3, 1, 33}, Case{3, 2, 67}, Case{4, 5, 125}}) {
        FormFixture f;
        f.form->run().FNTotal = c.total;
        f.form->run().FNValid = c.results;
        f.form->AddStatus(QStringLiteral("x"));
        EXPECT_EQ(f.window.progressPosition(), c.position) << c.total << " " << c.results;
    }
    FormFixture f;
    f.window.setProgressPosition(7);
    f.form->run().FNTotal = 0;
    f.form->run().FNValid = 3;
    f.form->AddStatus(QStringLiteral("x"));
    EXPECT_EQ(f.window.progressPosition(), 7);
}

TEST(LogMsg, AddsTheLineAsGivenAtOnceOnTheMainThreadAndQueuedFromAWorker) {
    FormFixture f;
    f.form->run().Log.LogMsg(QStringLiteral("from main"));
    EXPECT_EQ(f.window.copyLines(Ctl::memoStatus), QStringList{QStringLiteral("from main")});
    std::thread([&f] { f.form->run().Log.LogMsg(QStringLiteral("Socket Error # 111\r\nConnection refused.")); }).join();
    EXPECT_EQ(f.window.lineCount(Ctl::memoStatus), 1);
    f.window.pump();
    EXPECT_EQ(f.window.copyLines(Ctl::memoStatus),
              QStringList({QStringLiteral("from main"), QStringLiteral("Socket Error # 111\r\nConnection refused.")}));
}

TEST(RefreshChart, ShowsTheThreeCounters) {
    FormFixture f;
    f.form->run().FNValid = 5;
    f.form->run().FNInvalid = 2;
    f.form->run().FNUnknown = 1;
    f.form->RefreshChart();
    EXPECT_EQ(f.window.chartValid, 5);
    EXPECT_EQ(f.window.chartInvalid, 2);
    EXPECT_EQ(f.window.chartUnknown, 1);
}

TEST(Timer1Timer, ShowsTheTimeOfDayPartSinceTheStart) {
    FormFixture f;
    f.form->run().FDateTimeStart = QDateTime::currentDateTime().addSecs(-(25 * 3600));
    f.form->Timer1Timer();
    EXPECT_EQ(f.window.text(Ctl::ElapsedTimeLabel), QStringLiteral("1:00:00"));
    f.form->run().FDateTimeStart = QDateTime::currentDateTime().addSecs(-(2 * 60 + 5));
    f.form->Timer1Timer();
    EXPECT_EQ(f.window.text(Ctl::ElapsedTimeLabel), QStringLiteral("0:02:05"));
}

} // namespace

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
    // Still the control's own name, as the step that puts a count here, "3" on a good start, was
    // not reached.
    EXPECT_EQ(window.text(Ctl::NumRetrLeftLabel), QStringLiteral("NumRetrLeftLabel"));
    EXPECT_FALSE(window.dropsAccepted());
    EXPECT_FALSE(window.waitCursor());
    // The form is declared after the window, so it is destroyed first; detaching it keeps the
    // window from outliving its target.
    window.attach(nullptr);
}

TEST(LogMsg, AddsTheLineAsGivenAtOnceOnTheMainThreadAndQueuedFromAWorker) {
    FormFixture f;
    f.form->run().Log().LogMsg(QStringLiteral("from main"));
    EXPECT_EQ(f.window.copyLines(Ctl::memoStatus), QStringList{QStringLiteral("from main")});
    std::thread([&f] {
        f.form->run().Log().LogMsg(QStringLiteral("Socket Error # 111\r\nConnection refused."));
    }).join();
    EXPECT_EQ(f.window.lineCount(Ctl::memoStatus), 1);
    f.window.runWaitingEvents();
    EXPECT_EQ(f.window.copyLines(Ctl::memoStatus),
              QStringList({QStringLiteral("from main"), QStringLiteral("Socket Error # 111\r\nConnection refused.")}));
}

} // namespace

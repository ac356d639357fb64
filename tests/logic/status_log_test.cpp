// Lines enter the status log short enough to lay out at once, whatever their source gives.
#include "FormFixture.h"
#include "StatusLine.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

namespace {

const QString huge = QString(3'000'000, u'x');
const QString mark = QStringLiteral("\u2026 [%1 more characters]");

TEST(StatusLog, AddStatusShortensAVeryLongTextAndKeepsItsFrame) {
    FormFixture f;
    f.form->AddStatus(huge);
    // The limit counts only the caller's text: the five characters of "MSG: " and the closing full
    // stop come on top, and the mark gives the number of characters cut, 3,000,000 less
    // StatusLineLimit.
    const QString expected =
        QStringLiteral("MSG: ") + QString(StatusLineLimit, u'x') + mark.arg(huge.size() - StatusLineLimit) + u'.';
    EXPECT_EQ(f.window.copyLines(Ctl::memoStatus), QStringList{expected});
}

TEST(StatusLog, LogMsgFromAWorkerShortensAVeryLongMessage) {
    FormFixture f;
    std::thread([&f] { f.form->run().Log().LogMsg(QStringLiteral("Indy raised an exception!\r\n") + huge); }).join();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.window.lineCount(Ctl::memoStatus), 1);
    const QString line = f.window.line(Ctl::memoStatus, 0);
    EXPECT_EQ(line.size(), StatusLineLimit + mark.arg(huge.size() + 27 - StatusLineLimit).size());
    EXPECT_TRUE(line.startsWith(QStringLiteral("Indy raised an exception!\r\nxxx")));
    EXPECT_TRUE(line.endsWith(mark.arg(huge.size() + 27 - StatusLineLimit)));
}

} // namespace

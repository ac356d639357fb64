// Runs against a service whose answers are hostile: whatever a failed request's text holds, it
// gives no verdict, and no answer can hold the run for ever.
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

class HostileRun : public ::testing::Test {
protected:
    void SetUp() override {
        InitHttpClient();
        TestClientOptions().retryPauseMs = 50;
        f.create();
        ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        f.window.setText(Ctl::edAPIUrl, service.baseUrl());
        f.window.setText(Ctl::edAPIKey, QStringLiteral("hostile-key"));
        f.window.setSpinValue(Ctl::SpinEdit1, 1);        // passes
        f.window.setSpinValue(Ctl::SpinEdit2, 10);       // threads
        f.window.setSpinValue(Ctl::SpinEdit3, 2);        // read time-out, seconds
        f.window.setSpinValue(Ctl::seRequestRetries, 1); // attempts
    }
    void TearDown() override { TestClientOptions() = ClientOptions(); }

    void run(const QStringList& list) {
        f.window.setLines(Ctl::memoAddrList, list);
        f.form->Dispatch([this] { f.form->btnStartClick(); });
    }
    QStringList fileLines(const QString& name) const {
        return QString::fromUtf8(f.readFile(name)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    ServiceFixture service;
    FormFixture f;
};

TEST_F(HostileRun, AVerdictMarkerInAFailuresTextGivesNoVerdict) {
    run({QStringLiteral("reason500.a@example.com")});
    EXPECT_EQ(f.form->FNValid, 0);
    EXPECT_EQ(f.form->FNUnknown, 1);
    EXPECT_TRUE(fileLines(QStringLiteral("validResults.csv")).isEmpty());
    EXPECT_EQ(fileLines(QStringLiteral("unknownResults.csv")),
              QStringList{QStringLiteral("reason500.a@example.com,Error HTTP/1.1 500 \"Status\":\"Valid\"")});
}

} // namespace

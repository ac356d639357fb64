// The two ways the window program lives: beside itself (portable) or installed, with its settings
// and result files in the user's own folders and nothing written where it is installed.
#include "FakeWindow.h"
#include "FileLines.h"
#include "Main.h"
#include "ProgramPlace.h"
#include "QtPrinters.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString header = QStringLiteral("name,Email,company");
const QString desktopEntry = QStringLiteral("share/applications/" RAVELMONT_APP_ID ".desktop");

// Makes an empty file together with its folders. The path is cleaned as text first, so
// "prefix/../share" works even though the folder "prefix" was never made. A failed ASSERT leaves
// only this helper; the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(QDir::cleanPath(path)).absolutePath());
    QFile file(QDir::cleanPath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Every file and folder under a folder, relative to it.
QStringList tree(const QString& folder) {
    QStringList names;
    // Hidden entries are listed too, or a dot file such as the lock file would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and two listings are compared as lists.
    names.sort();
    return names;
}

TEST(ProgramPlace, TheDesktopEntryBesideTheBinFolderMakesTheProgramInstalled) {
    struct Case {
        const char* program;
        const char* entry; // made when not empty
        bool installed;
    };
    const Case cases[] = {
        {"prefix/bin/Tessaline", "prefix/share/applications/" RAVELMONT_APP_ID ".desktop", true},
        {"prefix/bin/Tessaline", "", false}, // a copied build folder
        {"prefix/Tessaline", "prefix/../share/applications/" RAVELMONT_APP_ID ".desktop", false}, // not in bin
        {"prefix/bin/Tessaline", "prefix/share/applications/other.desktop", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        // Only the entry is made, never the program file: the place is worked out from the
        // program's path and the entry. In the third case the entry ends up in
        // root/share/applications, one level above the program's folder as in an installed layout,
        // but that folder is called "prefix" and not "bin".
        if (*c.entry)
            touch(root.filePath(QString::fromLatin1(c.entry)));
        const QString program = root.filePath(QString::fromLatin1(c.program));
        const ProgramPlace place = FindProgramPlace(program);
        EXPECT_EQ(place.installed, c.installed) << c.program << " with " << c.entry;
        if (!c.installed) {
            EXPECT_EQ(place.settingsPath, QFileInfo(program).absolutePath() + QStringLiteral("/Tessaline.ini"));
            EXPECT_EQ(place.defaultResultFolder, QFileInfo(program).absolutePath());
        }
    }
}

// The window of a program installed in a temporary prefix, run by a user whose home is a
// temporary folder.
class InstalledWindow : public ::testing::Test {
protected:
    // The order matters: the environment is switched before the form looks for its folders, and
    // the prefix is listed after its two files are made but before the form starts, so that
    // anything the form writes there shows up as a difference.
    void SetUp() override {
        InitHttpClient();
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        touch(prefix() + QLatin1Char('/') + desktopEntry);
        touch(prefix() + QStringLiteral("/bin/Tessaline"));
        prefixBefore_ = tree(prefix());
        makeForm();
    }
    // The window lets go of the form before the form is destroyed, and the real environment comes
    // back only once the form is gone.
    void TearDown() override {
        window.attach(nullptr);
        form.reset();
        qputenv("HOME", savedHome_);
        // qgetenv gives a null array for a variable that was not set, which tells it apart from
        // one set to an empty value.
        if (savedConfig_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
    // Also serves as a restart: a second call builds a new form on the same window and settings
    // file. The window is detached first because the assignment destroys the old form.
    void makeForm() {
        window.attach(nullptr);
        form = std::make_unique<TForm1>(window, prefix() + QStringLiteral("/bin/Tessaline"));
        window.attach(form.get());
        form->Dispatch([this] { form->FormCreate(); });
        ASSERT_TRUE(window.errors.isEmpty()) << window.errors.join(u'\n').toStdString();
    }
    void run() {
        window.setText(Ctl::edAPIUrl, service.baseUrl());
        window.setText(Ctl::edAPIKey, QStringLiteral("place-test-key"));
        window.setLines(Ctl::memoAddrList, {header, QStringLiteral("ada,valid.ada@example.com,engines")});
        form->Dispatch([this] { form->btnStartClick(); });
        // The click returns while the run is still going, so events are handled until the run
        // reports its end.
        window.runEventsUntil([this] { return !form->runUnderWay(); });
        // value(0) gives an empty string when no message came, so that case fails the comparison
        // instead of reading past the end. It looks at the first message, so a test that runs
        // twice must clear the messages in between.
        ASSERT_EQ(window.messageHeads().value(0), QStringLiteral("Verification completed!"))
            << window.errors.join(u'\n').toStdString();
    }
    QString prefix() const { return root.filePath(QStringLiteral("prefix")); }
    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString settingsFile() const { return home() + QStringLiteral("/.config/Ravelmont/Tessaline.ini"); }
    QString documents() const { return home() + QStringLiteral("/Documents/Ravelmont"); }
    void expectPrefixUntouched() const { EXPECT_EQ(tree(prefix()), prefixBefore_); }

    // Members are destroyed in reverse order, so the temporary folder outlives the service, the
    // window and the form.
    QTemporaryDir root;
    ServiceFixture service;
    FakeWindow window;
    std::unique_ptr<TForm1> form;

private:
    QByteArray savedHome_, savedConfig_;
    QStringList prefixBefore_;
};

TEST_F(InstalledWindow, KeepsSettingsAndResultsInTheUsersFoldersAndWritesNothingInThePrefix) {
    EXPECT_TRUE(form->Installed());
    EXPECT_TRUE(QFileInfo(settingsFile()).isFile());
    EXPECT_EQ(window.text(Ctl::NumRetrLeftLabel), QStringLiteral("3"));
    EXPECT_EQ(window.text(Ctl::edResultFolder), documents());
    run();
    // StatusCode is put in right after the Email column, and company moves behind it, in the
    // header and in the address line alike.
    EXPECT_EQ(FileLines(documents() + QStringLiteral("/validResults.csv")),
              QStringList({QStringLiteral("name,Email,StatusCode,company"),
                           QStringLiteral("ada,valid.ada@example.com,250,engines")}));
    // The files for invalid and unknown results are there although the only address was valid.
    for (const char* name : {"allResults.csv", "invalidResults.csv", "unknownResults.csv", ".Tessaline.lock"})
        EXPECT_TRUE(QFileInfo::exists(documents() + QLatin1Char('/') + QLatin1String(name))) << name;
    // The form is shut down before the prefix is compared, so that what it writes on closing
    // counts as well.
    form->Dispatch([this] { form->FormDestroy(); });
    expectPrefixUntouched();
    // Nothing chosen, nothing saved: a later default still applies.
    QFile settings(settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("ResultFolder"));
}

TEST_F(InstalledWindow, AChosenResultFolderIsSavedAndTakesTheRunsFiles) {
    const QString chosen = root.filePath(QStringLiteral("lists/results"));
    QDir().mkpath(chosen);
    window.folderDialogAnswers = {chosen};
    form->Dispatch([this] { form->btnChooseResultFolderClick(); });
    EXPECT_EQ(window.folderDialogStarts, QStringList{documents()});
    EXPECT_EQ(window.text(Ctl::edResultFolder), chosen);
    run();
    EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral("/validResults.csv")));
    // The default folder is made when it is needed and not at start, so with another folder chosen
    // it must not exist at all.
    EXPECT_FALSE(QFileInfo::exists(documents()));
    // The next start shows it again.
    makeForm();
    EXPECT_EQ(window.text(Ctl::edResultFolder), chosen);
    expectPrefixUntouched();
}

// A hand-edited settings file may name the folder relative to itself; a run changes the working
// folder to the result folder, so such a name must not be read against the working folder.
TEST_F(InstalledWindow, ARelativeResultFolderIsTakenBesideTheSettingsFileRunAfterRun) {
    // The destructor puts the working folder back even when an ASSERT leaves the test early;
    // otherwise later tests in this process would start in a folder that has been removed.
    const struct KeepCurrent {
        QString path = QDir::currentPath();
        ~KeepCurrent() { QDir::setCurrent(path); }
    } keepCurrent;
    QDir().mkpath(root.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir::setCurrent(root.filePath(QStringLiteral("elsewhere"))));
    QFile settings(settingsFile());
    // Opening with WriteOnly empties the file, so the form made below finds only this one setting.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Parameters]\r\nResultFolder=results\r\n");
    settings.close();
    makeForm();
    const QString expected = QFileInfo(settingsFile()).absolutePath() + QStringLiteral("/results");
    EXPECT_EQ(window.text(Ctl::edResultFolder), expected);
    // The second round is the telling one: the first has left the working folder at the result
    // folder, where "results" read against it would mean results/results.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        window.messages.clear();
        window.questionAnswer = 1; // start over, should the journal ask
        run();
        // The header and one address make two lines; a second run that added to the first one's
        // file would leave more.
        EXPECT_EQ(FileLines(expected + QStringLiteral("/validResults.csv")).size(), 2);
    }
    EXPECT_TRUE(window.errors.isEmpty()) << window.errors.join(u'\n').toStdString();
    // The first name would appear if the setting were read against the folder left by a run, the
    // second if it were read against the working folder at start.
    EXPECT_FALSE(QFileInfo::exists(expected + QStringLiteral("/results")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("elsewhere/results"))));
}

TEST_F(InstalledWindow, CancellingTheFolderDialogKeepsTheFolderAndSavesNothing) {
    // No answer was put into folderDialogAnswers, which makes the dialog end as cancelled.
    form->Dispatch([this] { form->btnChooseResultFolderClick(); });
    EXPECT_EQ(window.text(Ctl::edResultFolder), documents());
    QFile settings(settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The key must be missing altogether; saving the default under it would pin the folder for
    // later starts.
    EXPECT_FALSE(settings.readAll().contains("ResultFolder"));
}

TEST_F(InstalledWindow, OpenMakesTheDefaultFolderAndHandsItToTheFileManager) {
    form->Dispatch([this] { form->btnOpenResultFolderClick(); });
    // No run has taken place, so it is the click that makes the folder.
    EXPECT_TRUE(QFileInfo(documents()).isDir());
    EXPECT_EQ(window.openedUrls, QStringList{QUrl::fromLocalFile(documents()).toString()});
}

TEST_F(InstalledWindow, OpenOnAFolderThatCannotBeMadeSaysWhyAndSpeaksOfNoVerification) {
    touch(home() + QStringLiteral("/Documents")); // a file where the folder would go
    form->Dispatch([this] { form->btnOpenResultFolderClick(); });
    // A plain file at Documents blocks the folder below it whatever rights the user has, so the
    // failure does not depend on who runs the test.
    ASSERT_EQ(window.errors.size(), 1);
    EXPECT_TRUE(window.errors[0].contains(home() + QStringLiteral("/Documents is not a folder")))
        << window.errors[0].toStdString();
    // The cause is worded as for a refused start, but the remark that nothing was verified belongs
    // to the start alone.
    EXPECT_FALSE(window.errors[0].contains(QStringLiteral("verified"))) << window.errors[0].toStdString();
    EXPECT_TRUE(window.openedUrls.isEmpty());
}

TEST_F(InstalledWindow, AResultFolderThatCannotBeMadeSaysWhyAndStartsNothing) {
    touch(home() + QStringLiteral("/Documents")); // a file where the folder would go
    window.setText(Ctl::edAPIUrl, service.baseUrl());
    window.setLines(Ctl::memoAddrList, {QStringLiteral("valid.ada@example.com")});
    form->Dispatch([this] { form->btnStartClick(); });
    ASSERT_EQ(window.errors.size(), 1);
    EXPECT_TRUE(window.errors[0].contains(home() + QStringLiteral("/Documents is not a folder")))
        << window.errors[0].toStdString();
    EXPECT_TRUE(window.errors[0].contains(QStringLiteral("so nothing was verified"))) << window.errors[0].toStdString();
    // No events are handled after the click: the refusal has to be complete when the click
    // returns, and the empty service log shows that no request went out.
    EXPECT_FALSE(form->run().Snapshot().running());
    EXPECT_TRUE(service.logLines().isEmpty());
}

} // namespace

/*
 * Checks how the form loads, shows, saves and protects its settings, working on real ini and key
 * files. The fixture points the key file at a private folder for the length of a test and holds a
 * form whose file is Tessaline.ini. A typical test writes raw bytes or fills the window's
 * controls, runs a handler through Dispatch, then compares the file or opens a second form on the
 * same path. That second form shares nothing with the first but the files, so it sees what was
 * really stored. Failures in a handler arrive as texts in window.errors. Tests that damage the key
 * file do so after a save has made it.
 */
#include "FifoWatchdog.h"
#include "FormFixture.h"
#include "Parameters.h"
#include "ProtectedKey.h"
#include "ServiceFixture.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

// Long enough that a chance match of its first 12 characters in a file can be ruled out, and with
// lower-case letters, so the upper-case trace searched for below is a different text.
const QString ApiKey = u"3f2a9c0d-77e1-4b7e-9c1d-a1b2c3d4e5f6"_s;

class SettingsTest : public ::testing::Test {
protected:
    // GoogleTest calls this after the members are constructed, so f.form exists before the key
    // file is redirected. Loading and saving must wait until the test body.
    void SetUp() override { SetKeyFileDirectoryForTests(keys.path()); }
    // Runs even when a failed ASSERT ended the test early, so a test that switched the key folder
    // need not switch it back. It also runs before keys is destroyed, so the override does not
    // outlive the folder.
    void TearDown() override { SetKeyFileDirectoryForTests(QString()); }

    QString settingsPath() const { return f.form->SettingsPath(); }
    QByteArray settings() const { return f.readFile(u"Tessaline.ini"_s); }
    void writeSettings(const QByteArray& bytes) const { f.writeFile(u"Tessaline.ini"_s, bytes); }
    // Goes through Dispatch instead of calling the handler directly, so a failed handler leaves
    // its text in f.window.errors, where expectNoErrors() and the failure tests look for it.
    void run(void (TForm1::*handler)()) {
        f.form->Dispatch([this, handler] { (f.form.get()->*handler)(); });
    }
    void expectNoErrors() const { EXPECT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString(); }
    // The parameters as a fresh window loads them from the file.
    struct Loaded {
        // readTimeout is in milliseconds here while the file and the box hold seconds: 200 in the
        // file is 200000 here. The order of the fields matters, as tests and loadedIn() fill them
        // by position.
        int unknownRetries, maxThreads, readTimeout, requestRetries;
        QString key, url;
        bool operator==(const Loaded&) const = default;
    };
    // Runs LoadSettings alone, not the full start-up, so it reads the file without writing missing
    // keys into it. The fixture's own form is not touched.
    Loaded loadInNewWindow() const {
        FakeWindow window;
        TForm1 form(window, f.dir.filePath(u"Tessaline"_s));
        window.attach(&form);
        form.Dispatch([&] { form.LoadSettings(); });
        EXPECT_TRUE(window.errors.isEmpty());
        // form was declared last and is destroyed first, so the window must let go of its pointer
        // before that. The form itself can still be read after this.
        window.attach(nullptr);
        return loadedIn(form);
    }
    Loaded loaded() const { return loadedIn(*f.form); }
    // What a window took from the settings: the values a run would start with.
    static Loaded loadedIn(const TForm1& form) {
        // The thread cap and the retry budget are kept by the run and come from its snapshot; the
        // other four come from the form's run settings. No run has been started, so the budget
        // still equals the loaded UnknownRetries.
        const RunSettings run = form.runSettings();
        return {form.run().Snapshot().budgetLeft,
                form.run().Snapshot().threadCap,
                run.readTimeoutMs,
                run.requestRetries,
                run.apiKey,
                run.apiUrl};
    }

    // The key is saved protected for the service, then the protecting key file is another user's.
    void saveKeyThenLoseItsKeyFile(const ServiceFixture& service, const QTemporaryDir& otherUser) {
        f.create();
        f.window.setText(Ctl::edAPIKey, ApiKey);
        f.window.setText(Ctl::edAPIUrl, service.baseUrl());
        run(&TForm1::SaveSettings);
        // The switch must follow the save: the value in the ini file was protected with the key
        // file in keys, and forms opened from now on look in a folder that has none. The caller
        // must keep otherUser alive as long as such a form is used.
        SetKeyFileDirectoryForTests(otherUser.path());
    }

    // Declared before f and so destroyed after it: the key folder is still there while the form
    // goes away.
    QTemporaryDir keys;
    FormFixture f;
};

// No save is asked for here; create() alone writes the defaults when there is no file. Comparing
// the bytes pins the order of the keys and the CRLF line ends.
TEST_F(SettingsTest, FirstStartWritesEveryKeyInOrder) {
    f.create();
    expectNoErrors();
    EXPECT_EQ(settings(), "[Parameters]\r\nUnknownRetries=3\r\nMaxthreads=10\r\nReadTimeout=200\r\nAPIUrl=\r\n"
                          "APIKey=\r\nRequestRetries=1\r\nAskEachAddressOnce=0\r\n");
    EXPECT_FALSE(f.window.isChecked(Ctl::cbAskEachAddressOnce));
    EXPECT_EQ(f.window.spinValue(Ctl::SpinEdit1), 3);
    EXPECT_EQ(f.window.spinValue(Ctl::SpinEdit2), 10);
    EXPECT_EQ(f.window.spinValue(Ctl::SpinEdit3), 200);
    EXPECT_EQ(f.window.spinValue(Ctl::seRequestRetries), 1);
    EXPECT_EQ(loaded(), (Loaded{3, 10, 200000, 1, QString(), QString()}));
    EXPECT_TRUE(f.window.text(Ctl::edAPIKey).isEmpty());
    EXPECT_TRUE(f.window.text(Ctl::edAPIUrl).isEmpty());
}

// One piece of file text and the numbers a fresh window must take from it, with readTimeout in
// milliseconds. The key and the URL are expected to stay empty.
struct ValueCase {
    QByteArray lines; // under [Parameters]
    int unknownRetries, maxThreads, readTimeout, requestRetries;
};

// A missing key and an unreadable value can differ: without Maxthreads the cap is 10, but an empty
// value, abc, 1 2 or a huge run of digits gives 100. A readable number is clamped instead, to
// 1..4096 for threads, so 5000 gives 4096 and -0x10, which is -16, gives 1. UnknownRetries is held
// to 0..10, and RequestRetries is at least 1.
TEST_F(SettingsTest, ValuesDefaultsAndFallbacksAtStart) {
    // ReadTimeout is multiplied by 1000 into an int, so 2147483 seconds is the largest that fits
    // and 3000000 is cut to it, while 2147483648 does not fit an int even as seconds and falls
    // back to 200. Names match in any case, the first of two equal keys wins (12, not 99), blanks
    // and quotes around a value are dropped, and 0x10 and $1f are read as hexadecimal 16 and 31.
    const QList<ValueCase> cases = {
        {"", 3, 10, 200000, 1},
        {"Maxthreads=\r\n", 3, 100, 200000, 1},
        {"Maxthreads=abc\r\n", 3, 100, 200000, 1},
        {"Maxthreads=1 2\r\n", 3, 100, 200000, 1},
        {"Maxthreads=0\r\n", 3, 1, 200000, 1},
        {"Maxthreads=5000\r\n", 3, 4096, 200000, 1},
        {"Maxthreads=-0x10\r\n", 3, 1, 200000, 1},
        {"Maxthreads=" + QByteArray(100 * 1024, '1') + "\r\n", 3, 100, 200000, 1},
        {"Maxthreads=12\r\nMaxthreads=99\r\n", 3, 12, 200000, 1},
        {"UnknownRetries=50\r\n", 10, 10, 200000, 1},
        {"UnknownRetries=-1\r\n", 0, 10, 200000, 1},
        {"UnknownRetries=\r\n", 3, 10, 200000, 1},
        {"RequestRetries=0x10\r\n", 3, 10, 200000, 16},
        {"RequestRetries=$1f\r\n", 3, 10, 200000, 31},
        {"RequestRetries=0\r\n", 3, 10, 200000, 1},
        {"RequestRetries=\r\n", 3, 10, 200000, 1},
        {"ReadTimeout=30\r\n", 3, 10, 30000, 1},
        {"ReadTimeout=0\r\n", 3, 10, 0, 1},
        {"ReadTimeout=  45  \r\n", 3, 10, 45000, 1},
        {"ReadTimeout=\"+12\"\r\n", 3, 10, 12000, 1},
        {"ReadTimeout=2147483\r\n", 3, 10, 2147483000, 1},
        {"ReadTimeout=3000000\r\n", 3, 10, 2147483000, 1},
        {"ReadTimeout=-5\r\n", 3, 10, 0, 1},
        {"ReadTimeout=2147483648\r\n", 3, 10, 200000, 1},
        {"MAXTHREADS=7\r\nunknownretries=4\r\nREADTIMEOUT=9\r\nrequestRETRIES=2\r\n", 4, 7, 9000, 2},
    };
    for (const ValueCase& c : cases) {
        writeSettings("[Parameters]\r\n" + c.lines);
        const Loaded got = loadInNewWindow();
        EXPECT_EQ(got, (Loaded{c.unknownRetries, c.maxThreads, c.readTimeout, c.requestRetries, {}, {}}))
            << c.lines.left(80).toStdString();
    }
}

TEST_F(SettingsTest, MissingEmptyBinaryAndTruncatedFilesGiveWhatCanBeRead) {
    const Loaded defaults{3, 10, 200000, 1, {}, {}};
    EXPECT_EQ(loadInNewWindow(), defaults);
    EXPECT_FALSE(QFile::exists(settingsPath())); // reading makes no file
    // This function reads the key and URL straight from a path, without a form, so it has to cope
    // with a missing file by itself.
    EXPECT_EQ(ReadSavedApiAccess(settingsPath()).key, QString());

    writeSettings(QByteArray());
    EXPECT_EQ(loadInNewWindow(), defaults);

    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray noise(4096, Qt::Uninitialized);
    for (char& b : noise)
        b = static_cast<char>(random());
    writeSettings(noise);
    EXPECT_EQ(loadInNewWindow(), defaults);

    // The last line stops without a line end, as if 10 had been cut after its first digit. It
    // still counts and gives 1, while the keys that never came take their defaults.
    writeSettings("[Parameters]\r\nUnknownRetries=5\r\nAPIUrl=http://h\r\nMaxthreads=1");
    EXPECT_EQ(loadInNewWindow(), (Loaded{5, 1, 200000, 1, {}, u"http://h"_s}));
}

TEST_F(SettingsTest, Utf16SettingsAreReadAndStayUtf16) {
    for (const bool bigEndian : {false, true}) {
        const QString text =
            u"[Parameters]\r\nUnknownRetries=4\r\nAPIUrl=https://\u00E9x.example\r\nAPIKey=plain\r\n"_s;
        // Neither byte of the mark is zero, so building the array from a C string keeps both. A
        // QByteArray made this way would stop at a zero byte.
        QByteArray bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const QChar c : text) {
            // Split by hand so the result does not depend on the machine's byte order: U+00E9
            // gives hi 00 and lo E9, stored as E9 00 in the little-endian file and 00 E9 in the
            // other.
            const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
            bytes.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
        }
        writeSettings(bytes);
        const Loaded expected{4, 10, 200000, 1, u"plain"_s, u"https://\u00E9x.example"_s};
        EXPECT_EQ(loadInNewWindow(), expected);
        // The save writes what the form holds, so the file has to be loaded into it first;
        // otherwise the final comparison would see other values.
        run(&TForm1::LoadSettings);
        run(&TForm1::SaveSettings);
        expectNoErrors();
        // The first two bytes are the byte order mark, so this shows the save kept the encoding
        // and did not turn the file into UTF-8.
        EXPECT_TRUE(settings().startsWith(bytes.first(2)));
        EXPECT_EQ(loadInNewWindow(), expected);
    }
}

// The blanks around the URL must survive the round trip, although the loader drops bare blanks
// around a value written by hand. The form and ReadSavedApiAccess() are checked separately, as
// both must give back the same key and URL.
TEST_F(SettingsTest, SavedParametersComeBackInANewWindow) {
    f.create();
    f.window.setSpinValue(Ctl::SpinEdit1, 7);
    f.window.setSpinValue(Ctl::SpinEdit2, 123);
    f.window.setSpinValue(Ctl::SpinEdit3, 45);
    f.window.setSpinValue(Ctl::seRequestRetries, 5);
    f.window.setText(Ctl::edAPIUrl, u" https://api.example/v1 "_s);
    f.window.setText(Ctl::edAPIKey, ApiKey);
    run(&TForm1::SaveSettings);
    expectNoErrors();
    EXPECT_EQ(loadInNewWindow(), (Loaded{7, 123, 45000, 5, ApiKey, u" https://api.example/v1 "_s}));
    const SavedApiAccess saved = ReadSavedApiAccess(settingsPath());
    EXPECT_EQ(saved.key, ApiKey);
    EXPECT_EQ(saved.url, u" https://api.example/v1 "_s);
}

// Only 1 asks each address once; the box is shown, saved after the other keys and handed to the run.
TEST_F(SettingsTest, AskEachAddressOnceIsOneOrElseOff) {
    // Returns what a fresh form would hand to a run. The comparison inside also makes sure, for
    // whatever text the file held, that the box on the page shows the same state.
    const auto askOnceInNewWindow = [this] {
        FakeWindow window;
        TForm1 form(window, f.dir.filePath(u"Tessaline"_s));
        window.attach(&form);
        form.Dispatch([&] { form.LoadSettings(); });
        window.attach(nullptr);
        EXPECT_EQ(window.isChecked(Ctl::cbAskEachAddressOnce), form.runSettings().askEachAddressOnce);
        return form.runSettings().askEachAddressOnce;
    };
    // Blanks and letter case do not matter, so the spaced lower-case line counts as 1. The values
    // 2 and -1 are valid numbers and still mean off, so this is not a test for nonzero.
    const std::pair<QByteArray, bool> cases[] = {
        {"", false},
        {"AskEachAddressOnce=0\r\n", false},
        {"AskEachAddressOnce=1\r\n", true},
        {"askeachaddressonce = 1 \r\n", true},
        {"AskEachAddressOnce=2\r\n", false},
        {"AskEachAddressOnce=-1\r\n", false},
        {"AskEachAddressOnce=yes\r\n", false},
        {"AskEachAddressOnce=\r\n", false},
    };
    for (const auto& [lines, expected] : cases) {
        writeSettings("[Parameters]\r\n" + lines);
        EXPECT_EQ(askOnceInNewWindow(), expected) << lines.toStdString();
    }

    // Starting from a file with one key makes the start and the save add the missing ones, and the
    // check on the file's end then shows where the new key lands.
    writeSettings("[Parameters]\r\nMaxthreads=7\r\n");
    f.create();
    f.window.setChecked(Ctl::cbAskEachAddressOnce, true);
    run(&TForm1::SaveSettings);
    expectNoErrors();
    EXPECT_TRUE(settings().endsWith("RequestRetries=1\r\nAskEachAddressOnce=1\r\n")) << settings().toStdString();
    EXPECT_TRUE(askOnceInNewWindow());
    // Clearing the box must replace the stored 1, or the next window would still load it as on.
    f.window.setChecked(Ctl::cbAskEachAddressOnce, false);
    run(&TForm1::SaveSettings);
    EXPECT_FALSE(askOnceInNewWindow());
}

TEST_F(SettingsTest, TheSettingsFileHoldsNoTraceOfTheKey) {
    f.create();
    f.window.setText(Ctl::edAPIKey, ApiKey);
    run(&TForm1::SaveSettings);
    // Both ways of storing the key are used, since the button and the full save are separate
    // handlers and either could leave a trace.
    run(&TForm1::btnActivateAPIKeyClick);
    expectNoErrors();
    const QByteArray file = settings();
    QByteArray keyFile;
    {
        QFile key(KeyFilePath());
        // Must be fatal: with an unopened file keyFile would stay empty, and the searches in it
        // below would pass without having looked at anything.
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        keyFile = key.readAll();
    }
    const QByteArray utf8 = ApiKey.toUtf8();
    // QString::size() counts 16-bit units, hence twice as many bytes. This is the key as it lies
    // in memory, which would show up if a raw buffer had been written.
    const QByteArray utf16(reinterpret_cast<const char*>(ApiKey.utf16()), ApiKey.size() * 2);
    // Besides the plain key, these are its simple reversible spellings, and the first 12
    // characters catch a key that was written in part.
    for (const QByteArray& trace : {utf8, utf8.toUpper(), utf8.toBase64(), utf8.toBase64(QByteArray::Base64UrlEncoding),
                                    utf8.toHex(), utf16, utf8.left(12)}) {
        EXPECT_FALSE(file.contains(trace)) << trace.toStdString();
        EXPECT_FALSE(keyFile.contains(trace)) << trace.toStdString();
    }
    // Without this, the searches above would also pass if the key had not been saved at all.
    EXPECT_TRUE(file.contains("APIKey=enc1:"));
}

TEST_F(SettingsTest, SaveApiKeyChangesOnlyItsTwoKeys) {
    // Mixes what an editor may leave behind: both kinds of line end, comments, blanks around names
    // and values, another letter case, a quoted value, and an APIUrl in a different section that
    // must not be taken for ours.
    const QByteArray before = "; Tessaline settings, edited by hand\r\n"
                              "\r\n"
                              "[Window]\n"
                              "Left = 10\n"
                              "[ parameters ]\r\n"
                              "  unknownretries =   5   \r\n"
                              "maxthreads=\t12\r\n"
                              "# the key\r\n"
                              "apikey = \"old-plain-key\"\r\n"
                              "ReadTimeout=30\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "APIUrl=http://other.example\r\n";
    writeSettings(before);
    f.create();
    EXPECT_EQ(f.window.text(Ctl::edAPIKey), u"old-plain-key"_s);
    f.window.setText(Ctl::edAPIKey, ApiKey);
    f.window.setText(Ctl::edAPIUrl, u"https://api.example"_s);
    run(&TForm1::btnActivateAPIKeyClick);
    expectNoErrors();
    EXPECT_EQ(f.window.messages, QStringList{u"API key has been saved"_s});
    EXPECT_FALSE(f.window.waitCursor());

    QByteArray after = settings();
    const qsizetype start = after.indexOf("APIKey=enc1:");
    // The replacement below needs a real position, so the test ends here when no protected value
    // was written.
    ASSERT_GE(start, 0);
    const qsizetype end = after.indexOf("\r\n", start);
    // The protected text is not known in advance, so it is swapped for a fixed mark and the rest
    // can be compared byte for byte.
    after.replace(start, end - start, "APIKey=<protected>");
    // The key's line is replaced where it stood, with the name in its standard spelling. The
    // section had no APIUrl, so one is added after its last key, ahead of the blank line, and the
    // one under [Other] stays as it was.
    EXPECT_EQ(after, QByteArray("; Tessaline settings, edited by hand\r\n"
                                "\r\n"
                                "[Window]\n"
                                "Left = 10\n"
                                "[ parameters ]\r\n"
                                "  unknownretries =   5   \r\n"
                                "maxthreads=\t12\r\n"
                                "# the key\r\n"
                                "APIKey=<protected>\r\n"
                                "ReadTimeout=30\r\n"
                                "APIUrl=https://api.example\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "APIUrl=http://other.example\r\n"));
    const SavedApiAccess saved = ReadSavedApiAccess(settingsPath());
    EXPECT_EQ(saved.key, ApiKey);
    EXPECT_EQ(saved.url, u"https://api.example"_s);
}

// The old key could be read here, so an empty box means the user removed it and the stored value
// is cleared. Compare the unreadable key further down, where an empty box must leave the stored
// value alone. An empty key gets no enc1: prefix.
TEST_F(SettingsTest, AnEmptyKeyIsSavedAsAnEmptyValue) {
    writeSettings("[Parameters]\r\nAPIKey=something\r\nAPIUrl=http://h\r\n");
    f.create();
    f.window.setText(Ctl::edAPIKey, QString());
    run(&TForm1::btnActivateAPIKeyClick);
    EXPECT_EQ(settings(), "[Parameters]\r\nAPIKey=\r\nAPIUrl=http://h\r\n");
}

TEST_F(SettingsTest, APlainKeyIsReadAndSavedProtectedAtExit) {
    writeSettings("[Parameters]\r\nAPIKey=" + ApiKey.toUtf8() + "\r\n");
    f.create();
    EXPECT_EQ(f.window.text(Ctl::edAPIKey), ApiKey);
    EXPECT_EQ(f.form->runSettings().apiKey, ApiKey);
    // FormDestroy is called as an ordinary handler: it does the exit save, but the form object
    // lives on until the fixture ends.
    run(&TForm1::FormDestroy);
    expectNoErrors();
    EXPECT_FALSE(settings().contains(ApiKey.toUtf8()));
    EXPECT_TRUE(settings().contains("APIKey=enc1:"));
    EXPECT_EQ(loadInNewWindow().key, ApiKey);
}

// A window started on the fixture's folder, as a later start of the program.
struct LaterStart {
    // Runs the whole start-up through FormCreate, unlike loadInNewWindow(), so the log lines
    // written at start can be checked. programPath is the settings path without its .ini ending.
    explicit LaterStart(const QString& programPath) : form(window, programPath) {
        window.attach(&form);
        form.Dispatch([this] { form.FormCreate(); });
    }
    // The window's pointer is cleared while form still exists; the members are destroyed after
    // this body.
    ~LaterStart() { window.attach(nullptr); }
    void run(void (TForm1::*handler)()) {
        form.Dispatch([this, handler] { (form.*handler)(); });
    }
    bool logged(const QString& start) const {
        const QStringList log = window.copyLines(Ctl::memoStatus);
        return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.startsWith(start); });
    }
    // Must stay above form: members are constructed in this order and form takes the window in its
    // constructor, and in reverse order the window outlives the form.
    FakeWindow window;
    TForm1 form;
};

// Passed to logged(), which compares the start of a line, so text that follows it in the log is
// left open.
const QString KeyUnreadable = u"MSG: The saved API key could not be read and must be entered again"_s;

// A stored key that cannot be turned back is never erased: the box stays empty, the log says so,
// and every save leaves the stored value as it was until the user types a key.
TEST_F(SettingsTest, AStoredKeyThatCannotBeReadIsKeptUntilANewOneIsTyped) {
    f.create();
    f.window.setText(Ctl::edAPIKey, ApiKey);
    f.window.setText(Ctl::edAPIUrl, u"http://h"_s);
    run(&TForm1::SaveSettings);
    const QByteArray good = settings();
    // Kept from the start, because one of the cases below moves the key folder and KeyFilePath()
    // would then name another file.
    const QString keyFile = KeyFilePath();
    QTemporaryDir otherUser;
    QByteArray tampered = good;
    // The searched text is 12 characters long, so adding 20 lands on the ninth character of the
    // protected value. Choosing between A and B makes sure that the character really changes.
    const qsizetype at = tampered.indexOf("APIKey=enc1:") + 20;
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        // A failed ASSERT inside one of these lambdas leaves just the lambda; the test is marked
        // as failed, but the case goes on.
        std::function<void()> damage;
        std::function<void()> repair; // brings the right key file back
    };
    const QList<Case> cases = {
        {"tampered value", [&] { writeSettings(tampered); }, [&] { writeSettings(good); }},
        {"another user's key file", [&] { SetKeyFileDirectoryForTests(otherUser.path()); },
         [&] { SetKeyFileDirectoryForTests(keys.path()); }},
        {"key file of the wrong size",
         [&] {
             // Moved aside, not overwritten, so that the repair can bring back the very same key
             // file; a new one could not turn the stored value back.
             ASSERT_TRUE(QFile::rename(keyFile, keyFile + u".right"_s));
             QFile file(keyFile);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("wrong size");
         },
         [&] {
             // QFile::rename() does not replace an existing file, so the damaged one has to go
             // first.
             QFile::remove(keyFile);
             ASSERT_TRUE(QFile::rename(keyFile + u".right"_s, keyFile));
         }},
        {"key file replaced by a pipe",
         [&] {
             ASSERT_TRUE(QFile::rename(keyFile, keyFile + u".right"_s));
             // Opening a pipe for reading can wait forever for a writer, so this case checks that
             // the key file is not simply opened and read.
             ASSERT_EQ(::mkfifo(QFile::encodeName(keyFile).constData(), 0600), 0);
         },
         [&] {
             QFile::remove(keyFile);
             ASSERT_TRUE(QFile::rename(keyFile + u".right"_s, keyFile));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        // Taken after the damage, since the first case changes the settings file itself and that
        // changed text is what must be kept.
        const QByteArray stored = settings();
        {
            // Has to stand before the later start, because start-up already reads the key file. If
            // the program blocks on the pipe, rescued() reports it.
            const FifoWatchdog watchdog(keyFile);
            // Cuts off the four characters of .ini, since the form is given the program's path and
            // adds the ending itself.
            LaterStart later(f.form->SettingsPath().chopped(4));
            EXPECT_TRUE(later.window.text(Ctl::edAPIKey).isEmpty());
            EXPECT_TRUE(later.form.runSettings().apiKey.isEmpty());
            EXPECT_EQ(later.window.text(Ctl::edAPIUrl), u"http://h"_s);
            EXPECT_TRUE(later.logged(KeyUnreadable))
                << later.window.copyLines(Ctl::memoStatus).join(u'\n').toStdString();
            // The box is empty, so a button that simply stored its content would wipe the key. The
            // exit save after it is checked for the same thing, and neither may report an error.
            later.run(&TForm1::btnActivateAPIKeyClick);
            later.run(&TForm1::FormDestroy); // the exit save
            EXPECT_TRUE(later.window.errors.isEmpty()) << later.window.errors.join(u'\n').toStdString();
            EXPECT_FALSE(watchdog.rescued()) << "blocked on the pipe";
        }
        EXPECT_EQ(settings(), stored);
        c.repair();
        // With the right key file back, the old key can be read again, which shows that nothing
        // needed for it was lost, including the key file itself.
        EXPECT_EQ(loadInNewWindow().key, ApiKey);
    }

    // Once the user types a key, it is saved.
    writeSettings(tampered);
    {
        LaterStart later(f.form->SettingsPath().chopped(4));
        // Set after the start-up, so it counts as typed by the user, and the exit save may now
        // replace the value that could not be read.
        later.window.setText(Ctl::edAPIKey, u"typed-key"_s);
        later.run(&TForm1::FormDestroy);
        EXPECT_TRUE(later.window.errors.isEmpty());
    }
    EXPECT_EQ(loadInNewWindow().key, u"typed-key"_s);
    EXPECT_EQ(ReadSavedApiAccess(settingsPath()).key, u"typed-key"_s);
}

// Start with a saved key that cannot be turned back and an empty key box: the window says why
// before anything is asked, instead of asking with an empty key; a typed key runs as ever.
TEST_F(SettingsTest, StartWithASavedKeyThatCannotBeReadSaysSoAndAsksNothing) {
    ServiceFixture service;
    QTemporaryDir otherUser;
    saveKeyThenLoseItsKeyFile(service, otherUser);
    LaterStart later(f.form->SettingsPath().chopped(4));
    // With an address in the list, the run has something to ask about, so an empty list cannot be
    // the reason for its not starting.
    later.window.setLines(Ctl::memoAddrList, {u"valid.a@example.com"_s});
    later.run(&TForm1::btnStartClick);
    // Fatal because the checks below call first(), which needs a message to be there. They compare
    // its start and its end and leave out the middle, which goes on about the key file.
    ASSERT_EQ(later.window.messages.size(), 1);
    EXPECT_TRUE(later.window.messages.first().startsWith(
        u"The saved API key could not be read and must be entered again (the key file "_s))
        << later.window.messages.first().toStdString();
    EXPECT_TRUE(later.window.messages.first().endsWith(u"Type the key on the Parameters page, then start again."_s))
        << later.window.messages.first().toStdString();
    EXPECT_FALSE(later.form.run().Snapshot().running());
    // The service's own log is the proof that nothing was asked; the message alone would not rule
    // out a request with an empty key.
    EXPECT_EQ(service.logLines().filter(u"GET "_s), QStringList());
    EXPECT_TRUE(later.window.errors.isEmpty()) << later.window.errors.join(u'\n').toStdString();
}

// Check quota likewise says why instead of asking with an empty key and calling the key invalid.
TEST_F(SettingsTest, CheckQuotaWithASavedKeyThatCannotBeReadSaysSoAndAsksNothing) {
    ServiceFixture service;
    QTemporaryDir otherUser;
    saveKeyThenLoseItsKeyFile(service, otherUser);
    LaterStart later(f.form->SettingsPath().chopped(4));
    later.run(&TForm1::btnCheckQuotaClick);
    // The message may come after the handler has returned, so events are run until there is one.
    later.window.runEventsUntil([&] { return !later.window.messages.isEmpty(); });
    ASSERT_EQ(later.window.messages.size(), 1);
    EXPECT_TRUE(later.window.messages.first().startsWith(
        u"The saved API key could not be read and must be entered again (the key file "_s))
        << later.window.messages.first().toStdString();
    EXPECT_TRUE(later.window.messages.first().endsWith(
        u"Type the key on the Parameters page and press Save API key, then check again."_s))
        << later.window.messages.first().toStdString();
    // The refusal must also put the button back, with its normal caption and enabled, or the user
    // could not check again after typing the key.
    EXPECT_EQ(later.window.text(Ctl::btnCheckQuota), u"Check quota"_s);
    EXPECT_TRUE(later.window.isEnabled(Ctl::btnCheckQuota));
    EXPECT_EQ(service.logLines().filter(u"GET "_s), QStringList());
    EXPECT_TRUE(later.window.errors.isEmpty()) << later.window.errors.join(u'\n').toStdString();
}

TEST_F(SettingsTest, AKeyFileOthersCanReadIsNarrowedWithALogLine) {
    f.create();
    f.window.setText(Ctl::edAPIKey, ApiKey);
    run(&TForm1::SaveSettings);
    // The key file is made by the save above, so its mode can be widened only after that.
    ASSERT_EQ(::chmod(QFile::encodeName(KeyFilePath()).constData(), 0644), 0);
    LaterStart later(f.form->SettingsPath().chopped(4));
    EXPECT_EQ(later.window.text(Ctl::edAPIKey), ApiKey);
    EXPECT_TRUE(
        later.logged(u"MSG: Other users could read the key file "_s + KeyFilePath() + u"; its mode is now 0600"_s))
        << later.window.copyLines(Ctl::memoStatus).join(u'\n').toStdString();
    // Qt reports the current user's rights beside the owner's, so mode 0600 on one's own file
    // shows as these four flags. A remaining group or other flag would break the equality.
    EXPECT_EQ(QFile::permissions(KeyFilePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// A key file that cannot be used fails "Save API key" with a message naming it, and writes nothing.
TEST_F(SettingsTest, AKeyFileThatCannotBeUsedStopsTheSaveApiKeyButton) {
    f.create();
    const QByteArray before = settings();
    // mkpath fails over an existing file, so this also shows that a first start with an empty key
    // makes no key file.
    ASSERT_TRUE(QDir().mkpath(KeyFilePath())); // a folder in the key file's place
    f.window.setText(Ctl::edAPIKey, ApiKey);
    run(&TForm1::btnActivateAPIKeyClick);
    ASSERT_EQ(f.window.errors.size(), 1);
    EXPECT_TRUE(f.window.errors.first().contains(KeyFilePath())) << f.window.errors.first().toStdString();
    // The message has to name the file but must not give away the key that was being saved.
    EXPECT_FALSE(f.window.errors.first().contains(ApiKey));
    EXPECT_TRUE(f.window.messages.isEmpty());
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(QFileInfo(KeyFilePath()).isDir());
}

// The stored form of a key must fit in what the settings reader gives back (2047 characters).
TEST_F(SettingsTest, SaveApiKeyRefusesAKeyWhoseStoredFormWouldNotReadBackWhole) {
    f.create();
    struct Case {
        QString key;
        bool fits;
    };
    // The limit goes by UTF-8 bytes, not characters: 1502 times x fits and 1503 does not; 751
    // two-byte letters are also 1502 bytes and fit, while 752 make 1504 and are refused.
    const QList<Case> cases = {
        {QString(1502, u'x'), true},      {QString(1503, u'x'), false},
        {QString(751, u'\u00E9'), true}, // two bytes each in UTF-8
        {QString(752, u'\u00E9'), false}, {QString(100'000, u'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.size());
        // Both lists keep growing over the cases, so they are emptied for the checks on exactly
        // one error or message.
        f.window.errors.clear();
        f.window.messages.clear();
        // Read anew for each case, since a key that fits changes the file, and a refused one must
        // leave it as the case before left it.
        const QByteArray before = settings();
        f.window.setText(Ctl::edAPIKey, c.key);
        run(&TForm1::btnActivateAPIKeyClick);
        if (c.fits) {
            expectNoErrors();
            EXPECT_EQ(f.window.messages, QStringList{u"API key has been saved"_s});
            EXPECT_EQ(ReadSavedApiAccess(settingsPath()).key, c.key);
            EXPECT_EQ(loadInNewWindow().key, c.key);
        } else {
            ASSERT_EQ(f.window.errors.size(), 1);
            EXPECT_TRUE(f.window.errors.first().contains(u"too long"_s)) << f.window.errors.first().toStdString();
            EXPECT_TRUE(f.window.messages.isEmpty());
            EXPECT_EQ(settings(), before);
        }
    }
}

// A full disk: "Save API key" and the exit save are refused with the settings file's path, the
// old file stays byte for byte and no temporary file is left.
TEST_F(SettingsTest, AFullDiskLeavesTheOldSettingsFileWhole) {
    // A fixture of its own, with the program in a subfolder that the small disk can be mounted on.
    // It is declared before disk, so the mount object is destroyed before the folder beneath it,
    // and the disk must be in place before create() writes the file.
    FormFixture g(u"small/Tessaline"_s);
    const SmallTmpfs disk(g.path(u"small"_s), 64);
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    g.create();
    g.window.setText(Ctl::edAPIKey, ApiKey);
    g.window.setText(Ctl::edAPIUrl, u"https://api.example"_s);
    g.form->Dispatch([&] { g.form->btnActivateAPIKeyClick(); });
    ASSERT_TRUE(g.window.errors.isEmpty()) << g.window.errors.join(u'\n').toStdString();
    const QByteArray before = g.readFile(u"small/Tessaline.ini"_s);
    // The disk is filled only after a good save, so there is an old file to lose.
    disk.fill();

    g.window.messages.clear();
    g.window.setText(Ctl::edAPIKey, u"another-key"_s);
    g.window.setText(Ctl::edAPIUrl, u"https://other.example/with/a/much/longer/path"_s);
    // Changes a value that the button does not save, so the exit save has a change of its own to
    // write.
    g.window.setSpinValue(Ctl::SpinEdit2, 77);
    g.form->Dispatch([&] { g.form->btnActivateAPIKeyClick(); });
    g.form->Dispatch([&] { g.form->FormDestroy(); });
    const QString unable = u"Unable to write to "_s + g.form->SettingsPath();
    // Two equal texts, one from the button and one from the exit save: the first failure must not
    // keep the second save from being tried and reported.
    EXPECT_EQ(g.window.errors, QStringList({unable, unable}));
    EXPECT_TRUE(g.window.messages.isEmpty());
    EXPECT_FALSE(g.window.waitCursor());
    EXPECT_EQ(g.readFile(u"small/Tessaline.ini"_s), before);
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would be found. The filler entry comes from disk.fill().
    QStringList left = QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({u"Tessaline.ini"_s, u"filler"_s}));
}

// Anything but a file at the settings path at the first start is a settings file that cannot be
// written: the error box, and the later start-up steps are not done.
TEST_F(SettingsTest, AFolderOrAPipeAtTheSettingsPathFailsTheFirstStart) {
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        // A new fixture for each kind, so that the second finds nothing left at its path by the
        // first.
        FormFixture g;
        const QString path = g.form->SettingsPath();
        if (pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));
        {
            const FifoWatchdog watchdog(path);
            g.create();
            EXPECT_FALSE(watchdog.rescued()) << "blocked on the pipe";
        }
        EXPECT_EQ(g.window.errors, QStringList{u"Unable to write to "_s + path});
        EXPECT_EQ(g.window.currentPage(), 4);
        // The label still shows its own name and drops are still refused, because the start
        // stopped at the failed write before setting either.
        EXPECT_EQ(g.window.text(Ctl::NumRetrLeftLabel), u"NumRetrLeftLabel"_s);
        EXPECT_FALSE(g.window.dropsAccepted());
        EXPECT_FALSE(g.window.waitCursor());
        QFileInfo info(path);
        EXPECT_TRUE(pipe ? !info.isFile() && info.exists() : info.isDir()); // left as it was
    }
}

TEST_F(SettingsTest, ARefusedWriteStopsTheSaveApiKeyButton) {
    // create() is not called in this test, so the one error expected below comes from the button
    // and not from the start.
    ASSERT_TRUE(QDir(f.dir.path()).mkdir(u"Tessaline.ini"_s)); // a folder where the file should be
    f.window.setText(Ctl::edAPIKey, ApiKey);
    run(&TForm1::btnActivateAPIKeyClick);
    EXPECT_EQ(f.window.errors, QStringList{u"Unable to write to "_s + settingsPath()});
    EXPECT_TRUE(f.window.messages.isEmpty());
    EXPECT_FALSE(f.window.waitCursor());
}

// The save does not make the missing folder; it reports the full path it could not write to.
TEST_F(SettingsTest, ASaveUnderAMissingFolderFails) {
    FakeWindow window;
    TForm1 form(window, f.dir.filePath(u"missing/Tessaline"_s));
    window.attach(&form);
    form.Dispatch([&] { form.SaveSettings(); });
    EXPECT_EQ(window.errors, QStringList{u"Unable to write to "_s + f.dir.filePath(u"missing/Tessaline.ini"_s)});
    window.attach(nullptr);
}

TEST_F(SettingsTest, ASaveStopsAtTheFailingKeyAndKeepsTheKeysBeforeIt) {
    f.create();
    f.window.setSpinValue(Ctl::SpinEdit1, 6);
    f.window.setText(Ctl::edAPIUrl, u"http://h"_s);
    f.window.setText(Ctl::edAPIKey, ApiKey);
    f.window.setSpinValue(Ctl::seRequestRetries, 9);
    QFile blocker(keys.filePath(u"blocked"_s)); // the key cannot be protected: no key folder can be made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set after create(), so the start succeeds and leaves a whole file behind. The path leads
    // through an ordinary file, so making the folder must fail.
    SetKeyFileDirectoryForTests(keys.filePath(u"blocked/keys"_s));
    run(&TForm1::SaveSettings);
    ASSERT_EQ(f.window.errors.size(), 1);
    EXPECT_FALSE(f.window.errors.first().contains(ApiKey));
    // The save writes key by key in file order. UnknownRetries and APIUrl come before APIKey and
    // have their new values; RequestRetries comes after it and is still 1, although its box holds
    // 9. The old empty APIKey stays.
    EXPECT_EQ(settings(), "[Parameters]\r\nUnknownRetries=6\r\nMaxthreads=10\r\nReadTimeout=200\r\nAPIUrl=http://h\r\n"
                          "APIKey=\r\nRequestRetries=1\r\nAskEachAddressOnce=0\r\n");
}

// What is typed into a box, the field it feeds and the value expected there, both while typing and
// after leaving. The last member is the text the box then shows, which may differ from what was
// typed.
struct SpinCase {
    Ctl box;
    QString typed;
    std::function<int(const TForm1&)> field;
    int expected;
    QString shownAfterLeaving;
};

int threadCap(const TForm1& form) {
    return form.run().Snapshot().threadCap;
}
// Before a run has used any of it, the remaining budget is the number of retries set in the box.
int passBudget(const TForm1& form) {
    return form.run().Snapshot().budgetLeft;
}
int readTimeout(const TForm1& form) {
    return form.runSettings().readTimeoutMs;
}
int attempts(const TForm1& form) {
    return form.runSettings().requestRetries;
}

// Typing alone must update the field. Leaving then rewrites a number outside the box's range, so
// 5000 becomes 4096, but keeps abc and the spelling 0x5. SpinEdit3 is not rewritten: 3000000 stays
// in view while the field holds 2147483000 milliseconds. Typed abc gives a cap of 1, unlike the
// 100 that the same text gives in the file.
TEST_F(SettingsTest, ParameterBoxesKeepTheirFieldsInStep) {
    f.create();
    const QList<SpinCase> cases = {
        {Ctl::SpinEdit2, u"0"_s, threadCap, 1, u"1"_s},
        {Ctl::SpinEdit2, u"5000"_s, threadCap, 4096, u"4096"_s},
        {Ctl::SpinEdit2, u"abc"_s, threadCap, 1, u"abc"_s},
        {Ctl::SpinEdit1, u"-3"_s, passBudget, 0, u"0"_s},
        {Ctl::SpinEdit1, u"0x5"_s, passBudget, 5, u"0x5"_s},
        {Ctl::SpinEdit3, u"45"_s, readTimeout, 45000, u"45"_s},
        {Ctl::SpinEdit3, u"3000000"_s, readTimeout, 2147483000, u"3000000"_s},
        {Ctl::SpinEdit3, u"-5"_s, readTimeout, 0, u"-5"_s},
        {Ctl::seRequestRetries, u"$20"_s, attempts, 32, u"$20"_s},
        {Ctl::seRequestRetries, u"0"_s, attempts, 1, u"1"_s},
    };
    for (const SpinCase& c : cases) {
        f.window.typeSpinText(c.box, c.typed);
        EXPECT_EQ(c.field(*f.form), c.expected) << c.typed.toStdString();
        f.window.leaveSpin(c.box);
        EXPECT_EQ(f.window.text(c.box), c.shownAfterLeaving) << c.typed.toStdString();
        // Asked again because leaving the box may change its text, and that must not move the
        // field away from the value it took while typing.
        EXPECT_EQ(c.field(*f.form), c.expected) << c.typed.toStdString();
    }
    expectNoErrors();
}

} // namespace

// The command line's texts: which URLs and proxies are taken and how they are shown, what a list
// that is no text looks like, and how the progress line is drawn on each kind of terminal.
#include "ListInput.h"
#include "ProgressLine.h"
#include "QtPrinters.h"
#include "RunReport.h"
#include "UrlText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEST(UrlText, ServiceUrlsAreHttpOrHttpsWithAHost) {
    for (const QString& url : {u"http://verify.example.com"_s, u"HTTPS://127.0.0.1:8443/api"_s,
                               u"http://u:p@verify.example.com"_s, u"https://[::1]:8443"_s})
        EXPECT_TRUE(IsServiceUrl(url)) << url.toStdString();
    for (const QString& url : {u"notaurl"_s, u"ftp://host/x"_s, u"http://"_s, u"http:/x"_s, u"verify.example.com"_s,
                               u"file:///etc/passwd"_s, u"http://exa mple.com"_s})
        EXPECT_FALSE(IsServiceUrl(url)) << url.toStdString();
}

TEST(UrlText, ProxiesAreHttpHttpsOrSocks5) {
    for (const QString& url : {u"http://127.0.0.1:3128"_s, u"https://proxy.example.com"_s, u"socks5://p:1080"_s,
                               u"SOCKS5H://p:1080"_s, u"proxy.example.com:3128"_s, u"user:pw@proxy:3128"_s})
        EXPECT_TRUE(IsProxyUrl(url)) << url.toStdString();
    for (const QString& url : {u"bogus://x"_s, u"ftp://127.0.0.1:21"_s, u"socks4://p:1080"_s, u"http://"_s})
        EXPECT_FALSE(IsProxyUrl(url)) << url.toStdString();
}

TEST(UrlText, UserInformationIsNeverShown) {
    EXPECT_EQ(HideUserInfo(u"http://user:Passw0rd@host:8080/path?q=1"_s), u"http://user:***@host:8080/path?q=1"_s);
    EXPECT_EQ(HideUserInfo(u"https://token@host"_s), u"https://***@host"_s);
    EXPECT_EQ(HideUserInfo(u"http://host/a@b"_s), u"http://host/a@b"_s); // an @ in the path is no user
    EXPECT_EQ(HideUserInfo(u"user:pw@proxy:3128"_s), u"user:***@proxy:3128"_s);
    EXPECT_EQ(HideUserInfo(u"http://u:p@ss@host"_s), u"http://u:***@host"_s);
    EXPECT_EQ(HideUserInfo(u"http://host"_s), u"http://host"_s);
    // A password holding "/", "?" or "#" unencoded ends the authority early; such a URL does not
    // parse, and is refused with its text shown.
    EXPECT_EQ(HideUserInfo(u"http://user:pa/ss@host"_s), u"http://user:***@host"_s);
    EXPECT_EQ(HideUserInfo(u"https://user:p#ss@host:8443/base"_s), u"https://user:***@host:8443/base"_s);
    EXPECT_EQ(HideUserInfo(u"user:p?w@proxy:3128"_s), u"user:***@proxy:3128"_s);
    // A password of digits up to its "/" or "#" makes the URL parse, with the user name for a host.
    EXPECT_EQ(HideUserInfo(u"http://user:1234/abcd@proxy:3128"_s), u"http://user:***@proxy:3128"_s);
    EXPECT_EQ(HideUserInfo(u"user:99#x@proxy:3128"_s), u"user:***@proxy:3128"_s);
    EXPECT_EQ(HideUserInfoInText(u"--url http://a:b@h --proxy=socks5://c:d@p:1 list.csv a@example.com"_s),
              u"--url http://a:***@h --proxy=socks5://c:***@p:1 list.csv a@example.com"_s);
}

TEST(ListInput, WhatIsNoTextIsNamed) {
    const QString file = u"/lists/customers list.csv.gz"_s;
    EXPECT_EQ(NotATextList(QByteArrayView("\x1f\x8b\x08\x00", 4), file),
              u"a gzip file: decompress it first, for example with zcat '/lists/customers list.csv.gz' | "
              u"ravelmont-verify -"_s);
    EXPECT_TRUE(NotATextList("BZh91AY&SY", u"l"_s).startsWith(u"a bzip2 file: "_s));
    EXPECT_TRUE(NotATextList(QByteArrayView("\xfd"
                                            "7zXZ\0\0",
                                            7),
                             u"l"_s)
                    .contains(u"xzcat l |"_s));
    EXPECT_TRUE(NotATextList("\x28\xb5\x2f\xfd\x00", u"l"_s).contains(u"zstdcat l |"_s));
    EXPECT_TRUE(NotATextList("PK\x03\x04rest", u"l"_s).startsWith(u"a zip archive"_s));
    EXPECT_EQ(NotATextList("%PDF-1.7\n", u"l"_s), u"a PDF document, not a text list"_s);
    EXPECT_EQ(NotATextList(QByteArrayView("a@example.com\n\0\0", 16), u"l"_s),
              u"a binary file (it holds NUL bytes), not a text list"_s);
    // UTF-16 without its mark is no binary file: it is named, with the way to convert it.
    EXPECT_EQ(NotATextList(QByteArrayView("a\0@\0\xe9\0\n\0", 8), u"l"_s),
              u"UTF-16 text without a byte-order mark: convert it first, for example with iconv -f UTF-16LE -t "
              u"UTF-8 l | ravelmont-verify -"_s);
    EXPECT_TRUE(NotATextList(QByteArrayView("\0a\0@\0\n", 6), u"l"_s).contains(u"iconv -f UTF-16BE -t UTF-8 l"_s));
    // Text: UTF-8, Windows-1252, UTF-16 with its mark (whose NULs are characters' halves).
    EXPECT_EQ(NotATextList("Name,Email\r\nAda,ada@example.com\r\n", u"l"_s), QString());
    EXPECT_EQ(NotATextList("caf\xe9,a@example.com", u"l"_s), QString());
    EXPECT_EQ(NotATextList(QByteArrayView("\xff\xfe"
                                          "a\0@\0",
                                          6),
                           u"l"_s),
              QString());
    EXPECT_EQ(NotATextList(QByteArrayView(), u"l"_s), QString());
}

// What the progress line writes, read from a pipe.
class Terminal {
public:
    Terminal() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("no pipe");
        stream_ = std::make_unique<OutputStream>(fds_[1], u"terminal"_s);
    }
    ~Terminal() {
        stream_.reset();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    OutputStream& stream() { return *stream_; }
    QString written() {
        QByteArray bytes;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        return QString::fromUtf8(bytes);
    }

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<OutputStream> stream_;
};

// Once Stop or an error came, the lines the pass will not take are not waited for.
TEST(ProgressLine, TellsNoTimeLeftOnceTheRunTakesNoMoreLines) {
    ProgressLine::Counts counts{1, 1000, 100, 90, 5, 5, 10000};
    EXPECT_EQ(ProgressLine::text(counts, 200),
              u"pass 1: 100/1000 addresses, 90 valid, 5 invalid, 5 unknown, 10.0/s, 0:01:30 left"_s);
    counts.takesNoMoreLines = true;
    EXPECT_EQ(ProgressLine::text(counts, 200), u"pass 1: 100/1000 addresses, 90 valid, 5 invalid, 5 unknown, 10.0/s"_s);
}

// A pass at a slow rate may take days: the time left, and the run's time, keep their whole hours.
TEST(ProgressLine, TimesBeyondADayKeepTheirHours) {
    // 1000 lines at 10 a second: 100,000 lines left take 2 h 46 min 40 s; at 1 a second, 27 h 46 min 40 s.
    ProgressLine::Counts counts{1, 101000, 1000, 1000, 0, 0, 100000};
    EXPECT_EQ(ProgressLine::text(counts, 200),
              u"pass 1: 1000/101000 addresses, 1000 valid, 0 invalid, 0 unknown, 10.0/s, 2:46:40 left"_s);
    counts.passMs = 1000000;
    EXPECT_EQ(ProgressLine::text(counts, 200),
              u"pass 1: 1000/101000 addresses, 1000 valid, 0 invalid, 0 unknown, 1.0/s, 27:46:40 left"_s);
    RunSummary summary;
    summary.outcome = u"completed"_s;
    summary.elapsedMs = (50 * 3600 + 2 * 60 + 3) * qint64(1000);
    EXPECT_TRUE(summary.line().startsWith(u"completed in 50:02:03: "_s)) << summary.line().toStdString();
}

TEST(ProgressLine, RedrawnAtMostTenTimesASecondWithOrWithoutEscapes) {
    EXPECT_FALSE(ProgressLine::TermTakesEscapes(QString()));
    EXPECT_FALSE(ProgressLine::TermTakesEscapes(u"dumb"_s));
    EXPECT_TRUE(ProgressLine::TermTakesEscapes(u"xterm-256color"_s));
    for (const bool escapes : {false, true}) {
        SCOPED_TRACE(escapes ? "escapes" : "dumb");
        Terminal terminal;
        ProgressLine line(terminal.stream(), escapes);
        ProgressLine::Counts counts{1, 1000, 0, 0, 0, 0, 0};
        // A thousand results at once, as a fast pass records them: one redraw.
        for (int i = 0; i < 1000; ++i) {
            counts.passDone = i;
            line.clear(); // the console run's note that a status line comes: nothing is written
            line.show(counts);
        }
        QString text = terminal.written();
        EXPECT_EQ(text.count(u"pass 1: "_s), 1) << text.toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressLine::RedrawIntervalMs + 20));
        counts.passDone = 5;
        counts.passMs = 1000;
        line.show(counts); // a longer line, with the rate and the time left
        counts.passDone = 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressLine::RedrawIntervalMs + 20));
        counts.passMs = 0; // a shorter line: what is left of the longer one is erased
        line.show(counts);
        line.writeAbove(u"ravelmont-verify: an error\n"_s);
        line.finish(u"ravelmont-verify: completed\n"_s);
        line.show(counts); // after the end nothing is drawn
        text = terminal.written();
        EXPECT_EQ(text.count(u"pass 1: "_s), escapes ? 2 : 3) << text.toStdString();
        EXPECT_EQ(text.contains(u'\x1b'), escapes) << text.toStdString();
        EXPECT_TRUE(text.endsWith(u"ravelmont-verify: completed\n"_s)) << text.toStdString();
        if (!escapes) {
            // The shorter line overwrote the longer one's end with blanks, and the line was wiped
            // with blanks before the error.
            EXPECT_TRUE(text.contains(u"pass 1: 1000/1000 addresses, 0 valid, 0 invalid, 0 unknown "_s))
                << text.toStdString();
            EXPECT_TRUE(text.contains(u"     \rravelmont-verify: an error\n"_s)) << text.toStdString();
        }
    }
}

} // namespace

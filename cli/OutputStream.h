#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// A place the program writes to: standard output, standard error or the log. A write that fails
// (a closed pipe, a full disk) is dropped and remembered, never fatal: the run goes on, and the
// exit status tells that output was lost.
class OutputStream {
public:
    // fd stays open when the stream goes; name is for messages ("standard error").
    OutputStream(int fd, QString name);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // The log: appended to, made when missing (mode 0600). Opened without blocking, so that a
    // named pipe nobody reads cannot hold the program; a regular file, a terminal or a pipe that
    // a program reads is taken, anything else refused with the reason in error.
    static std::unique_ptr<OutputStream> openLog(const QString& path, QString* error);

    bool isTerminal() const { return terminal_; }
    const QString& name() const { return name_; }
    void write(QByteArrayView bytes);
    // As UTF-8. On a terminal, C1 controls (U+0080 to U+009F) become blanks: text from the service
    // must not drive the terminal, and the engine has already blanked C0 and DEL.
    void writeText(const QString& text);
    // The first failed write's reason; empty while every write went through.
    const QString& failure() const { return failure_; }

private:
    int fd_;
    bool owned_ = false;
    bool terminal_;
    QString name_;
    QString failure_;
};

#pragma once

#include "FakeWindow.h"
#include "FileLines.h"
#include "Main.h"
#include "QtPrinters.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// A window on the fake toolkit whose program folder is a fresh temporary folder.
struct FormFixture {
    QTemporaryDir dir;
    FakeWindow window;
    std::unique_ptr<TForm1> form;

    explicit FormFixture(const QString& programName = QStringLiteral("Tessaline"))
        : form(std::make_unique<TForm1>(window, dir.filePath(programName))) {
        window.attach(form.get());
    }
    ~FormFixture() { window.attach(nullptr); }

    // Presses Start and runs the event loop until the run has ended and its boxes are closed (or
    // it did not begin).
    void startAndWait() {
        form->Dispatch([this] { form->btnStartClick(); });
        window.runEventsUntil([this] { return !form->runUnderWay(); });
    }
    void create() {
        form->Dispatch([this] { form->FormCreate(); });
    }
    // Points the form at a verification service, as the user fills the two fields.
    void useService(const QString& url, const QString& key) {
        window.setText(Ctl::edAPIUrl, url);
        window.setText(Ctl::edAPIKey, key);
    }
    // The run's parameters, as the user sets the four spin boxes.
    void setParameters(int passes, int threads, int readTimeoutSeconds, int attempts) {
        window.setSpinValue(Ctl::SpinEdit1, passes);
        window.setSpinValue(Ctl::SpinEdit2, threads);
        window.setSpinValue(Ctl::SpinEdit3, readTimeoutSeconds);
        window.setSpinValue(Ctl::seRequestRetries, attempts);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write test file");
        return file.fileName();
    }
    QByteArray readFile(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList fileLines(const QString& name) const { return FileLines(path(name)); }
};

#pragma once

// Helpers for tests that drive the real Qt window: the window with its form in a temporary folder,
// waiting without sleeps, and a user who answers the next modal message box or open-file dialog.

#include "Main.h"
#include "QtWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The real window offscreen and its form, whose program folder is a fresh temporary folder.
class QtWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<TForm1>(window, dir.filePath(QStringLiteral("Tessaline")));
        window.attach(form.get());
    }
    void TearDown() override { window.attach(nullptr); }

    template <typename W = QWidget> W* child(const char* name) const {
        W* widget = window.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void showActive() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir dir;
    QtWindow window;
    std::unique_ptr<TForm1> form;
};

// The application's style chosen before the window is built, as -style does, and put back after.
class StyleChoice {
protected:
    explicit StyleChoice(const char* name)
        : installed(QStyleFactory::keys().contains(QString::fromLatin1(name), Qt::CaseInsensitive)),
          before_(QApplication::style()->name()) {
        if (installed)
            QApplication::setStyle(QString::fromLatin1(name));
    }
    ~StyleChoice() { QApplication::setStyle(before_); }

    const bool installed;

private:
    const QString before_;
};

// A window fixture built in the style its test parameter names; its tests are skipped where that
// style is not installed.
template <typename Fixture>
class InStyle : public ::testing::WithParamInterface<const char*>, public StyleChoice, public Fixture {
protected:
    InStyle() : StyleChoice(GetParam()) {}
    void SetUp() override {
        if (!installed)
            GTEST_SKIP() << "The style " << GetParam() << " is not installed (Debian: adwaita-qt6)";
        Fixture::SetUp();
    }
};

// Contrast ratio of two colours as WCAG defines it, from 1 to 21.
inline double contrast(QRgb a, QRgb b) {
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Processes events until the condition holds; false after five seconds.
template <typename Condition> inline bool waitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool seen = false;
};

// Plays the user: waits for the next modal message box (and, when given, until ready() holds),
// notes what it shows and presses its OK button.
inline void answerNextBox(SeenBox& box, std::function<bool()> ready = {}, int waitMs = 5000) {
    auto* poll = new QTimer;
    auto* rounds = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, rounds, &box, ready, waitMs] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool done = ++*rounds > waitMs / 10;
        if (!done && (!shown || (ready && !ready())))
            return;
        poll->stop();
        poll->deleteLater();
        delete rounds;
        if (!shown)
            return;
        box = {shown->windowTitle(), shown->text(), shown->icon(), int(shown->buttons().size()), true};
        // A box without OK (a question) is closed as Escape would, so the test fails on its text.
        if (QAbstractButton* ok = shown->button(QMessageBox::Ok))
            ok->click();
        else
            shown->reject();
    });
    poll->start(10);
}

// Plays the user at the next question box: waits for a box with a button captioned caption,
// notes what it shows (its buttons' captions in captions, when given) and presses that button.
// Gives up after waitMs with box.seen false.
inline void answerNextQuestion(const QString& caption, SeenBox& box, QStringList* captions = nullptr,
                               int waitMs = 5000) {
    auto* poll = new QTimer;
    auto* rounds = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, rounds, caption, &box, captions, waitMs] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QAbstractButton* pressed = nullptr;
        for (QAbstractButton* button : shown ? shown->buttons() : QList<QAbstractButton*>())
            if (button->text() == caption)
                pressed = button;
        if (!pressed && ++*rounds <= waitMs / 10)
            return;
        poll->stop();
        poll->deleteLater();
        delete rounds;
        if (!pressed)
            return;
        box = {shown->windowTitle(), shown->text(), shown->icon(), int(shown->buttons().size()), true};
        if (captions)
            for (QAbstractButton* button : shown->buttons())
                *captions << button->text();
        pressed->click();
    });
    poll->start(10);
}

// Plays the user at the next open-file dialog: notes the folder it opened in (when asked) and
// chooses the file, or cancels when the path is empty.
inline void answerNextFileDialog(const QString& path, QString* openedIn = nullptr) {
    struct State {
        QElapsedTimer waited;
        QPointer<QFileDialog> answered;
        bool tried = false;
    };
    auto* poll = new QTimer;
    auto* state = new State;
    state->waited.start();
    QObject::connect(poll, &QTimer::timeout, [poll, state, path, openedIn] {
        QWidget* modal = QApplication::activeModalWidget();
        // Done once the answered dialog has closed. A busy machine may take long to show it, so
        // the wait for it is generous: giving up early would leave the dialog waiting for ever.
        const bool closed = state->tried && (!state->answered || !state->answered->isVisible());
        if (closed || state->waited.hasExpired(60'000)) {
            // A dialog still open after the wait would hold the test for ever: close it, so the
            // test fails on what it checks next instead.
            if (auto* stuck = qobject_cast<QFileDialog*>(modal); stuck && !closed)
                stuck->reject();
            poll->stop();
            poll->deleteLater();
            delete state;
            return;
        }
        // A dialog whose file list is still loading may refuse the choice with a warning box:
        // dismiss it and choose again.
        if (auto* warning = qobject_cast<QMessageBox*>(modal); warning && state->tried) {
            warning->done(QMessageBox::Ok);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        if (openedIn && !state->tried)
            *openedIn = dialog->directory().absolutePath();
        state->answered = dialog;
        state->tried = true;
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // selectFile leaves the name box as it is once the box has the focus, which depends on
        // how soon the dialog became active: type the name as a user would.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept(), which checks the choice
    });
    poll->start(10);
}

#include "QtFindBox.h"

#include "QtPackedMemo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>

#include <algorithm>
#include <utility>

QtFindBox::QtFindBox(QtPackedMemo* memo)
    : QWidget(memo->parentWidget()), memo_(memo), edit_(new QLineEdit(this)), count_(new QLabel(this)) {
    setObjectName(memo->objectName() + QStringLiteral("Find"));
    setAutoFillBackground(true);
    edit_->setObjectName(QStringLiteral("FindText"));
    edit_->setAccessibleName(QStringLiteral("Find"));
    edit_->setMinimumWidth(180);
    count_->setObjectName(QStringLiteral("FindCount"));
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("00000 of 00000 matches")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(edit_);
    layout->addWidget(count_);
    hide();
    edit_->installEventFilter(this);
    parentWidget()->installEventFilter(this);
    auto* shortcut = new QShortcut(QKeySequence::Find, parentWidget(), [this] { open(); });
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(edit_, &QLineEdit::textEdited, this, &QtFindBox::search);
    // A growing log changes with every frame; its matches are counted again at most this often.
    searchAgain_.setSingleShot(true);
    searchAgain_.setInterval(250);
    connect(&searchAgain_, &QTimer::timeout, this, [this] {
        // Counted again without moving the selection (the user may be working in the page), and
        // in the text as it is: lines still waiting keep their pace. A hidden box leaves the
        // change to its next showing.
        if (isVisible() && !edit_->text().isEmpty())
            recountChanged();
    });
    // A log of a million lines takes a second to search through; lines added at its end are
    // searched alone, and only another change searches it all again.
    connect(memo->document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (edit_->text().isEmpty())
            return;
        const bool atTheEnd = removed == 0 && position + added >= memo_->document()->characterCount() - 1;
        changedFrom_ = std::min(changedFrom_, atTheEnd ? position : 0);
        if (isVisible() && !searchAgain_.isActive())
            searchAgain_.start();
    });
}

void QtFindBox::open() {
    placeOverPage();
    show();
    raise();
    edit_->selectAll();
    edit_->setFocus(Qt::ShortcutFocusReason);
    if (!edit_->text().isEmpty())
        search();
}

void QtFindBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page's box, made before this one, has taken its waiting lines in as it was shown. A
    // page that did not change is not searched again: a million lines take a second.
    if (!edit_->text().isEmpty())
        recountChanged();
}

void QtFindBox::recountChanged() {
    if (changedFrom_ == unchanged)
        return;
    recount(std::exchange(changedFrom_, unchanged));
    showCount();
}

void QtFindBox::close() {
    hide();
    memo_->setFocus(Qt::OtherFocusReason);
}

void QtFindBox::recount(int changedFrom) {
    current_ = -1;
    const QString text = edit_->text();
    if (changedFrom != unchanged) {
        // A match that ends in the changed text may begin before it.
        const int from = std::max(0, changedFrom - int(text.size()) + 1);
        starts_.erase(std::lower_bound(starts_.begin(), starts_.end(), from), starts_.end());
        QTextDocument* document = memo_->document(); // an empty text finds nothing
        for (QTextCursor found = document->find(text, from); !found.isNull(); found = document->find(text, found))
            starts_.push_back(found.selectionStart());
    }
    if (text.isEmpty())
        return;
    const QTextCursor selected = memo_->textCursor();
    if (selected.selectionEnd() - selected.selectionStart() != text.size())
        return;
    const auto at = std::lower_bound(starts_.begin(), starts_.end(), selected.selectionStart());
    if (at != starts_.end() && *at == selected.selectionStart())
        current_ = int(at - starts_.begin());
}

void QtFindBox::selectFromCaret() {
    const int caret = memo_->textCursor().selectionStart();
    const auto at = std::lower_bound(starts_.begin(), starts_.end(), caret);
    select(at == starts_.end() ? 0 : int(at - starts_.begin()));
}

void QtFindBox::search() {
    memo_->flushLines();
    changedFrom_ = unchanged; // all of it is searched now
    recount();
    if (!starts_.empty() && current_ < 0)
        selectFromCaret();
    showCount();
}

void QtFindBox::step(int by) {
    // The text may have grown or changed since the last search; only the change is searched again.
    memo_->flushLines();
    recount(std::exchange(changedFrom_, unchanged));
    if (starts_.empty()) {
        showCount();
        return;
    }
    if (current_ < 0) {
        selectFromCaret();
    } else {
        const int n = int(starts_.size());
        select((current_ + by + n) % n);
    }
    showCount();
}

void QtFindBox::select(int index) {
    current_ = index;
    QTextCursor cursor(memo_->document());
    cursor.setPosition(starts_[std::size_t(index)]);
    cursor.setPosition(starts_[std::size_t(index)] + int(edit_->text().size()), QTextCursor::KeepAnchor);
    memo_->setTextCursor(cursor);
}

void QtFindBox::showCount() {
    QString words;
    if (!edit_->text().isEmpty())
        words = starts_.empty() ? QStringLiteral("No matches")
                : current_ < 0  ? QStringLiteral("%1 matches").arg(starts_.size())
                                : QStringLiteral("%1 of %2 matches").arg(current_ + 1).arg(starts_.size());
    count_->setText(words);
    // Heard while the focus stays in the text box.
    edit_->setAccessibleDescription(words);
}

void QtFindBox::placeOverPage() {
    const QSize size = sizeHint();
    const int bar = memo_->verticalScrollBar()->isVisible() ? memo_->verticalScrollBar()->width() : 0;
    setGeometry(parentWidget()->width() - size.width() - bar - 2, 2, size.width(), size.height());
}

bool QtFindBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        placeOverPage();
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            step(key->modifiers() & Qt::ShiftModifier ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

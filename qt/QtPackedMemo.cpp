#include "QtPackedMemo.h"
#include "QtNewsPacer.h"
#include "QtQuietScrollBar.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

namespace {
// Longest wait of an appended line when no paint takes it into the text (a hidden page or window).
constexpr int kLongestWaitMs = 250;
} // namespace

QtPackedMemo::QtPackedMemo(int linesPerParagraph, QWidget* parent)
    : QPlainTextEdit(parent), linesPerParagraph_(linesPerParagraph) {
    news_ = new QtNewsPacer(
        [this] {
            if (isVisible())
                flushLines();
        },
        this);
    setVerticalScrollBar(bars_[0] = new QtQuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(bars_[1] = new QtQuietScrollBar(Qt::Horizontal, this));
    // The scroll area lays its bars out again after every change of their range, and that raises
    // and so repaints both bars and everything behind them, once per frame of a growing log. It is
    // needed only to show or hide a bar whose policy is "as needed".
    for (QtQuietScrollBar* bar : bars_) {
        disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars()));
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
            const Qt::ScrollBarPolicy policy =
                bar == bars_[0] ? verticalScrollBarPolicy() : horizontalScrollBarPolicy();
            if (policy == Qt::ScrollBarAsNeeded)
                QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
        });
    }
    // Only a scroll away from the end stops the following; a growing text moves no scroll bar.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!flushing_)
            followsEnd_ = value == verticalScrollBar()->maximum();
    });
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kLongestWaitMs);
    // A box out of view takes its lines in when shown: what a page out of view does would only
    // keep a screen reader busy.
    connect(&flushTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            flushLinesForPaint();
    });
}

void QtPackedMemo::flushLinesForPaint() {
    if (waiting_.isEmpty() && !clearWaiting_)
        return;
    if (QAccessible::isActive())
        news_->changed();
    else
        flushLines();
}

void QtPackedMemo::showEvent(QShowEvent* event) {
    flushLines();
    QPlainTextEdit::showEvent(event);
    // Lines added while the page was hidden moved the end out of view.
    if (followsEnd_) {
        layOutEnd();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

void QtPackedMemo::layOutEnd() {
    // A paragraph not laid out yet counts as one line. Left to the paint, the layout of those in
    // view would move the scroll range under a view at the end, which would then no longer show
    // the end. Hidden, the text waits for its page to be shown.
    if (!isVisible())
        return;
    qreal height = 0;
    QTextBlock block = document()->lastBlock();
    for (; block.isValid() && height <= viewport()->height(); block = block.previous()) {
        // Shaping the text is most of the cost of a paint, and a text layout forgets its shaped
        // glyphs after every paint unless told to keep them.
        block.layout()->setCacheEnabled(true);
        height += document()->documentLayout()->blockBoundingRect(block).height();
    }
    const int firstInView = block.isValid() ? block.blockNumber() + 1 : 0;
    // Paragraphs that new lines pushed out of view give their glyphs up, so that only a view's worth
    // is kept; one shown again is laid out again.
    for (int number = firstKeepingGlyphs_; number >= 0 && number < firstInView; ++number) {
        QTextLayout* layout = document()->findBlockByNumber(number).layout();
        if (!layout || !layout->cacheEnabled())
            continue;
        layout->setCacheEnabled(false);
        // One never laid out has no glyphs to give up.
        if (layout->lineCount() > 0) {
            layout->beginLayout();
            layout->endLayout();
        }
    }
    firstKeepingGlyphs_ = firstInView;
}

void QtPackedMemo::keepGlyphsOfNewParagraphsInView(int firstChanged) {
    // The end of the edit lays the paragraphs at the end out at once; told only afterwards, a
    // paragraph would drop the glyphs shaped for that layout and shape them again for its paint.
    if (!isVisible())
        return;
    // Every paragraph is at least one line high: no more than this many can be in view.
    const int mostInView = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 2;
    QTextBlock block = document()->lastBlock();
    for (int n = 0; n < mostInView && block.isValid() && block.blockNumber() >= firstChanged; ++n) {
        block.layout()->setCacheEnabled(true);
        block = block.previous();
    }
    // Those that end up above the view give them up again in layOutEnd, which starts from here at
    // the latest (the user may have removed paragraphs since it last ran).
    if (firstKeepingGlyphs_ < 0 || firstChanged < firstKeepingGlyphs_)
        firstKeepingGlyphs_ = firstChanged;
}

void QtPackedMemo::appendLine(const QString& text) {
    waiting_ << text;
    if (waiting_.size() == 1) {
        flushTimer_.start();
        // Asks for the paint that takes the line in.
        viewport()->update();
    }
}

void QtPackedMemo::appendLines(const QStringList& lines) {
    for (const QString& line : lines)
        appendLine(line);
}

void QtPackedMemo::flushLines() {
    if (clearWaiting_) {
        clearWaiting_ = false;
        firstKeepingGlyphs_ = -1;
        QPlainTextEdit::clear();
    }
    if (waiting_.isEmpty())
        return;
    flushTimer_.stop();
    const bool follow = followsEnd_;
    for (QtQuietScrollBar* bar : bars_)
        bar->holdRepaints();
    flushing_ = true;
    QTextCursor end(document());
    // One edit block: the text is laid out once, at its end, for all the lines. Begun before the
    // cursor moves, which would otherwise lay the last paragraph out to find the cursor's place.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    const int firstChanged = end.blockNumber();
    const bool wasEmpty = document()->isEmpty();
    for (const QString& text : std::as_const(waiting_)) {
        if (document()->isEmpty())
            end.insertText(text);
        else if (lastParagraphHasRoom())
            end.insertText(QChar(QChar::LineSeparator) + text);
        else
            end.insertText(QChar(QChar::ParagraphSeparator) + text);
    }
    keepGlyphsOfNewParagraphsInView(firstChanged);
    end.endEditBlock();
    waiting_.clear();
    // The caret stays at the start, where appended lines do not move it: a caret that followed the
    // end would be news for assistive technology with every frame. The user may put it anywhere.
    if (wasEmpty)
        moveCursor(QTextCursor::Start);
    layOutEnd();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    flushing_ = false;
    for (QtQuietScrollBar* bar : bars_)
        bar->releaseRepaints();
}

bool QtPackedMemo::lastParagraphHasRoom() const {
    if (linesPerParagraph_ <= 1)
        return false;
    // An empty last line (say the user ended the text with a line break) stays a line of its own.
    const QString lastText = document()->lastBlock().text();
    return !lastText.isEmpty() && lastText.count(QChar::LineSeparator) + 1 < linesPerParagraph_;
}

void QtPackedMemo::setLines(const QStringList& lines) {
    waiting_.clear();
    clearWaiting_ = false;
    firstKeepingGlyphs_ = -1;
    flushTimer_.stop();
    setPlainText(lines.join(u'\n'));
}

void QtPackedMemo::clear() {
    waiting_.clear();
    flushTimer_.stop();
    // Out of view, the text goes when the box is shown or read, like new lines.
    clearWaiting_ = true;
    if (isVisible())
        flushLines();
}

void QtPackedMemo::flushBeforeInput(const QEvent* event) {
    // What the user types, pastes or selects must land among all lines added before it.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::FocusIn:
        flushLines();
        break;
    default:
        break;
    }
}

bool QtPackedMemo::event(QEvent* event) {
    flushBeforeInput(event);
    return QPlainTextEdit::event(event);
}

bool QtPackedMemo::viewportEvent(QEvent* event) {
    flushBeforeInput(event);
    return QPlainTextEdit::viewportEvent(event);
}

QStringList QtPackedMemo::lines() {
    // In view the lines go in first; out of view they are read where they wait, so that the box
    // changes (and tells assistive technology) nothing until it is shown.
    if (isVisible())
        flushLines();
    // The text as the waiting lines would make it: each joined by a line break, the first of an
    // empty box without one.
    QString text = clearWaiting_ || document()->isEmpty() ? QString() : document()->toRawText();
    for (const QString& line : std::as_const(waiting_)) {
        if (!text.isEmpty())
            text += u'\n';
        text += asInserted(line);
    }
    if (text.isEmpty())
        return {};
    QStringList lines = splitLines(std::move(text));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList QtPackedMemo::linesOf(const QString& line) {
    return splitLines(asInserted(line));
}

QString QtPackedMemo::asInserted(const QString& line) {
    // Printable ASCII goes in as it is; anything else as the document's own insertion makes it.
    if (std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c >= u' ' && c <= u'~'; }))
        return line;
    scratch_.clear();
    QTextCursor(&scratch_).insertText(line);
    return scratch_.toRawText();
}

QStringList QtPackedMemo::splitLines(QString text) const {
    if (linesPerParagraph_ > 1)
        text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text.split(u'\n');
}

namespace {
bool isLineEnd(QChar c) {
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}
} // namespace

void QtPackedMemo::copySelectedLines() {
    flushLines();
    const QTextCursor cursor = textCursor();
    int from = cursor.selectionStart();
    int to = cursor.selectionEnd();
    // A selection that ends where a line starts takes none of that line.
    if (to > from && isLineEnd(document()->characterAt(to - 1)))
        --to;
    const QTextBlock first = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(to);
    QTextCursor span(document());
    span.setPosition(first.position());
    span.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const QString text = span.selectedText();
    from -= first.position();
    to -= first.position();
    qsizetype begin = from;
    while (begin > 0 && !isLineEnd(text.at(begin - 1)))
        --begin;
    qsizetype end = to;
    while (end < text.size() && !isLineEnd(text.at(end)))
        ++end;
    QString lines = text.mid(begin, end - begin);
    for (QChar& c : lines)
        if (isLineEnd(c))
            c = u'\n';
    QGuiApplication::clipboard()->setText(lines);
}

void QtPackedMemo::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelectedLines();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

#include "QtPieChart.h"

#include "QtNewsPacer.h"

#include <QAccessible>
#include <QChart>
#include <QGraphicsLayout>
#include <QImage>
#include <QLegend>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <algorithm>

namespace {
// Each slice has a pattern of its own over its colour, so that the slices are told apart without
// their colours, and any two colours (every slice touches the other two) differ by at least 3:1 in
// lightness: dark blue, light orange and red-orange, the lines in black or white, whichever stands
// out more from the ground.
enum class Pattern { Dots, Diagonals, CrossHatch };

struct SliceStyle {
    QString name;
    QColor ground;
    QColor lines;
    Pattern pattern;
};
const std::array<SliceStyle, 3>& sliceStyles() {
    static const std::array<SliceStyle, 3> styles{{
        {QStringLiteral("Valid"), QColor(0x14, 0x25, 0x4A), Qt::white, Pattern::Dots},
        {QStringLiteral("Invalid"), QColor(0xFF, 0xE4, 0xC4), Qt::black, Pattern::Diagonals},
        {QStringLiteral("Unknown"), QColor(0xD9, 0x4A, 0x18), Qt::black, Pattern::CrossHatch},
    }};
    return styles;
}

// A tile of 8 x 8 pixels of the slice's pattern, as a brush for the slice and its legend marker.
QBrush sliceBrush(const SliceStyle& style) {
    constexpr int kTile = 8;
    QImage tile(kTile, kTile, QImage::Format_RGB32);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            const bool rising = (x + y) % kTile < 2;
            const bool falling = (x - y + kTile) % kTile < 2;
            const bool dot = (x % 4 < 2) && (y % 4 < 2) && ((x / 4 + y / 4) % 2 == 0);
            const bool line = style.pattern == Pattern::Dots        ? dot
                              : style.pattern == Pattern::Diagonals ? rising
                                                                    : rising || falling;
            tile.setPixel(x, y, (line ? style.lines : style.ground).rgb());
        }
    return QBrush(tile);
}

QString legendText(double value, const QString& name) {
    return QString::number(value, 'f', 0) + u' ' + name;
}

// Longest wait of new counts when no paint of the window takes them in (a hidden window).
constexpr int kLongestWaitMs = 250;
// The legend's margins and the gaps between its entries, and between a marker and its words.
constexpr int kLegendMargin = 7;
constexpr int kEntryGap = 6;
} // namespace

QtPieChart::QtPieChart(QWidget* parent) : QChartView(parent), series_(new QPieSeries) {
    series_->setObjectName(QStringLiteral("Series1"));
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setDropShadowEnabled(false);
    chart->setBackgroundRoundness(0);
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins());
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    for (std::size_t i = 0; i < slices_.size(); ++i) {
        const SliceStyle& style = sliceStyles()[i];
        slices_[i] = new QPieSlice(style.name, 0, series_);
        slices_[i]->setBrush(sliceBrush(style));
        slices_[i]->setLabelVisible(false);
        series_->append(slices_[i]);
    }
    outlineSlices();
    chart->addSeries(series_);
    chart->legend()->hide();

    setChart(chart);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(palette().window());
    announcedCounts_ = countsText();
    // Results may change the counts a thousand times a second; a reader hears them once a second.
    news_ = new QtNewsPacer(
        [this] {
            const QString counts = countsText();
            if (counts == announcedCounts_)
                return;
            announcedCounts_ = counts;
            QAccessibleEvent news(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&news);
        },
        this);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kLongestWaitMs);
    connect(&flushTimer_, &QTimer::timeout, this, &QtPieChart::flushCounts);
}

QString QtPieChart::countsText() const {
    QStringList entries;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        entries << legendText(counts_[i], sliceStyles()[i].name);
    return entries.join(QStringLiteral(", "));
}

void QtPieChart::outlineSlices() {
    // In the window's text colour, which stands out from its background in every style, however
    // dark or light the slice; a slice of 0 has none, or it would still show as a line.
    for (QPieSlice* slice : slices_)
        slice->setPen(slice->value() > 0 ? QPen(palette().color(QPalette::WindowText), 1) : QPen(Qt::NoPen));
}

void QtPieChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        setBackgroundBrush(palette().window());
        outlineSlices();
    }
}

int QtPieChart::legendHeight() const {
    const int lineHeight = fontMetrics().height();
    return 2 * kLegendMargin + int(slices_.size()) * lineHeight + int(slices_.size() - 1) * kEntryGap;
}

std::array<QtPieChart::LegendEntry, 3> QtPieChart::legendEntries() const {
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = metrics.height();
    const int markerSide = metrics.ascent() - 2;
    std::array<LegendEntry, 3> entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int top = kLegendMargin + int(i) * (lineHeight + kEntryGap);
        LegendEntry& entry = entries[i];
        entry.fill = sliceBrush(sliceStyles()[i]);
        entry.words = legendText(shownCounts_[i], sliceStyles()[i].name);
        entry.marker = QRect(kLegendMargin, top + (lineHeight - markerSide) / 2, markerSide, markerSide);
        const int textLeft = entry.marker.right() + 1 + kEntryGap;
        entry.text = QRect(textLeft, top, width() - textLeft - kLegendMargin, lineHeight);
    }
    return entries;
}

void QtPieChart::paintEvent(QPaintEvent* event) {
    QChartView::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const LegendEntry& entry : legendEntries()) {
        if (!event->rect().intersects(entry.marker.united(entry.text)))
            continue;
        painter.fillRect(entry.marker, entry.fill);
        painter.drawRect(entry.marker.adjusted(0, 0, -1, -1)); // the slice's outline
        painter.drawText(entry.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(entry.words, Qt::ElideRight, entry.text.width()));
    }
}

void QtPieChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    const int top = legendHeight();
    chart()->setPlotArea(QRectF(0, top, width(), std::max(0, height() - top)));
}

void QtPieChart::showCounts(double valid, double invalid, double unknown) {
    counts_ = {valid, invalid, unknown};
    news_->changed();
    if (!flushTimer_.isActive()) {
        flushTimer_.start();
        // Asks for the paint that takes the counts in.
        viewport()->update(0, 0, width(), legendHeight());
    }
}

void QtPieChart::announce() {
    news_->tellNow();
}

void QtPieChart::flushCounts() {
    flushTimer_.stop();
    if (shownCounts_ == counts_)
        return;
    // The scene collects the changes and redraws the pie once. (Updates switched off and on around
    // them would repaint the whole chart and everything behind it, each time.)
    for (std::size_t i = 0; i < slices_.size(); ++i)
        if (slices_[i]->value() != counts_[i])
            slices_[i]->setValue(counts_[i]);
    outlineSlices();
    shownCounts_ = counts_;
    viewport()->update(0, 0, width(), legendHeight());
}

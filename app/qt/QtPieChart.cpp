#include "QtPieChart.h"

#include <QAccessible>
#include <QChart>
#include <QGraphicsLayout>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <algorithm>

namespace {
struct SliceStyle {
    QString name;
    QColor color;
};
const std::array<SliceStyle, 3>& sliceStyles() {
    static const std::array<SliceStyle, 3> styles{{
        {QStringLiteral("Valid"), QColor(0x44, 0x66, 0xA3)},
        {QStringLiteral("Invalid"), QColor(0xF3, 0x9C, 0x35)},
        {QStringLiteral("Unknown"), QColor(0xF1, 0x4C, 0x14)},
    }};
    return styles;
}

QString legendText(double value, const QString& name) {
    return QString::number(value, 'f', 0) + u' ' + name;
}

// Longest wait of new counts when no paint of the window takes them in (a hidden window).
constexpr int kLongestWaitMs = 50;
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
        slices_[i] = new QPieSlice(legendText(0, style.name), 0, series_);
        slices_[i]->setColor(style.color);
        // No outline: a slice of 0 would still show as a line.
        slices_[i]->setPen(Qt::NoPen);
        slices_[i]->setLabelVisible(false);
        series_->append(slices_[i]);
    }
    chart->addSeries(series_);

    // A legend along the top would elide the entries in a chart this narrow, so it is placed above
    // the pie by hand (resizeEvent) and lists the entries one below the other.
    QLegend* legend = chart->legend();
    legend->detachFromChart();
    legend->setAlignment(Qt::AlignLeft);
    legend->setFont(font());
    legend->setBackgroundVisible(false);

    setChart(chart);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(palette().window());
    announcedCounts_ = countsText();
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

void QtPieChart::paintEvent(QPaintEvent* event) {
    QChartView::paintEvent(event);
    // Results may change the counts a thousand times a second; the news goes out with the paint.
    const QString counts = countsText();
    if (counts == announcedCounts_)
        return;
    announcedCounts_ = counts;
    for (const QAccessible::Event change : {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
        QAccessibleEvent news(this, change);
        QAccessible::updateAccessibility(&news);
    }
}

void QtPieChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    QLegend* legend = chart()->legend();
    // A detached legend starts a new column when the next entry does not fit below the last one.
    const qreal legendHeight = slices_.size() * (QFontMetrics(legend->font()).lineSpacing() + 10) + 24;
    legend->setGeometry(QRectF(0, 0, width(), legendHeight));
    chart()->setPlotArea(QRectF(0, legendHeight, width(), std::max<qreal>(0, height() - legendHeight)));
}

void QtPieChart::showCounts(double valid, double invalid, double unknown) {
    counts_ = {valid, invalid, unknown};
    if (!flushTimer_.isActive()) {
        flushTimer_.start();
        // Asks for the paint that takes the counts in.
        update();
    }
}

void QtPieChart::flushCounts() {
    flushTimer_.stop();
    // The scene collects the changes and redraws the pie once. (Updates switched off and on around
    // them would repaint the whole chart and everything behind it, each time.)
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        if (slices_[i]->value() == counts_[i])
            continue;
        slices_[i]->setValue(counts_[i]);
        slices_[i]->setLabel(legendText(counts_[i], sliceStyles()[i].name));
    }
}

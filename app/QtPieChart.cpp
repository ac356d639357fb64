/*
 * Shows three counts as a pie whose legend carries the numbers. The constructor builds one slice
 * for each entry of the style table, and showCounts later changes those same slices in place.
 * Table, slices and counts are matched by index alone, so their order must stay the same in all
 * three.
 */
#include "QtPieChart.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>

namespace {
struct SliceStyle {
    QString name;
    QColor color;
};
// Built at the first call and shared from then on, so the reference stays valid for the life of
// the program.
const std::array<SliceStyle, 3>& sliceStyles() {
    static const std::array<SliceStyle, 3> styles{{
        {QStringLiteral("Valid"), QColor(0x44, 0x66, 0xA3)},
        {QStringLiteral("Invalid"), QColor(0xF3, 0x9C, 0x35)},
        {QStringLiteral("Unknown"), QColor(0xF1, 0x4C, 0x14)},
    }};
    return styles;
}

// Format 'f' with no decimals keeps large counts out of exponent form: 1200000 gives "1200000
// Valid".
QString legendText(double value, const QString& name) { return QString::number(value, 'f', 0) + u' ' + name; }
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
        slices_[i]->setBorderColor(style.color);
        slices_[i]->setLabelVisible(false);
        series_->append(slices_[i]);
    }
    // The chart takes ownership of the series here, and the legend has markers to hand out for it
    // only once it has been added.
    chart->addSeries(series_);

    QLegend* legend = chart->legend();
    legend->setAlignment(Qt::AlignTop);
    legend->setFont(font());
    legend->setBackgroundVisible(false);
    // Qt Charts hides the markers of slices whose value is 0; the counts must show from the start.
    for (QLegendMarker* marker : legend->markers(series_))
        marker->setVisible(true);

    setChart(chart);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(palette().window());
}

void QtPieChart::showCounts(double valid, double invalid, double unknown) {
    const std::array<double, 3> values{valid, invalid, unknown};
    // Repainting waits until all three slices are set, so a half-updated pie is not drawn.
    setUpdatesEnabled(false);
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        // An unchanged count needs no new label either: going from 4, 1, 0 to 5, 1, 0 touches the
        // first slice alone.
        if (slices_[i]->value() == values[i])
            continue;
        slices_[i]->setValue(values[i]);
        slices_[i]->setLabel(legendText(values[i], sliceStyles()[i].name));
    }
    setUpdatesEnabled(true);
}

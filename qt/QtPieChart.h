#pragma once

#include <QBrush>
#include <QChartView>
#include <QTimer>
#include <array>

class QPieSeries;
class QtNewsPacer;
class QPieSlice;

// The verdict pie: one series with the slices "Valid", "Invalid" and "Unknown" in that order, each
// with a colour and a pattern of its own, no slice labels, no title, and above the pie a legend whose entries read
// "<count> <verdict>", one below the other. Each slice and legend marker is outlined in the window's
// text colour, so that it stands out from the background in every style.
//
// Assistive technology reads the pie as its counts (its accessible name), told at most once a second.
//
// The legend is painted by the view itself: the chart's own legend lays all its entries out anew
// for every change of a count, and during a run the counts change with every result.
class QtPieChart : public QChartView {
    Q_OBJECT
public:
    explicit QtPieChart(QWidget* parent = nullptr);

    // Takes the three counts; the pie and legend show them from the next paint of the window
    // (flushCounts), or a moment later when nothing paints.
    void showCounts(double valid, double invalid, double unknown);
    // Puts the counts last taken into the pie and legend.
    void flushCounts();
    // Tells assistive technology the counts last taken, if it was not told them yet.
    void announce();
    // The counts last taken, in the legend's words: "737 Valid, 356 Invalid, 116 Unknown".
    QString countsText() const;

    struct LegendEntry {
        QRect marker;  // the square in the slice's fill
        QRect text;    // where the entry's words are drawn
        QBrush fill;   // the slice's colour and pattern
        QString words; // "737 Valid"
    };
    // The legend as painted now, in the view's coordinates.
    std::array<LegendEntry, 3> legendEntries() const;
    QPieSeries* series() const { return series_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int legendHeight() const;
    void outlineSlices();

    QPieSeries* series_;
    std::array<QPieSlice*, 3> slices_{};
    std::array<double, 3> counts_{};
    std::array<double, 3> shownCounts_{}; // the counts the pie and legend show
    QTimer flushTimer_;
    QString announcedCounts_; // the counts assistive technology was last told
    QtNewsPacer* news_;       // owned by the view
};

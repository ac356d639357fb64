#pragma once

#include <QChartView>
#include <QTimer>
#include <array>

class QPieSeries;
class QPieSlice;

// The verdict pie: one series with the slices "Valid", "Invalid" and "Unknown" in that order,
// a legend above it whose entries read "<count> <verdict>", no slice labels and no title.
class QtPieChart : public QChartView {
    Q_OBJECT
public:
    explicit QtPieChart(QWidget* parent = nullptr);

    // Takes the three counts; the pie and legend show them from the next paint of the window
    // (flushCounts), or a moment later when nothing paints. Results may change them a thousand
    // times a second, and each change lays the legend out anew.
    void showCounts(double valid, double invalid, double unknown);
    // Puts the counts last taken into the pie and legend.
    void flushCounts();
    // The counts last taken, in the legend's words: "737 Valid, 356 Invalid, 116 Unknown".
    QString countsText() const;

    QPieSeries* series() const { return series_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPieSeries* series_;
    std::array<QPieSlice*, 3> slices_{};
    std::array<double, 3> counts_{};
    QTimer flushTimer_;
    QString announcedCounts_; // the counts assistive technology was last told
};

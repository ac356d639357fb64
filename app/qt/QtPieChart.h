#pragma once

#include <QChartView>
#include <array>

class QPieSeries;
class QPieSlice;

// The verdict pie: one series with the slices "Valid", "Invalid" and "Unknown" in that order,
// a legend above it whose entries read "<count> <verdict>", no slice labels and no title.
class QtPieChart : public QChartView {
    Q_OBJECT
public:
    explicit QtPieChart(QWidget* parent = nullptr);

    // Shows the three counts, redrawing once.
    void showCounts(double valid, double invalid, double unknown);
    // The counts in the legend's words: "737 Valid, 356 Invalid, 116 Unknown".
    QString countsText() const;

    QPieSeries* series() const { return series_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPieSeries* series_;
    std::array<QPieSlice*, 3> slices_{};
    QString announcedCounts_; // the counts assistive technology was last told
};

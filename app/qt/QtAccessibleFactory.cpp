#include "QtAccessibleFactory.h"

#include "QtAddressList.h"
#include "QtAddressListAccessible.h"
#include "QtPicture.h"
#include "QtPieChart.h"

#include <QAccessibleWidget>

namespace {

// A picture that opens a web page: a link named by the caption below it, pressed like a button.
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(QtPicture* picture) : QAccessibleWidget(picture, QAccessible::Link) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<QtPicture*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

// The pie reads as its legend: "737 Valid, 356 Invalid, 116 Unknown". Its inner parts (the
// graphics view's viewport) say nothing of their own.
class PieChartAccessible : public QAccessibleWidget {
public:
    explicit PieChartAccessible(QtPieChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QString text(QAccessible::Text type) const override {
        const QString counts = static_cast<QtPieChart*>(widget())->countsText();
        if (type == QAccessible::Name)
            return counts;
        if (type == QAccessible::Description)
            return QStringLiteral("Pie chart of the results: ") + counts;
        return QAccessibleWidget::text(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* create(const QString& className, QObject* object) {
    if (className == QLatin1String("QtAddressList"))
        return new QtAddressListAccessible(static_cast<QtAddressList*>(object));
    if (className == QLatin1String("QtPieChart"))
        return new PieChartAccessible(static_cast<QtPieChart*>(object));
    if (className == QLatin1String("QtPicture"))
        return new PictureAccessible(static_cast<QtPicture*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(create);
        return true;
    }();
    Q_UNUSED(installed);
}

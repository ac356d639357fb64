#include "QtAccessibleFactory.h"

#include "QtAddressList.h"
#include "QtAddressListAccessible.h"
#include "QtPageControl.h"
#include "QtPicture.h"
#include "QtPieChart.h"
#include "QtProgressBar.h"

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
    QStringList keyBindingsForAction(const QString& action) const override {
        const QKeySequence keys = static_cast<QtPicture*>(widget())->shortcut();
        if (action == pressAction() && !keys.isEmpty())
            return {keys.toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// The page control offers its two page moves as actions, with their keys.
class PageControlAccessible : public QAccessibleWidget {
public:
    explicit PageControlAccessible(QtPageControl* pages) : QAccessibleWidget(pages, QAccessible::Client) {}

    QStringList actionNames() const override {
        return QStringList{nextPage(), previousPage()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == nextPage())
            pages()->showNextPage();
        else if (action == previousPage())
            pages()->showPreviousPage();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == nextPage())
            return names(QtPageControl::nextPageKeys());
        if (action == previousPage())
            return names(QtPageControl::previousPageKeys());
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    static QString nextPage() { return QStringLiteral("Next page"); }
    static QString previousPage() { return QStringLiteral("Previous page"); }
    static QStringList names(const QList<QKeySequence>& keys) {
        QStringList result;
        for (const QKeySequence& key : keys)
            result << key.toString(QKeySequence::NativeText);
        return result;
    }
    QtPageControl* pages() const { return static_cast<QtPageControl*>(widget()); }
};

// A container lists only the controls it shows: one hidden for good (the tool bar of the
// Reschedule button, which is never shown) or for the moment (the wait note) is no part of what a
// reader walks through. Qt's own lists hold hidden children too, marked invisible.
class ShownChildrenAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override { return shownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shownChildren() const {
        QList<QAccessibleInterface*> shown;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            const auto* widget = child ? qobject_cast<const QWidget*>(child->object()) : nullptr;
            if (child && !(widget && widget->isHidden()))
                shown << child;
        }
        return shown;
    }
};

// The pie reads as its legend: "737 Valid, 356 Invalid, 116 Unknown". Its inner parts (the
// graphics view's viewport) say nothing of their own. The description stays the same, so that a
// change of the counts is one piece of news and a reader does not speak them twice.
class PieChartAccessible : public QAccessibleWidget {
public:
    explicit PieChartAccessible(QtPieChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QString text(QAccessible::Text type) const override {
        const QString counts = static_cast<QtPieChart*>(widget())->countsText();
        if (type == QAccessible::Name)
            return counts;
        if (type == QAccessible::Description)
            return QStringLiteral("Pie chart of the results");
        return QAccessibleWidget::text(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// The run's bar; its value is the position shown, in percent of the range.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(QtProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return QString::number(percent()) + u'%';
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int percent() const {
        const auto* bar = static_cast<const QtProgressBar*>(widget());
        const int span = bar->maximum() - bar->minimum();
        return span > 0 ? int(qint64(bar->position() - bar->minimum()) * 100 / span) : 0;
    }
};

QAccessibleInterface* create(const QString& className, QObject* object) {
    if (className == QLatin1String("QtAddressList"))
        return new QtAddressListAccessible(static_cast<QtAddressList*>(object));
    if (className == QLatin1String("QtPieChart"))
        return new PieChartAccessible(static_cast<QtPieChart*>(object));
    if (className == QLatin1String("QtPicture"))
        return new PictureAccessible(static_cast<QtPicture*>(object));
    if (className == QLatin1String("QtPageControl"))
        return new PageControlAccessible(static_cast<QtPageControl*>(object));
    if (className == QLatin1String("QtProgressBar"))
        return new ProgressBarAccessible(static_cast<QtProgressBar*>(object));
    // The main window is a frame with its title, as desktop programs' windows are.
    if (className == QLatin1String("QtWindow"))
        return new ShownChildrenAccessible(static_cast<QWidget*>(object), QAccessible::Window);
    // Plain containers: the pages, the panels, the window's client area.
    if (className == QLatin1String("QWidget"))
        return new ShownChildrenAccessible(static_cast<QWidget*>(object));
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

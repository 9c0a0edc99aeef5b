// SPDX-License-Identifier: MIT
#include "window/widgets/accessibility.h"

#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"

#include <QAccessibleWidget>
#include <QVariant>

namespace tzl
{

namespace
{

constexpr const char *DecorativeProperty = "tzlDecorative";

// The bar as a progress bar with a value. The value is read-only: it tells
// how far a download has come, nobody moves it from outside.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ProgressBarAccessible(FlatProgressBar *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        // Readers that speak the value as text say the share, not a count of
        // bytes; with no length announced there is no share to say.
        if (type == QAccessible::Value)
            return bar()->maximum() > bar()->minimum()
                       ? QString::number(bar()->percentage()) + QLatin1Char('%')
                       : QString();
        return QAccessibleWidget::text(type);
    }

    // The values keep the bar's own type, so that the numbers reach the
    // reader as the bar holds them.
    QVariant currentValue() const override { return QVariant::fromValue(bar()->position()); }
    QVariant minimumValue() const override { return QVariant::fromValue(bar()->minimum()); }
    QVariant maximumValue() const override { return QVariant::fromValue(bar()->maximum()); }
    QVariant minimumStepSize() const override
    {
        return QVariant::fromValue(decltype(bar()->position())(1));
    }
    void setCurrentValue(const QVariant &) override {}

private:
    FlatProgressBar *bar() const { return static_cast<FlatProgressBar *>(widget()); }
};

// A page or a panel: its children as Qt lists them, less the decorative ones.
class ContainerAccessible : public QAccessibleWidget
{
public:
    explicit ContainerAccessible(QWidget *container) : QAccessibleWidget(container) {}

    int childCount() const override { return static_cast<int>(shownChildren().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> shown = shownChildren();
        return index >= 0 && index < shown.size() ? shown[index] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return static_cast<int>(shownChildren().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    QList<QAccessibleInterface *> shownChildren() const
    {
        QList<QAccessibleInterface *> shown;
        const int all = QAccessibleWidget::childCount();
        for (int i = 0; i < all; ++i) {
            QAccessibleInterface *child = QAccessibleWidget::child(i);
            if (child != nullptr && !isDecorative(qobject_cast<QWidget *>(child->object())))
                shown.append(child);
        }
        return shown;
    }
};

bool isClass(const QString &className, const QMetaObject &type)
{
    return className == QLatin1StringView(type.className());
}

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (isClass(className, FlatProgressBar::staticMetaObject)) {
        if (auto *bar = qobject_cast<FlatProgressBar *>(object))
            return new ProgressBarAccessible(bar);
    } else if (isClass(className, TabSheet::staticMetaObject) ||
               isClass(className, Panel::staticMetaObject)) {
        if (auto *container = qobject_cast<QWidget *>(object))
            return new ContainerAccessible(container);
    }
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // Qt adds a factory only once.
    QAccessible::installFactory(interfaceFor);
}

void setDecorative(QWidget *widget)
{
    widget->setProperty(DecorativeProperty, true);
}

bool isDecorative(const QWidget *widget)
{
    return widget != nullptr && widget->property(DecorativeProperty).toBool();
}

} // namespace tzl

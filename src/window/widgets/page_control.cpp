// SPDX-License-Identifier: MIT
#include "window/widgets/page_control.h"

#include "window/widgets/accessibility.h"

#include <QApplication>
#include <QKeyEvent>

namespace tzl
{

TabSheet::TabSheet(QWidget *parent) : QWidget(parent)
{
    installAccessibleInterfaces(); // a page leaves its decorations out
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

PageControl::PageControl(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, &PageControl::onFocusChanged);
}

QRect PageControl::pageRect() const
{
    return rect().adjusted(4, 6, -4, -4);
}

TabSheet *PageControl::addPage()
{
    auto *page = new TabSheet(this);
    page->setGeometry(pageRect());
    page->hide();
    pages_.push_back(page);
    return page;
}

void PageControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (TabSheet *page : pages_)
        page->setGeometry(pageRect());
}

bool PageControl::event(QEvent *event)
{
    // Ctrl+Tab and Ctrl+Shift+Tab would move to the next page with a
    // visible tab; no page has one, so the keys are taken and do nothing.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

TabSheet *PageControl::pageOf(const QWidget *widget) const
{
    for (const QWidget *w = widget; w != nullptr && w != this; w = w->parentWidget()) {
        if (auto *page = qobject_cast<TabSheet *>(const_cast<QWidget *>(w)))
            return page->parentWidget() == this ? page : nullptr;
    }
    return nullptr;
}

QWidget *firstTabStop(QWidget *container)
{
    // Walk the window's tab chain from the container and take the first
    // control that lies inside it.
    for (QWidget *w = container->nextInFocusChain(); w != nullptr && w != container;
         w = w->nextInFocusChain()) {
        if (!container->isAncestorOf(w))
            continue;
        if (w->isVisibleTo(container->window()) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

void PageControl::focusFirstTabStop(TabSheet *page)
{
    if (QWidget *control = firstTabStop(page))
        control->setFocus(Qt::TabFocusReason);
}

void PageControl::setActivePage(TabSheet *page)
{
    if (page == active_ || page == nullptr)
        return;
    TabSheet *old = active_;
    // The window's focus control: it is recorded also while the window is
    // inactive, when setFocus only chooses the control that gets the focus
    // on the next activation.
    auto focusControl = [this] {
        return window()->focusWidget();
    };

    // 1. Draw the focus up from a control of the current page to the page.
    if (old != nullptr && focusControl() != nullptr && old->isAncestorOf(focusControl()))
        old->setFocus(Qt::OtherFocusReason);
    // 2. Bring the new page to the front.
    page->raise();
    page->show();
    // 3. Hand the focus over; the new page's enter event fires here.
    if (old != nullptr && focusControl() == old)
        page->setFocus(Qt::OtherFocusReason);
    // 4. The old page goes, the new one is current.
    if (old != nullptr)
        old->hide();
    active_ = page;
    // 5. On to the page's first tab stop, still inside the page.
    if (focusControl() == page)
        focusFirstTabStop(page);
}

void PageControl::onFocusChanged(QWidget * /*old*/, QWidget *now)
{
    if (now == nullptr || now->window() != window())
        return; // the window lost the activation: its focus control stays
    TabSheet *entered = pageOf(now);
    TabSheet *before = lastFocus_ ? pageOf(lastFocus_) : nullptr;
    lastFocus_ = now;
    if (entered != nullptr && entered != before)
        Q_EMIT pageEntered(entered);
}

} // namespace tzl

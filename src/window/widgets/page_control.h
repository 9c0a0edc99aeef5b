// SPDX-License-Identifier: MIT
// A page control whose tabs are all hidden: only the program switches pages.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tzl
{

// One page. It can hold the focus itself, as the page switch draws the
// focus up to the page before handing it to the next one.
class TabSheet : public QWidget
{
    Q_OBJECT
public:
    explicit TabSheet(QWidget *parent = nullptr);
};

class PageControl : public QWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    // The page area lies inside the control: 4 pixels from the left and
    // right edges, 6 below the top and 4 above the bottom.
    TabSheet *addPage();
    const std::vector<TabSheet *> &pages() const { return pages_; }

    TabSheet *activePage() const { return active_; }
    // The page switch. Nothing happens when the page is already current.
    void setActivePage(TabSheet *page);

    // The page that holds a widget, or nullptr.
    TabSheet *pageOf(const QWidget *widget) const;

Q_SIGNALS:
    // The keyboard focus moved from outside a page into it.
    void pageEntered(tzl::TabSheet *page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void onFocusChanged(QWidget *old, QWidget *now);
    void focusFirstTabStop(TabSheet *page);
    QRect pageRect() const;

    std::vector<TabSheet *> pages_;
    TabSheet *active_ = nullptr;
    // The control of this window that last had the focus. It survives the
    // window losing activation, as a page is entered only from outside it.
    QPointer<QWidget> lastFocus_;
};

// The first control of a page in tab order that is visible, enabled and a
// tab stop, or nullptr.
QWidget *firstTabStop(QWidget *container);

} // namespace tzl

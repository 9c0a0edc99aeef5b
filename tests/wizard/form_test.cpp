// SPDX-License-Identifier: MIT
// The rules of the four pages' form, which both views build from: every
// control inside what holds it, nothing on top of another but where the
// form says so, a whole tab order on each page, and a name for whatever a
// screen reader stops at. Each view checks on its own that it put every
// control where the form says.
#include "wizard/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tzl::wizard;
using form::Control;
using form::Entry;
using form::Kind;
using form::Rect;

namespace
{

bool overlap(const Rect &a, const Rect &b)
{
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

bool inside(const Rect &inner, const Rect &outer)
{
    return inner.left >= 0 && inner.top >= 0 && inner.right() <= outer.width &&
           inner.bottom() <= outer.height;
}

bool holdsOthers(const Entry &e)
{
    return e.kind == Kind::Page || e.kind == Kind::Panel;
}

std::size_t indexOf(Control id)
{
    const auto all = form::controls();
    const auto at =
        std::find_if(all.begin(), all.end(), [id](const Entry &e) { return e.id == id; });
    return static_cast<std::size_t>(at - all.begin());
}

bool listedOverlap(Control a, Control b)
{
    for (const form::Overlap &o : form::overlaps())
        if ((o.front == a && o.back == b) || (o.front == b && o.back == a))
            return true;
    return false;
}

bool reachesOut(Control id)
{
    const auto out = form::reachingOut();
    return std::find(out.begin(), out.end(), id) != out.end();
}

} // namespace

TEST(Form, EveryControlOnceEachAfterWhatHoldsIt)
{
    const auto all = form::controls();
    std::set<int> ids;
    std::set<std::string> names;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Entry &e = all[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(ids.insert(static_cast<int>(e.id)).second) << "twice in the form";
        EXPECT_TRUE(names.insert(e.name).second) << "a name used twice";
        ASSERT_FALSE(std::string(e.name).empty());
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(e.name[0])));
        if (e.kind == Kind::Page) {
            EXPECT_EQ(e.parent, Control::Window);
            continue;
        }
        // What holds it comes first, on the same page, and holds others.
        const std::size_t parent = indexOf(e.parent);
        ASSERT_LT(parent, i);
        EXPECT_EQ(all[parent].page, e.page);
        EXPECT_TRUE(holdsOthers(all[parent]));
    }
    // Every id the views know, from the first page to the last control.
    for (int id = static_cast<int>(Control::WelcomePage);
         id <= static_cast<int>(Control::ProxyContinueButton); ++id)
        EXPECT_TRUE(ids.count(id)) << id;
    // Four pages, in the page control's order: the Welcome page last.
    std::vector<Page> pages;
    for (const Entry &e : all)
        if (e.kind == Kind::Page)
            pages.push_back(e.page);
    EXPECT_EQ(pages, (std::vector<Page>{Page::Choice, Page::Progress, Page::Proxy, Page::Welcome}));
}

TEST(Form, EveryControlInsideWhatHoldsItButThoseThatReachOut)
{
    for (const Entry &e : form::controls()) {
        if (e.kind == Kind::Page)
            continue;
        SCOPED_TRACE(e.name);
        EXPECT_GT(e.rect.width, 0);
        EXPECT_GT(e.rect.height, 0);
        const Rect &parent = form::entry(e.parent).rect;
        // The list stays honest: what is on it does reach out.
        EXPECT_EQ(inside(e.rect, parent), !reachesOut(e.id));
    }
    // The pages lie in the window's client area, 402 by 228.
    for (const Entry &e : form::controls())
        if (e.kind == Kind::Page) {
            EXPECT_TRUE(inside(e.rect, Rect{0, 0, 402, 228})) << e.name;
        }
}

TEST(Form, NothingOverlapsButWhatTheFormLists)
{
    const auto all = form::controls();
    std::set<std::pair<Control, Control>> seen;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const Entry &a = all[i];
            const Entry &b = all[j];
            // Pages show one at a time; what lies in different parents is
            // kept apart by its parents.
            if (a.kind == Kind::Page || a.parent != b.parent)
                continue;
            SCOPED_TRACE(std::string(a.name) + " and " + b.name);
            EXPECT_EQ(overlap(a.rect, b.rect), listedOverlap(a.id, b.id));
        }
    }
    for (const form::Overlap &o : form::overlaps()) {
        const Entry &front = form::entry(o.front);
        const Entry &back = form::entry(o.back);
        SCOPED_TRACE(std::string(front.name) + " over " + back.name);
        EXPECT_EQ(front.parent, back.parent);
        // The native view stacks by the form's order, the first on top.
        EXPECT_LT(indexOf(o.front), indexOf(o.back));
        // Nothing the user works is ever covered.
        EXPECT_FALSE(form::focusable(back));
    }
}

TEST(Form, TabOrderOfEachPageIsWholeAndTheFormsOrder)
{
    for (Page page : {Page::Welcome, Page::Choice, Page::Progress, Page::Proxy}) {
        SCOPED_TRACE(static_cast<int>(page));
        std::vector<int> orders;
        for (const Entry &e : form::controls()) {
            if (e.page != page)
                continue;
            SCOPED_TRACE(e.name);
            // Every control the user works is a tab stop, and only those.
            EXPECT_EQ(e.tabOrder > 0, form::focusable(e));
            if (e.tabOrder > 0)
                orders.push_back(e.tabOrder);
        }
        // 1, 2, 3 ... in the form's order, which the native view's tab
        // order follows.
        ASSERT_FALSE(orders.empty());
        for (std::size_t i = 0; i < orders.size(); ++i) {
            EXPECT_EQ(orders[i], static_cast<int>(i) + 1);
        }
    }
}

TEST(Form, WhatAReaderStopsAtHasAName)
{
    const auto all = form::controls();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Entry &e = all[i];
        SCOPED_TRACE(e.name);
        const std::string name = form::accessibleName(e);
        const bool conveys = e.role != form::Role::None && e.role != form::Role::Pane;
        // A text the wizard writes names its label once it is written.
        const bool namedByTheWizard = e.content != form::Content::Caption;
        EXPECT_EQ(!name.empty(), conveys && !namedByTheWizard);
        if (namedByTheWizard) {
            EXPECT_EQ(e.role, form::Role::StaticText);
        }
        if (form::focusable(e)) {
            EXPECT_TRUE(conveys);
        }
        // What draws a text has one; what is named by its text says the
        // name (the welcome text and the site line come from the wizard).
        const bool drawsText = e.kind == Kind::Label || e.kind == Kind::WrappedLabel ||
                               e.kind == Kind::Button || e.kind == Kind::CheckBox;
        if (drawsText && e.content == form::Content::Caption) {
            EXPECT_FALSE(std::string(e.caption).empty());
        }
        if (!drawsText) {
            EXPECT_TRUE(std::string(e.caption).empty());
        }
        // An edit box is named by the label right in front of it, beside it.
        if (e.kind == Kind::Edit || e.kind == Kind::PasswordEdit) {
            ASSERT_GT(i, 0u);
            const Entry &label = all[i - 1];
            EXPECT_EQ(label.kind, Kind::Label);
            EXPECT_EQ(label.parent, e.parent);
            EXPECT_EQ(name, label.caption);
            EXPECT_LE(label.rect.right(), e.rect.left);
        }
    }
}

TEST(Form, AccessKeyMarkerLeavesTheName)
{
    const std::pair<const char *, const char *> rows[] = {
        {"&Run Setup", "Run Setup"},       {"Save", "Save"},
        {"Fish && Chips", "Fish & Chips"}, {"Open &Folder", "Open Folder"},
        {"Ends in &", "Ends in &"},        {"", ""},
    };
    for (const auto &[caption, name] : rows) {
        EXPECT_EQ(form::withoutAccessKey(caption), name) << caption;
    }
    EXPECT_EQ(form::accessibleName(form::entry(Control::ProxyContinueButton)), "Continue");
    EXPECT_EQ(form::accessibleName(form::entry(Control::ProxyPasswordEdit)), "Password:");
}

TEST(Form, FontsOfTheTwoFaces)
{
    for (const form::Face &face : form::Faces) {
        const std::string family = face.family;
        EXPECT_TRUE(family == "Tahoma" || family == "MS Sans Serif") << family;
        EXPECT_GE(face.pixels, 11);
    }
    EXPECT_EQ(std::size(form::Faces), static_cast<std::size_t>(form::Font::Subtitle) + 1);
}

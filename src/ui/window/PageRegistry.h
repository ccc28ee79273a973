#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "app/AppContext.h"
#include "widgets/Icons.h"

// The main window's side-menu pages, in menu order. The window builds every
// page from here, so adding a page is one entry in PageRegistry.cpp and the
// window itself never changes.
// What the window itself needs to know of a slot: the live list (asked
// again while the host is silent) and the settings page (remembered once
// opened). Every other page is Ordinary.
enum class PageRole { Ordinary, LiveList, Settings };

struct PageSlot
{
    const char *chinese;
    const char *english;
    Icons::Name icon;
    // Builds the page for the current route; called again after a route change.
    std::function<QWidget *(AppContext &context, QWidget *parent)> create;
    PageRole role = PageRole::Ordinary;
};

const QList<PageSlot> &pageSlots();
// The slot with `role`, or -1.
int pageIndexOf(PageRole role);

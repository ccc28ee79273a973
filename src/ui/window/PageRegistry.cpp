/*
 * Holds the side menu's page table and finds a slot by its role. The table is a function-local
 * static, built on the first call and shared afterwards. Each entry pairs the Chinese and English
 * menu titles with an icon, a factory that builds the page from the context, and an optional role.
 * Its order is both the menu order and the stack order in MyApp.
 */
#include "window/PageRegistry.h"

#include "event/EventBus.h"
#include "pages/DashBoardPage.h"
#include "pages/DeviceManagementPage.h"
#include "pages/MonitoringHostListPage.h"
#include "pages/ReportExportPage.h"
#include "pages/SystemSettingsPage.h"

const QList<PageSlot> &pageSlots()
{
    // Only two entries set a role; the other three keep the default Ordinary.
    static const QList<PageSlot> registry = {
        {"实时状态", "Live Status", Icons::Name::Monitor,
         [](AppContext &context, QWidget *parent) -> QWidget * {
             // Each factory makes a new page on every call; the caller owns it through the parent.
             return new MonitoringHostListPage(context, parent);
         }, PageRole::LiveList},
        {"数据报表", "Data Report", Icons::Name::Report,
         [](AppContext &context, QWidget *parent) -> QWidget * { return new ReportExportPage(context, parent); }},
        {"设备管理", "Management", Icons::Name::Devices,
         [](AppContext &context, QWidget *parent) -> QWidget * { return new DeviceManagementPage(context, parent); }},
        {"数据大屏", "Data Screen", Icons::Name::Dashboard,
         [](AppContext &context, QWidget *parent) -> QWidget * { return new DashBoardPage(context, parent); }},
        {"系统设置", "System Settings", Icons::Name::Settings,
         [](AppContext &context, QWidget *parent) -> QWidget * { return new SystemSettingsPage(context, parent); }, PageRole::Settings},
    };
    return registry;
}

// The first slot with the role wins. With this table, LiveList gives 0, Settings gives 4, and
// Ordinary gives 1, the first entry without a role.
int pageIndexOf(PageRole role)
{
    const QList<PageSlot> &registry = pageSlots();
    for (qsizetype i = 0; i < registry.size(); ++i)
        if (registry.at(i).role == role)
            return static_cast<int>(i);
    return -1;
}

#include "window/PageRegistry.h"

#include "event/EventBus.h"
#include "pages/DashBoardPage.h"
#include "pages/DeviceManagementPage.h"
#include "pages/MonitoringHostListPage.h"
#include "pages/PlaceholderPage.h"
#include "pages/SystemSettingsPage.h"

namespace {

// A slot whose page has not landed yet.
PageSlot placeholder(const char *chinese, const char *english, Icons::Name icon)
{
    return PageSlot{chinese, english, icon, [chinese, english](AppContext &, QWidget *parent) -> QWidget * {
                        return new PlaceholderPage(QString::fromUtf8(chinese), QString::fromUtf8(english), parent);
                    }};
}

} // namespace

const QList<PageSlot> &pageSlots()
{
    static const QList<PageSlot> registry = {
        {"实时状态", "Live Status", Icons::Name::Monitor,
         [](AppContext &context, QWidget *parent) -> QWidget * {
             return new MonitoringHostListPage(*context.bus, parent);
         }},
        placeholder("数据报表", "Data report", Icons::Name::Report),
        {"设备管理", "Management", Icons::Name::Devices, [](AppContext &context, QWidget *parent) -> QWidget * { return new DeviceManagementPage(context, parent); }},
        {"数据大屏", "Data Screen", Icons::Name::Dashboard,
         [](AppContext &context, QWidget *parent) -> QWidget * { return new DashBoardPage(context, parent); }},
        {"系统设置", "System settings", Icons::Name::Settings, [](AppContext &context, QWidget *parent) -> QWidget * { return new SystemSettingsPage(context, parent); }},
    };
    return registry;
}

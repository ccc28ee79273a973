#include "window/PageRegistry.h"

#include "event/EventBus.h"
#include "pages/MonitoringHostListPage.h"
#include "pages/PlaceholderPage.h"
#include "pages/ReportExportPage.h"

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
        {"数据报表", "Data report", Icons::Name::Report,
         [](AppContext &context, QWidget *parent) -> QWidget * { return new ReportExportPage(context, parent); }},
        placeholder("设备管理", "Management", Icons::Name::Devices),
        placeholder("数据大屏", "Data Screen", Icons::Name::Dashboard),
        placeholder("系统设置", "System settings", Icons::Name::Settings),
    };
    return registry;
}

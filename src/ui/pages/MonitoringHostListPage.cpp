#include "pages/MonitoringHostListPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "event/EventBus.h"

MonitoringHostListPage::MonitoringHostListPage(EventBus &eventBus, QWidget *parent)
    : QWidget(parent)
{
    Q_UNUSED(eventBus);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(globals::tr(QStringLiteral("实时状态"), QStringLiteral("Live Status")), this));
}

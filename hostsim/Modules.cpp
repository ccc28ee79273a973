#include "FunctionModule.h"
#include "modules/AlarmLogModule.h"
#include "modules/HistoryModule.h"

#include "modules/DashboardModule.h"
#include "modules/HdmiLayoutModule.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include "modules/ManagementModule.h"
#include "modules/SettingsModule.h"
#include "modules/UpsModule.h"

namespace hostsim {

HostSimulator::FunctionReply FunctionModule::json(const QJsonValue &value)
{
    if (value.isObject())
        return {QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact), true};
    if (value.isArray())
        return {QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact), true};
    // A bare scalar: wrap it in an array and cut the brackets off.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return {wrapped.mid(1, wrapped.size() - 2), true};
}

std::vector<std::unique_ptr<FunctionModule>> createModules(HostSimulator &host)
{
    std::vector<std::unique_ptr<FunctionModule>> modules;
    // One line per area; keep them in the order of the areas' pages.
    modules.push_back(std::make_unique<ManagementModule>(host));
    modules.push_back(std::make_unique<SettingsModule>(host));
    modules.push_back(std::make_unique<DashboardModule>(host));
    modules.push_back(std::make_unique<HdmiLayoutModule>(host));
    modules.push_back(std::make_unique<HistoryModule>(host));
    modules.push_back(std::make_unique<AlarmLogModule>(host));
    modules.push_back(std::make_unique<UpsModule>(host));
    return modules;
}

} // namespace hostsim

/*
 * Holds the host's HDMI screen layout and sends layout changes to the host. The HdmiLayout helpers
 * keep an ordered list of section id and type pairs: they give the default layout, the type
 * choices for each section, English display names, edits by section id, and the list as JSON text
 * in list order. DashboardLayoutApi wraps each change in a deviceId and properties object and
 * passes it through the shared call coroutine to ApiService. It then turns the reply into an
 * accepted flag or a shortened refusal reason.
 */
#include "screens/DashboardLayoutApi.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/Globals.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "util/OrderedJson.h"

namespace HdmiLayout {

namespace {
// Pairs a type's Chinese name, which is the value sent to the host, with its English display name.
struct TypeName
{
    const char *value;
    const char *english;
};
// The order here is the order sectionTypes returns and the dialogs list. The camera matrix has an
// entry here but does not appear in defaultSections.
constexpr TypeName kTypes[] = {
    {"烟雾与水浸状态统计", "Smoke & Water Status"},
    {"传感器在线统计", "Sensor Online Stats"},
    {"WEB与HTTP服务器运行状态统计", "Web & HTTP Server Status"},
    {"红外入侵状态统计", "IR Intrusion Stats"},
    {"传感器报警记录列表", "Sensor Alarm Records"},
    {"实时温度走势图", "Real-time Temperature"},
    {"实时湿度走势图", "Real-time Humidity"},
    {"3D大屏状态", "3D Screen Status"},
    {"摄像头矩阵显示", "Camera Matrix"},
    {"传感器矩阵实时状态", "Sensor Matrix Status"},
    {"告警天数统计", "Alarm Days Stats"},
    {"开关机与断网记录统计", "Power & Network Logs"},
};
const QString kCentreSection = QStringLiteral("2-2");
const QString k3dScreen = QStringLiteral("3D大屏状态");
const QString kCameraMatrix = QStringLiteral("摄像头矩阵显示");
} // namespace

// Eleven sections in the host's order, with the 3D screen in the centre section "2-2". Callers
// edit a copy, so a change never alters these defaults.
SectionMap defaultSections()
{
    return {
        {QStringLiteral("1-1"), QStringLiteral("烟雾与水浸状态统计")},
        {QStringLiteral("1-2"), QStringLiteral("传感器在线统计")},
        {QStringLiteral("1-3"), QStringLiteral("WEB与HTTP服务器运行状态统计")},
        {QStringLiteral("1-4"), QStringLiteral("红外入侵状态统计")},
        {QStringLiteral("2-1-1"), QStringLiteral("传感器报警记录列表")},
        {QStringLiteral("2-1-2"), QStringLiteral("实时温度走势图")},
        {QStringLiteral("2-1-3"), QStringLiteral("实时湿度走势图")},
        {QStringLiteral("2-2"), k3dScreen},
        {QStringLiteral("2-3-1"), QStringLiteral("传感器矩阵实时状态")},
        {QStringLiteral("2-3-2"), QStringLiteral("告警天数统计")},
        {QStringLiteral("2-3-3"), QStringLiteral("开关机与断网记录统计")},
    };
}

const QStringList &sectionTypes()
{
    // Built once on first use and returned by reference after that, so callers share one list.
    static const QStringList types = [] {
        QStringList list;
        for (const TypeName &type : kTypes)
            list.append(QString::fromUtf8(type.value));
        return list;
    }();
    return types;
}

// A linear scan over kTypes. Any language other than exactly "EN" returns the Chinese name
// unchanged.
QString localizeSectionType(const QString &type, const QString &language)
{
    if (language != QLatin1String("EN"))
        return type;
    for (const TypeName &known : kTypes) {
        if (type == QString::fromUtf8(known.value))
            return QString::fromUtf8(known.english);
    }
    return type;
}

QStringList choicesFor(const QString &sectionId)
{
    // The centre section is offered only the two types that are removed for every other section.
    // Of the twelve known types, each other section gets the remaining ten.
    if (sectionId == kCentreSection)
        return {k3dScreen, kCameraMatrix};
    QStringList choices = sectionTypes();
    choices.removeAll(k3dScreen);
    choices.removeAll(kCameraMatrix);
    return choices;
}

// Changes the first section with a matching id. The type is not checked against sectionTypes.
bool setType(SectionMap &sections, const QString &sectionId, const QString &type)
{
    for (Section &section : sections) {
        if (section.id == sectionId) {
            section.type = type;
            return true;
        }
    }
    return false;
}

// An empty string when no section has this id.
QString typeOf(const SectionMap &sections, const QString &sectionId)
{
    for (const Section &section : sections) {
        if (section.id == sectionId)
            return section.type;
    }
    return {};
}

QString toJsonText(const SectionMap &sections)
{
    // The host reads the sections in the order they are written.
    OrderedJsonObject object;
    for (const Section &section : sections)
        object.insert(section.id, section.type);
    return object.toJsonText();
}

} // namespace HdmiLayout

QJsonObject DashboardLayoutApi::itemProperties(int scene, const QString &sectionId, const QString &type)
{
    QJsonObject item;
    // The properties carry a single-key object, {sectionId: type}, as compact JSON text, like the
    // full map in configProperties.
    item.insert(sectionId, type);
    return QJsonObject{
        {QStringLiteral("deviceId"), scene},
        {QStringLiteral("properties"), compactJson(item)},
    };
}

QJsonObject DashboardLayoutApi::configProperties(int scene, const HdmiLayout::SectionMap &sections)
{
    return QJsonObject{
        {QStringLiteral("deviceId"), scene},
        {QStringLiteral("properties"), HdmiLayout::toJsonText(sections)},
    };
}

// The clear request goes to the same host function as a full layout, with an empty object as its
// properties.
QJsonObject DashboardLayoutApi::clearProperties(int scene)
{
    return QJsonObject{
        {QStringLiteral("deviceId"), scene},
        {QStringLiteral("properties"), QStringLiteral("{}")},
    };
}

DashboardLayoutApi::Outcome DashboardLayoutApi::readOutcome(const ReplyValue &reply)
{
    // The host need not answer these at all: like every other host outcome,
    // only an error or an answer naming an exception is a refusal.
    if (!reply.isError() && !globals::isFailedOutcome(reply))
        return {true, {}};
    // A transport error supplies its own message. Otherwise the reason is the text form of the
    // host's answer.
    QString reason = reply.isError() ? reply.errorMessage() : reply.textForm();
    // The host's text goes on screen: keep it short.
    constexpr int kMaxReason = 200;
    // For example, a 250-character answer becomes its first 200 characters followed by one
    // ellipsis character.
    if (reason.size() > kMaxReason)
        reason = reason.left(kMaxReason) + QStringLiteral("…");
    return {false, reason};
}

// The properties are taken by value, so the coroutine frame keeps its own copy after the caller's
// temporary is gone.
QCoro::Task<DashboardLayoutApi::Outcome> DashboardLayoutApi::call(const char *functionId, QJsonObject properties)
{
    const ReplyValue reply = co_await _api.invokeFunctions(QLatin1String(functionId), properties,
                                                           QLatin1String(GatewaySelectors::None));
    co_return readOutcome(reply);
}

QCoro::Task<DashboardLayoutApi::Outcome> DashboardLayoutApi::notifyDashboardLayoutItem(int scene, QString sectionId,
                                                                                        QString type)
{
    // The properties are built before the task is returned, so the task never refers to this
    // function's parameters.
    return call(FunctionIds::NotifyDashboardLayoutItem, itemProperties(scene, sectionId, type));
}

QCoro::Task<DashboardLayoutApi::Outcome> DashboardLayoutApi::setDashboardLayoutConfig(int scene,
                                                                                       HdmiLayout::SectionMap sections)
{
    return call(FunctionIds::SetDashboardLayoutConfig, configProperties(scene, sections));
}

QCoro::Task<DashboardLayoutApi::Outcome> DashboardLayoutApi::clearDashboardLayoutConfig(int scene)
{
    return call(FunctionIds::SetDashboardLayoutConfig, clearProperties(scene));
}

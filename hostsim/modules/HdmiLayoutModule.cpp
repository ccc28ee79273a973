#include "HdmiLayoutModule.h"

#include <QtCore/QJsonDocument>

namespace hostsim {

namespace {
// The "properties" member must be the JSON text of an object whose values
// are all texts; anything else is refused with a reason, as a host would.
std::optional<QJsonObject> layoutObject(const QJsonObject &properties, QString *why)
{
    const QJsonValue value = properties.value(QLatin1String("properties"));
    if (!value.isString()) {
        *why = QStringLiteral("properties must be a JSON text");
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isObject()) {
        *why = QStringLiteral("properties is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            *why = QStringLiteral("section %1 has no type name").arg(it.key());
            return std::nullopt;
        }
    }
    return object;
}
} // namespace

std::optional<HostSimulator::FunctionReply> HdmiLayoutModule::call(const FunctionCall &call)
{
    const bool item = call.functionId == QLatin1String("notify_dashboard_layout_item");
    const bool whole = call.functionId == QLatin1String("set_dashboard_layout_config");
    if (!item && !whole)
        return std::nullopt;

    _received.append(call.properties.value(QLatin1String("properties")).toString());
    // The host answers a layout change with nothing at all; what it cannot
    // take ends in an exception, whose text is the whole reply.
    if (!_refusal.isEmpty())
        return exception(_refusal);
    const QJsonValue sceneValue = call.properties.value(QLatin1String("deviceId"));
    if (!sceneValue.isDouble() || (sceneValue.toInt() != 0 && sceneValue.toInt() != 1))
        return exception(QStringLiteral("unknown scene"));
    QString why;
    const std::optional<QJsonObject> object = layoutObject(call.properties, &why);
    if (!object)
        return exception(why);

    const int scene = sceneValue.toInt();
    if (whole) {
        _layouts.insert(scene, *object);
        return noReply();
    }
    if (object->size() != 1)
        return exception(QStringLiteral("one section per change"));
    QJsonObject &layout = _layouts[scene];
    layout.insert(object->begin().key(), object->begin().value());
    return noReply();
}

} // namespace hostsim

/*
 * Keeps the operator's choices in the preferences store through LocalStorageHelper: the channel,
 * the current cloud gateway id, the LAN address and two saved gateway lists held as compact JSON
 * arrays. The lists are kept most recent first: adding an entry drops every entry with the same id
 * and puts the new one at the front, and saving the current LAN address or cloud id re-adds it
 * that way with its existing name. Reading is lenient: both bare-string and object elements are
 * accepted, elements with no id are dropped, and unreadable text gives an empty list and a log
 * line.
 */
#include "app/AppConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "net/ReplyValue.h"
#include "storage/PlatformStorage.h"
#include "util/Log.h"

namespace {

const QString kLanIpKey = QStringLiteral("app_lan_ip");
const QString kModeKey = QStringLiteral("app_communication_mode");
const QString kCloudGatewayIdKey = QStringLiteral("app_current_cloud_gateway_id");
const QString kGatewayListKey = QStringLiteral("app_gateway_list");
const QString kCloudGatewayListKey = QStringLiteral("app_cloud_gateway_list");

// These overloads let the templates reach one id member: the ip of a GatewayInfo, the id of a
// CloudGatewayInfo.
QString &idOf(GatewayInfo &g) { return g.ip; }
QString &idOf(CloudGatewayInfo &g) { return g.id; }

template <class Info>
QList<Info> parseList(const QString &stored, const QString &idMember, QString *error)
{
    // Nothing stored yet gives an empty list and leaves `error` untouched.
    if (stored.isEmpty())
        return {};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &parseError);
    // Text that is not JSON gives an empty list; the message is written only when the caller
    // passed a pointer.
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("FormatException: ") + parseError.errorString();
        return {};
    }
    // Valid JSON that is not an array also gives an empty list, but reports no error.
    if (!doc.isArray())
        return {};
    QList<Info> list;
    for (const QJsonValue &element : doc.array()) {
        Info info;
        // A bare string is taken as the id, and the name stays empty.
        if (element.isString()) {
            idOf(info) = element.toString();
        } else if (element.isObject()) {
            const QJsonObject o = element.toObject();
            // `idMember` names the key that holds the id: "ip" for LAN gateways, "id" for cloud
            // gateways.
            idOf(info) = jsonTextForm(o.value(idMember));
            info.name = jsonTextForm(o.value(QStringLiteral("name")));
        } else {
            // Numbers, booleans, nulls and nested arrays are skipped.
            continue;
        }
        // An object such as {"name":"x"} yields an empty id and is dropped. Duplicate ids are kept
        // as they were read; only the add functions collapse them.
        if (!idOf(info).isEmpty())
            list.append(info);
    }
    return list;
}

template <class Info>
QList<Info> loadList(PlatformStorage &storage, const QString &key, const QString &idMember, const QString &errorTag)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, key);
    // A missing key gives an empty list and logs nothing.
    if (!stored)
        return {};
    QString error;
    const QList<Info> list = parseList<Info>(*stored, idMember, &error);
    // Only a parse failure is logged, with `errorTag` in front. The caller still gets the empty
    // list.
    if (!error.isEmpty())
        logLine(errorTag + error);
    return list;
}

template <class Info>
void saveList(PlatformStorage &storage, const QString &key, const QList<Info> &list)
{
    QJsonArray array;
    for (const Info &info : list)
        array.append(info.toJson());
    // An empty list is saved as an empty array; the key is never removed.
    LocalStorageHelper::set(storage, key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

} // namespace

QList<GatewayInfo> parseSavedGateways(const QString &stored, QString *error)
{
    return parseList<GatewayInfo>(stored, QStringLiteral("ip"), error);
}

QList<CloudGatewayInfo> parseSavedCloudGateways(const QString &stored, QString *error)
{
    return parseList<CloudGatewayInfo>(stored, QStringLiteral("id"), error);
}


// --- channel and cloud gateway -----------------------------------------------

QString AppConfig::loadCommunicationMode(PlatformStorage &storage)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, kModeKey);
    // Anything other than exactly "cloud", including a missing value or a different case, reads as
    // "lan".
    return stored && *stored == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan");
}

void AppConfig::saveCommunicationMode(PlatformStorage &storage, const QString &mode)
{
    // The same normalisation is applied on save, so only "cloud" or "lan" is ever stored.
    LocalStorageHelper::set(storage, kModeKey, mode == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan"));
}

std::optional<QString> AppConfig::loadCurrentCloudGatewayId(PlatformStorage &storage)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, kCloudGatewayIdKey);
    // A stored empty string counts as no choice.
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

void AppConfig::saveCurrentCloudGatewayId(PlatformStorage &storage, const QString &id)
{
    const QString trimmed = id.trimmed();
    // A blank id writes nothing: the current id and the list stay unchanged.
    if (trimmed.isEmpty())
        return;
    LocalStorageHelper::set(storage, kCloudGatewayIdKey, trimmed);
    // A switch moves the entry up but keeps the name the operator gave it.
    QString name;
    // The loop does not break, so if an id appears twice the last name wins. For example, with a
    // list of [A "x", B "y"], saving B stores B and leaves [B "y", A "x"].
    for (const CloudGatewayInfo &g : loadSavedCloudGateways(storage))
        if (g.id == trimmed)
            name = g.name;
    addCloudGateway(storage, trimmed, name);
}

// --- LAN address and lists ---------------------------------------------------

std::optional<QString> AppConfig::loadLanIp(PlatformStorage &storage)
{
    // Unlike the cloud id, an empty stored address is returned as it is; Deployment::load treats
    // it as missing.
    return LocalStorageHelper::get(storage, kLanIpKey);
}

void AppConfig::saveLanIp(PlatformStorage &storage, const QString &ip)
{
    const QString trimmed = ip.trimmed();
    if (trimmed.isEmpty())
        return;
    LocalStorageHelper::set(storage, kLanIpKey, trimmed);
    // A switch moves the entry up but keeps the name the operator gave it.
    QString name;
    // As with the cloud id, the name is looked up first, because addGateway would otherwise
    // replace it with an empty one.
    for (const GatewayInfo &g : loadSavedGateways(storage))
        if (g.ip == trimmed)
            name = g.name;
    addGateway(storage, trimmed, name);
}

QList<GatewayInfo> AppConfig::loadSavedGateways(PlatformStorage &storage)
{
    return loadList<GatewayInfo>(storage, kGatewayListKey, QStringLiteral("ip"), QStringLiteral("AppConfig: 解析网关列表失败: "));
}

void AppConfig::saveGateways(PlatformStorage &storage, const QList<GatewayInfo> &list)
{
    saveList(storage, kGatewayListKey, list);
}

void AppConfig::addGateway(PlatformStorage &storage, const QString &ip, const QString &name)
{
    const QString trimmed = ip.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<GatewayInfo> list = loadSavedGateways(storage);
    // This removes every entry with that address, so after an add the address appears exactly
    // once, at the front.
    list.removeIf([&](const GatewayInfo &g) { return g.ip == trimmed; });
    // The name given here replaces any earlier one, even when it is empty.
    list.prepend(GatewayInfo{trimmed, name.trimmed()});
    saveGateways(storage, list);
}

void AppConfig::removeGateway(PlatformStorage &storage, const QString &ip)
{
    QList<GatewayInfo> list = loadSavedGateways(storage);
    // The address is compared exactly as passed, not trimmed, and the list is written back even
    // when nothing matched.
    list.removeIf([&](const GatewayInfo &g) { return g.ip == ip; });
    saveGateways(storage, list);
}

void AppConfig::updateGatewayName(PlatformStorage &storage, const QString &ip, const QString &name)
{
    const QString trimmed = ip.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<GatewayInfo> list = loadSavedGateways(storage);
    // Only the first matching entry is renamed. An unknown address writes nothing.
    for (GatewayInfo &g : list) {
        if (g.ip == trimmed) {
            g.name = name.trimmed();
            saveGateways(storage, list);
            return;
        }
    }
}

void AppConfig::ensureCurrentIpInList(PlatformStorage &storage, const QString &current)
{
    QList<GatewayInfo> list = loadSavedGateways(storage);
    // `current` is compared without trimming. When it is already present, the list's order is left
    // alone.
    const bool present = std::any_of(list.cbegin(), list.cend(), [&](const GatewayInfo &g) { return g.ip == current; });
    if (present)
        return;
    // A missing address is put at the front with no name.
    list.prepend(GatewayInfo{current, QString()});
    saveGateways(storage, list);
}

QList<CloudGatewayInfo> AppConfig::loadSavedCloudGateways(PlatformStorage &storage)
{
    return loadList<CloudGatewayInfo>(storage, kCloudGatewayListKey, QStringLiteral("id"),
                                      QStringLiteral("AppConfig: 解析云端网关列表失败: "));
}

void AppConfig::saveCloudGateways(PlatformStorage &storage, const QList<CloudGatewayInfo> &list)
{
    saveList(storage, kCloudGatewayListKey, list);
}

void AppConfig::addCloudGateway(PlatformStorage &storage, const QString &id, const QString &name)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<CloudGatewayInfo> list = loadSavedCloudGateways(storage);
    // This removes every entry with that id, as addGateway does for addresses.
    list.removeIf([&](const CloudGatewayInfo &g) { return g.id == trimmed; });
    list.prepend(CloudGatewayInfo{trimmed, name.trimmed()});
    saveCloudGateways(storage, list);
}

void AppConfig::removeCloudGateway(PlatformStorage &storage, const QString &id)
{
    QList<CloudGatewayInfo> list = loadSavedCloudGateways(storage);
    // As with removeGateway, the id is compared untrimmed and the list is saved even when nothing
    // matched.
    list.removeIf([&](const CloudGatewayInfo &g) { return g.id == id; });
    saveCloudGateways(storage, list);
}

void AppConfig::updateCloudGatewayName(PlatformStorage &storage, const QString &id, const QString &name)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<CloudGatewayInfo> list = loadSavedCloudGateways(storage);
    // Only the first match is renamed; an unknown id leaves storage untouched.
    for (CloudGatewayInfo &g : list) {
        if (g.id == trimmed) {
            g.name = name.trimmed();
            saveCloudGateways(storage, list);
            return;
        }
    }
}


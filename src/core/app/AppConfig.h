#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

#include "app/Deployment.h"
#include "bean/GatewayInfo.h"

// A pure reader of a saved list as stored (JSON array of objects or bare ids): elements
// without an id are skipped; text that is not JSON gives an empty list and
// `error`.
QList<GatewayInfo> parseSavedGateways(const QString &stored, QString *error = nullptr);
QList<CloudGatewayInfo> parseSavedCloudGateways(const QString &stored, QString *error = nullptr);

class PlatformStorage;

// What the window needs of the deployment (its name), and the operator's
// saved choices: channel, cloud gateway, LAN address and the saved lists.
// The functions are static and keep nothing themselves: what they keep lives
// in the preferences store they are handed. The deployment read is the
// `Deployment`'s, the live route the session's.
class AppConfig
{
public:
    QString systemName;

    // --- channel and cloud gateway ---------------------------------------
    static QString loadCommunicationMode(PlatformStorage &storage);
    static void saveCommunicationMode(PlatformStorage &storage, const QString &mode);
    static std::optional<QString> loadCurrentCloudGatewayId(PlatformStorage &storage);
    static void saveCurrentCloudGatewayId(PlatformStorage &storage, const QString &id);

    // --- LAN address and saved lists ------------------------------------
    static std::optional<QString> loadLanIp(PlatformStorage &storage);
    static void saveLanIp(PlatformStorage &storage, const QString &ip);
    static QList<GatewayInfo> loadSavedGateways(PlatformStorage &storage);
    static void addGateway(PlatformStorage &storage, const QString &ip, const QString &name = QString());
    static void removeGateway(PlatformStorage &storage, const QString &ip);
    static void updateGatewayName(PlatformStorage &storage, const QString &ip, const QString &name);

    static QList<CloudGatewayInfo> loadSavedCloudGateways(PlatformStorage &storage);
    static void addCloudGateway(PlatformStorage &storage, const QString &id, const QString &name = QString());
    static void removeCloudGateway(PlatformStorage &storage, const QString &id);
    static void updateCloudGatewayName(PlatformStorage &storage, const QString &id, const QString &name);

private:
    friend class Deployment;
    static void saveGateways(PlatformStorage &storage, const QList<GatewayInfo> &list);
    static void saveCloudGateways(PlatformStorage &storage, const QList<CloudGatewayInfo> &list);
    // (`_ensureCurrentIpInList`): only a start, through Deployment::load, adds the
    // address it moves to.
    static void ensureCurrentIpInList(PlatformStorage &storage, const QString &currentIp);
};
Q_DECLARE_METATYPE(AppConfig)

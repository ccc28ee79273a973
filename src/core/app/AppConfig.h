#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "bean/GatewayInfo.h"
#include "storage/CredentialObfuscator.h"

// What the deployment file may carry beyond address and name.
struct DeploymentSettings
{
    QString cloudApiRoot;              // "cloudApiRoot"; empty: cloud calls fail clearly
    QString journalDatabase;           // "journalDatabase": a shared alarm journal; empty: this console's own
    QString defaultUsernameObfuscated; // "defaultCloudAccount": {"username", "password"}
    QString defaultPasswordObfuscated;
    ObfuscationKey key;                // "credentialKey": {"table", "multiplier", "increment"}
};

// The deployment file as read: address, name and the optional settings.
struct ParsedDeployment
{
    QString lanIp;
    QString name;
    DeploymentSettings settings;
};

// Pure readers of what the console finds on disk, so any content can be
// checked without process state. The deployment file: nothing (with
// `error`) unless it is an object with "lanip" and "name" as text; optional
// members of a wrong type are ignored.
std::optional<ParsedDeployment> parseDeployment(const QByteArray &bytes, QString *error);
// A saved list as stored (JSON array of objects or bare ids): elements
// without an id are skipped; text that is not JSON gives an empty list and
// `error`.
QList<GatewayInfo> parseSavedGateways(const QString &stored, QString *error = nullptr);
QList<CloudGatewayInfo> parseSavedCloudGateways(const QString &stored, QString *error = nullptr);

class PlatformStorage;
class SecretStore;
class Session;

// Everything the console must know before it can talk to the host. The
// functions are static; what they keep lives in the preferences store and
// the credential store they are handed. The live route is the session's.
class AppConfig
{
public:
    QString systemName;

    // --- deployment ----------------------------------------------------
    // Reads "netconfig.json" beside the program, else the administrator's
    // system-wide copy, else the packaged fallback; moves `session` to the
    // LAN address stored in `storage` (else the deployment's) and makes sure
    // it is in the saved list.
    // Returns nothing (with `error` set) only when the packaged copy is
    // unreadable too.
    static std::optional<AppConfig> loadConfig(PlatformStorage &storage, Session &session, QString *error = nullptr);
    static const DeploymentSettings &deployment();

    // Where the deployment file, the system-wide copy and the packaged
    // fallback are looked for. Tests point these elsewhere; an empty
    // system-wide path skips that step, so a test never reads the machine's.
    static void setDeploymentPaths(const QString &besideProgram, const QString &packaged,
                                   const QString &systemWide = QString());
    static QString deploymentFilePath();
    static QString systemDeploymentFilePath();
    static QString packagedFilePath();

    // --- channel and cloud gateway ---------------------------------------
    static QString loadCommunicationMode(PlatformStorage &storage);
    static void saveCommunicationMode(PlatformStorage &storage, const QString &mode);
    static std::optional<QString> loadCurrentCloudGatewayId(PlatformStorage &storage);
    static void saveCurrentCloudGatewayId(PlatformStorage &storage, const QString &id);

    // --- LAN address and saved lists ------------------------------------
    static void saveLanIp(PlatformStorage &storage, const QString &ip);
    static QList<GatewayInfo> loadSavedGateways(PlatformStorage &storage);
    static void addGateway(PlatformStorage &storage, const QString &ip, const QString &name = QString());
    static void removeGateway(PlatformStorage &storage, const QString &ip);
    static void updateGatewayName(PlatformStorage &storage, const QString &ip, const QString &name);

    static QList<CloudGatewayInfo> loadSavedCloudGateways(PlatformStorage &storage);
    static void addCloudGateway(PlatformStorage &storage, const QString &id, const QString &name = QString());
    static void removeCloudGateway(PlatformStorage &storage, const QString &id);
    static void updateCloudGatewayName(PlatformStorage &storage, const QString &id, const QString &name);

    // --- cloud account -----------------------------------------------------
    static QString defaultCloudUsername();
    static QString defaultCloudPassword();
    static QString loadCloudUsername(PlatformStorage &storage);
    static QCoro::Task<QString> loadCloudPassword(SecretStore &secrets, PlatformStorage &storage);
    static void saveCloudUsername(PlatformStorage &storage, const QString &text);
    static QCoro::Task<void> saveCloudPassword(SecretStore &secrets, PlatformStorage &storage, const QString &text);

    // Forgets the deployment read, the paths set and a password held in
    // memory: a test fixture starts each test from a fresh process's state.
    static void forgetLoadedDeployment();

private:
    static void saveGateways(PlatformStorage &storage, const QList<GatewayInfo> &list);
    static void saveCloudGateways(PlatformStorage &storage, const QList<CloudGatewayInfo> &list);
    // (`_ensureCurrentIpInList`): only a start, through loadConfig, adds the
    // address it moves to.
    static void ensureCurrentIpInList(PlatformStorage &storage, const QString &currentIp);
};
Q_DECLARE_METATYPE(AppConfig)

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

// Everything the console must know before it can talk to the host. The
// functions are static; the three current values are process-wide.
class AppConfig
{
public:
    QString systemName;

    // --- process-wide current values -----------------------------------
    // Short forms of the session's route. The setters change one part
    // through Session::switchTo (one announcement each): a change of
    // several parts at once calls switchTo with the whole route.
    static QString currentLanIp();
    static void setCurrentLanIp(const QString &ip);
    static QString currentChannel();             // "lan" or "cloud"
    static void setCurrentChannel(const QString &channel);
    static QString currentCloudGatewayId();
    static void setCurrentCloudGatewayId(const QString &id);
    // current LAN address + "_" + channel + "_" + cloud gateway id: the page
    // set is recreated whenever this text changes.
    static QString routeKey();

    // --- deployment ----------------------------------------------------
    // Reads "netconfig.json" beside the program, else the administrator's
    // system-wide copy, else the packaged fallback; applies a stored LAN
    // address and makes sure it is in the saved list.
    // Returns nothing (with `error` set) only when the packaged copy is
    // unreadable too.
    static std::optional<AppConfig> loadConfig(QString *error = nullptr);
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
    static QString loadCommunicationMode();
    static void saveCommunicationMode(const QString &mode);
    static std::optional<QString> loadCurrentCloudGatewayId();
    static void saveCurrentCloudGatewayId(const QString &id);

    // --- LAN address and saved lists ------------------------------------
    static void saveLanIp(const QString &ip);
    static QList<GatewayInfo> loadSavedGateways();
    static void addGateway(const QString &ip, const QString &name = QString());
    static void removeGateway(const QString &ip);
    static void updateGatewayName(const QString &ip, const QString &name);
    static void _saveGateways(const QList<GatewayInfo> &list);
    static void _ensureCurrentIpInList();

    static QList<CloudGatewayInfo> loadSavedCloudGateways();
    static void addCloudGateway(const QString &id, const QString &name = QString());
    static void removeCloudGateway(const QString &id);
    static void updateCloudGatewayName(const QString &id, const QString &name);
    static void _saveCloudGateways(const QList<CloudGatewayInfo> &list);

    // --- cloud account -----------------------------------------------------
    static QString defaultCloudUsername();
    static QString defaultCloudPassword();
    static QString loadCloudUsername();
    static QCoro::Task<QString> loadCloudPassword();
    static void saveCloudUsername(const QString &text);
    static QCoro::Task<void> saveCloudPassword(const QString &text);

    // Tests only: back to the state of a fresh process.
    static void resetForTest();
};
Q_DECLARE_METATYPE(AppConfig)

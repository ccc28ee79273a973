#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "storage/CredentialObfuscator.h"

class AppConfig;
class PlatformStorage;
class SecretStore;
class Session;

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

// A pure reader, so any content can be checked without a console: nothing
// (with `error`) unless it is an object with "lanip" and "name" as text;
// optional members of a wrong type are ignored.
std::optional<ParsedDeployment> parseDeployment(const QByteArray &bytes, QString *error);

// The deployment this run started from: where its file is looked for, what
// was read there, and the cloud account that follows from it. main() builds
// one and hands it on; a test builds its own with its own places, so nothing
// of one test's deployment is left for the next.
class Deployment
{
public:
    // Where the file is looked for. Empty members take the installed places:
    // "netconfig.json" beside the program, the administrator's copy under
    // /etc, the copy packaged in the program. An empty `systemWide` that is
    // set skips that step, so a test never reads the machine's copy.
    struct Places
    {
        QString besideProgram;
        QString packaged;
        std::optional<QString> systemWide;
    };

    Deployment() = default;
    explicit Deployment(Places places) : _places(std::move(places)) {}
    Deployment(const Deployment &) = delete;
    Deployment &operator=(const Deployment &) = delete;

    QString deploymentFilePath() const;
    QString systemDeploymentFilePath() const;
    QString packagedFilePath() const;

    // Reads the file beside the program, else the system-wide copy, else the
    // packaged fallback; moves `session` to the LAN address stored in
    // `storage` (else the deployment's) and makes sure it is in the saved
    // list. Returns nothing (with `error` set) only when the packaged copy is
    // unreadable too.
    std::optional<AppConfig> load(PlatformStorage &storage, Session &session, QString *error = nullptr);
    // Empty until load() succeeded.
    const DeploymentSettings &settings() const { return _settings; }

    // --- the cloud account ----------------------------------------------
    // The deployment's default account, in clear only here.
    QString defaultCloudUsername() const;
    QString defaultCloudPassword() const;
    QString loadCloudUsername(PlatformStorage &storage) const;
    void saveCloudUsername(PlatformStorage &storage, const QString &text) const;
    // The protected store first; while it is unreachable the password of
    // this run is kept in memory only, never in the preferences.
    QCoro::Task<QString> loadCloudPassword(SecretStore &secrets, PlatformStorage &storage);
    QCoro::Task<void> saveCloudPassword(SecretStore &secrets, PlatformStorage &storage, const QString &text);

private:
    void warnNoSecretStoreOnce();

    Places _places;
    DeploymentSettings _settings;
    std::optional<QString> _sessionPassword;
    bool _warnedNoSecretStore = false;
};

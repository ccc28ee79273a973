/*
 * Reads the deployment file, netconfig.json, from up to three places in turn: beside the program
 * (or an override), then system-wide, then the packaged resource. It keeps the parsed settings and
 * chooses the LAN address, preferring the stored preference over the file's address. It also keeps
 * the cloud account. The username lives in the preferences, with the file's default as a fallback.
 * The password is read from the secret store, then an in-memory copy, then a clear-text
 * preference, then the default. The defaults come from `_settings`, which only a successful load
 * fills.
 */
#include "app/Deployment.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "app/AppConfig.h"
#include "app/Session.h"
#include "storage/PlatformStorage.h"
#include "storage/SecretStore.h"
#include "util/Log.h"

namespace {

const QString kUsernameKey = QStringLiteral("app_cloud_username");
const QString kPasswordKey = QStringLiteral("app_cloud_password");

std::optional<ParsedDeployment> readDeploymentFile(const QString &path, bool mustExistMessage, QString *error)
{
    QFile file(path);
    // Only the first place demands that the file exist. For the others a missing file fails at
    // open with a FileSystemException message.
    if (mustExistMessage && !file.exists()) {
        *error = QStringLiteral("外部 netconfig.json 不存在");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("FileSystemException: ") + file.errorString() + QStringLiteral(", path = '") + path
            + QStringLiteral("'");
        return std::nullopt;
    }
    return parseDeployment(file.readAll(), error);
}

} // namespace

std::optional<ParsedDeployment> parseDeployment(const QByteArray &bytes, QString *error)
{
    QString ignored;
    // A null `error` is allowed; messages then go to a local string that nobody reads.
    if (!error)
        error = &ignored;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("FormatException: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("FormatException: netconfig.json is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // Both keys must be JSON strings. A numeric "lanip" or a missing "name" rejects the whole
    // file.
    if (!root.value(QStringLiteral("lanip")).isString() || !root.value(QStringLiteral("name")).isString()) {
        *error = QStringLiteral("TypeError: \"lanip\" and \"name\" must be text");
        return std::nullopt;
    }
    ParsedDeployment parsed;
    parsed.lanIp = root.value(QStringLiteral("lanip")).toString();
    parsed.name = root.value(QStringLiteral("name")).toString();

    // Optional members: a wrong type is ignored rather than fatal, because the
    // console must still reach the host on the LAN.
    parsed.settings.cloudApiRoot = root.value(QStringLiteral("cloudApiRoot")).toString().trimmed();
    parsed.settings.journalDatabase = root.value(QStringLiteral("journalDatabase")).toString().trimmed();
    // A missing or non-object account gives an empty object, so both default credentials read as
    // empty.
    const QJsonObject account = root.value(QStringLiteral("defaultCloudAccount")).toObject();
    parsed.settings.defaultUsernameObfuscated = account.value(QStringLiteral("username")).toString();
    parsed.settings.defaultPasswordObfuscated = account.value(QStringLiteral("password")).toString();
    const QJsonObject key = root.value(QStringLiteral("credentialKey")).toObject();
    const QJsonArray table = key.value(QStringLiteral("table")).toArray();
    // The key is filled only when the table has exactly 16 entries. Otherwise the table,
    // multiplier and increment all stay as ParsedDeployment constructs them.
    if (table.size() == 16) {
        for (const QJsonValue &v : table)
            parsed.settings.key.table.append(v.toInt());
        parsed.settings.key.multiplier = key.value(QStringLiteral("multiplier")).toInt();
        parsed.settings.key.increment = key.value(QStringLiteral("increment")).toInt();
    }
    return parsed;
}

// --- where the file is looked for ---------------------------------------------

QString Deployment::deploymentFilePath() const
{
    // A configured path wins. Otherwise the file is looked for in the executable's directory.
    if (!_places.besideProgram.isEmpty())
        return _places.besideProgram;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/netconfig.json");
}

// An installed console has no file beside it in /usr/bin; the package keeps
// the administrator's own copy here, as a conffile an upgrade leaves alone.
QString Deployment::systemDeploymentFilePath() const
{
    // An unset place uses the path under /etc, while one set to an empty string turns off the
    // system-wide lookup, as checked in load.
    return _places.systemWide.value_or(QStringLiteral("/etc/envconsole/netconfig.json"));
}

QString Deployment::packagedFilePath() const
{
    if (!_places.packaged.isEmpty())
        return _places.packaged;
    // The ":/" prefix makes this a Qt resource path compiled into the program.
    return QStringLiteral(":/assets/netconfig.json");
}

std::optional<AppConfig> Deployment::load(PlatformStorage &storage, Session &session, QString *error)
{
    QString failure;
    std::optional<ParsedDeployment> parsed = readDeploymentFile(deploymentFilePath(), true, &failure);
    const QString systemWide = systemDeploymentFilePath();
    // The system-wide file is tried only if it exists, so a missing one adds nothing to `failure`.
    if (!parsed && !systemWide.isEmpty() && QFile::exists(systemWide)) {
        QString systemFailure;
        parsed = readDeploymentFile(systemWide, false, &systemFailure);
        if (!parsed)
            failure += QStringLiteral("; ") + systemWide + QStringLiteral(": ") + systemFailure;
    }
    if (!parsed) {
        // The log line carries the accumulated failures of the earlier places before the packaged
        // copy is tried.
        logLine(QStringLiteral("AppConfig: 读取外部 netconfig.json 失败，回退到 assets: ") + failure);
        QString packagedFailure;
        parsed = readDeploymentFile(packagedFilePath(), false, &packagedFailure);
        if (!parsed) {
            // Only the packaged copy's failure reaches the caller; the earlier ones were only
            // logged.
            if (error)
                *error = packagedFailure;
            return std::nullopt;
        }
    }

    // `_settings` is replaced only when some file parsed, so a failed load leaves the previous
    // settings.
    _settings = parsed->settings;
    AppConfig config;
    config.systemName = parsed->name;

    const std::optional<QString> storedIp = AppConfig::loadLanIp(storage);
    // A stored address that is empty or missing falls back to the file's "lanip".
    const QString lanIp = storedIp && !storedIp->isEmpty() ? *storedIp : parsed->lanIp;
    // The session's route keeps its other parts and takes this address.
    session.switchTo(session.route().withLanIp(lanIp));

    // This adds the chosen address, with no name, if the saved list lacks it.
    AppConfig::ensureCurrentIpInList(storage, lanIp);
    return config;
}

// --- the cloud account ---------------------------------------------------------

void Deployment::warnNoSecretStoreOnce()
{
    // The warning is logged at most once for each Deployment, however many reads and writes find
    // no store.
    if (_warnedNoSecretStore)
        return;
    _warnedNoSecretStore = true;
    logLine(QStringLiteral("AppConfig: 受保护的凭据存储不可用，云端密码仅保存在本次运行的内存中 "
                           "(protected credential store unavailable; the cloud password is kept in memory only)"));
}

QString Deployment::defaultCloudUsername() const
{
    // This depends on `_settings` from load; before load it works on default-constructed settings.
    return CredentialObfuscator::deobfuscate(_settings.defaultUsernameObfuscated, _settings.key);
}

QString Deployment::defaultCloudPassword() const
{
    return CredentialObfuscator::deobfuscate(_settings.defaultPasswordObfuscated, _settings.key);
}

QString Deployment::loadCloudUsername(PlatformStorage &storage) const
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, kUsernameKey);
    // An empty stored username counts as unset.
    if (!stored || stored->isEmpty())
        return defaultCloudUsername();
    return *stored;
}

void Deployment::saveCloudUsername(PlatformStorage &storage, const QString &text) const
{
    const QString trimmed = text.trimmed();
    // Blank input stores the default username, so a save from here never leaves the preference
    // blank.
    LocalStorageHelper::set(storage, kUsernameKey, trimmed.isEmpty() ? defaultCloudUsername() : trimmed);
}

// The deployment outlives every caller (main() keeps it for the run), so
// `this` is still there after the store answers.
QCoro::Task<QString> Deployment::loadCloudPassword(SecretStore &secrets, PlatformStorage &storage)
{
    const SecretStore::ReadResult protectedValue = co_await secrets.read(kPasswordKey);
    // An Ok answer with an empty value falls through to the other sources.
    if (protectedValue.status == SecretStore::Status::Ok && !protectedValue.value.isEmpty())
        co_return protectedValue.value;
    // The in-memory copy is consulted only when the store reports Unavailable; other statuses go
    // straight to the clear-text preference.
    if (protectedValue.status == SecretStore::Status::Unavailable) {
        warnNoSecretStoreOnce();
        if (_sessionPassword && !_sessionPassword->isEmpty())
            co_return *_sessionPassword;
    }
    // A password left in clear by an earlier version is still honoured until
    // the next save moves it into the protected store.
    const std::optional<QString> legacy = LocalStorageHelper::get(storage, kPasswordKey);
    if (legacy && !legacy->isEmpty())
        co_return *legacy;
    // With nothing stored anywhere, this is the file's default password.
    co_return defaultCloudPassword();
}

QCoro::Task<void> Deployment::saveCloudPassword(SecretStore &secrets, PlatformStorage &storage, const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blank input saves the default password.
    const QString value = trimmed.isEmpty() ? defaultCloudPassword() : trimmed;
    const bool stored = co_await secrets.write(kPasswordKey, value);
    if (stored) {
        // Once the protected store holds the value, the memory copy and the clear-text preference
        // are dropped, so load reads the protected store first.
        _sessionPassword.reset();
        LocalStorageHelper::remove(storage, kPasswordKey);
    } else {
        warnNoSecretStoreOnce();
        // When the write fails, the password lives only in memory for this run.
        _sessionPassword = value;
    }
}

#include "app/AppConfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>

#include "app/Session.h"
#include "net/ReplyValue.h"
#include "storage/PlatformStorage.h"
#include "storage/SecretStore.h"
#include "util/Log.h"

namespace {

const QString kLanIpKey = QStringLiteral("app_lan_ip");
const QString kModeKey = QStringLiteral("app_communication_mode");
const QString kCloudGatewayIdKey = QStringLiteral("app_current_cloud_gateway_id");
const QString kGatewayListKey = QStringLiteral("app_gateway_list");
const QString kCloudGatewayListKey = QStringLiteral("app_cloud_gateway_list");
const QString kUsernameKey = QStringLiteral("app_cloud_username");
const QString kPasswordKey = QStringLiteral("app_cloud_password");

struct State
{
    DeploymentSettings deployment;
    QString besideProgramPath;
    QString packagedPath;
    std::optional<QString> systemWidePath;   // unset: the installed place under /etc
    std::optional<QString> sessionPassword;   // while no protected store is reachable
    bool warnedNoSecretStore = false;
};

State &state()
{
    static State s;
    return s;
}

void warnNoSecretStoreOnce()
{
    if (state().warnedNoSecretStore)
        return;
    state().warnedNoSecretStore = true;
    logLine(QStringLiteral("AppConfig: 受保护的凭据存储不可用，云端密码仅保存在本次运行的内存中 "
                           "(protected credential store unavailable; the cloud password is kept in memory only)"));
}

} // namespace

std::optional<ParsedDeployment> parseDeployment(const QByteArray &bytes, QString *error)
{
    QString ignored;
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
    const QJsonObject account = root.value(QStringLiteral("defaultCloudAccount")).toObject();
    parsed.settings.defaultUsernameObfuscated = account.value(QStringLiteral("username")).toString();
    parsed.settings.defaultPasswordObfuscated = account.value(QStringLiteral("password")).toString();
    const QJsonObject key = root.value(QStringLiteral("credentialKey")).toObject();
    const QJsonArray table = key.value(QStringLiteral("table")).toArray();
    if (table.size() == 16) {
        for (const QJsonValue &v : table)
            parsed.settings.key.table.append(v.toInt());
        parsed.settings.key.multiplier = key.value(QStringLiteral("multiplier")).toInt();
        parsed.settings.key.increment = key.value(QStringLiteral("increment")).toInt();
    }
    return parsed;
}

namespace {

std::optional<ParsedDeployment> readDeploymentFile(const QString &path, bool mustExistMessage, QString *error)
{
    QFile file(path);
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

QString &idOf(GatewayInfo &g) { return g.ip; }
QString &idOf(CloudGatewayInfo &g) { return g.id; }

template <class Info>
QList<Info> parseList(const QString &stored, const QString &idMember, QString *error)
{
    if (stored.isEmpty())
        return {};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("FormatException: ") + parseError.errorString();
        return {};
    }
    if (!doc.isArray())
        return {};
    QList<Info> list;
    for (const QJsonValue &element : doc.array()) {
        Info info;
        if (element.isString()) {
            idOf(info) = element.toString();
        } else if (element.isObject()) {
            const QJsonObject o = element.toObject();
            idOf(info) = jsonTextForm(o.value(idMember));
            info.name = jsonTextForm(o.value(QStringLiteral("name")));
        } else {
            continue;
        }
        if (!idOf(info).isEmpty())
            list.append(info);
    }
    return list;
}

template <class Info>
QList<Info> loadList(PlatformStorage &storage, const QString &key, const QString &idMember, const QString &errorTag)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, key);
    if (!stored)
        return {};
    QString error;
    const QList<Info> list = parseList<Info>(*stored, idMember, &error);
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

// --- deployment ------------------------------------------------------------

void AppConfig::setDeploymentPaths(const QString &besideProgram, const QString &packaged, const QString &systemWide)
{
    state().besideProgramPath = besideProgram;
    state().packagedPath = packaged;
    state().systemWidePath = systemWide;
}

QString AppConfig::deploymentFilePath()
{
    if (!state().besideProgramPath.isEmpty())
        return state().besideProgramPath;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/netconfig.json");
}

// An installed console has no file beside it in /usr/bin; the package keeps
// the administrator's own copy here, as a conffile an upgrade leaves alone.
QString AppConfig::systemDeploymentFilePath()
{
    return state().systemWidePath.value_or(QStringLiteral("/etc/envconsole/netconfig.json"));
}

QString AppConfig::packagedFilePath()
{
    if (!state().packagedPath.isEmpty())
        return state().packagedPath;
    return QStringLiteral(":/assets/netconfig.json");
}

const DeploymentSettings &AppConfig::deployment()
{
    return state().deployment;
}

std::optional<AppConfig> AppConfig::loadConfig(PlatformStorage &storage, Session &session, QString *error)
{
    QString failure;
    std::optional<ParsedDeployment> parsed = readDeploymentFile(deploymentFilePath(), true, &failure);
    const QString systemWide = systemDeploymentFilePath();
    if (!parsed && !systemWide.isEmpty() && QFile::exists(systemWide)) {
        QString systemFailure;
        parsed = readDeploymentFile(systemWide, false, &systemFailure);
        if (!parsed)
            failure += QStringLiteral("; ") + systemWide + QStringLiteral(": ") + systemFailure;
    }
    if (!parsed) {
        logLine(QStringLiteral("AppConfig: 读取外部 netconfig.json 失败，回退到 assets: ") + failure);
        QString packagedFailure;
        parsed = readDeploymentFile(packagedFilePath(), false, &packagedFailure);
        if (!parsed) {
            if (error)
                *error = packagedFailure;
            return std::nullopt;
        }
    }

    state().deployment = parsed->settings;
    AppConfig config;
    config.systemName = parsed->name;

    const std::optional<QString> storedIp = LocalStorageHelper::get(storage, kLanIpKey);
    const QString lanIp = storedIp && !storedIp->isEmpty() ? *storedIp : parsed->lanIp;
    session.switchTo(session.route().withLanIp(lanIp));

    ensureCurrentIpInList(storage, lanIp);
    return config;
}

// --- channel and cloud gateway -----------------------------------------------

QString AppConfig::loadCommunicationMode(PlatformStorage &storage)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, kModeKey);
    return stored && *stored == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan");
}

void AppConfig::saveCommunicationMode(PlatformStorage &storage, const QString &mode)
{
    LocalStorageHelper::set(storage, kModeKey, mode == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan"));
}

std::optional<QString> AppConfig::loadCurrentCloudGatewayId(PlatformStorage &storage)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, kCloudGatewayIdKey);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

void AppConfig::saveCurrentCloudGatewayId(PlatformStorage &storage, const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    LocalStorageHelper::set(storage, kCloudGatewayIdKey, trimmed);
    // A switch moves the entry up but keeps the name the operator gave it.
    QString name;
    for (const CloudGatewayInfo &g : loadSavedCloudGateways(storage))
        if (g.id == trimmed)
            name = g.name;
    addCloudGateway(storage, trimmed, name);
}

// --- LAN address and lists ---------------------------------------------------

void AppConfig::saveLanIp(PlatformStorage &storage, const QString &ip)
{
    const QString trimmed = ip.trimmed();
    if (trimmed.isEmpty())
        return;
    LocalStorageHelper::set(storage, kLanIpKey, trimmed);
    // A switch moves the entry up but keeps the name the operator gave it.
    QString name;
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
    list.removeIf([&](const GatewayInfo &g) { return g.ip == trimmed; });
    list.prepend(GatewayInfo{trimmed, name.trimmed()});
    saveGateways(storage, list);
}

void AppConfig::removeGateway(PlatformStorage &storage, const QString &ip)
{
    QList<GatewayInfo> list = loadSavedGateways(storage);
    list.removeIf([&](const GatewayInfo &g) { return g.ip == ip; });
    saveGateways(storage, list);
}

void AppConfig::updateGatewayName(PlatformStorage &storage, const QString &ip, const QString &name)
{
    const QString trimmed = ip.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<GatewayInfo> list = loadSavedGateways(storage);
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
    const bool present = std::any_of(list.cbegin(), list.cend(), [&](const GatewayInfo &g) { return g.ip == current; });
    if (present)
        return;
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
    list.removeIf([&](const CloudGatewayInfo &g) { return g.id == trimmed; });
    list.prepend(CloudGatewayInfo{trimmed, name.trimmed()});
    saveCloudGateways(storage, list);
}

void AppConfig::removeCloudGateway(PlatformStorage &storage, const QString &id)
{
    QList<CloudGatewayInfo> list = loadSavedCloudGateways(storage);
    list.removeIf([&](const CloudGatewayInfo &g) { return g.id == id; });
    saveCloudGateways(storage, list);
}

void AppConfig::updateCloudGatewayName(PlatformStorage &storage, const QString &id, const QString &name)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<CloudGatewayInfo> list = loadSavedCloudGateways(storage);
    for (CloudGatewayInfo &g : list) {
        if (g.id == trimmed) {
            g.name = name.trimmed();
            saveCloudGateways(storage, list);
            return;
        }
    }
}

// --- cloud account -----------------------------------------------------------

QString AppConfig::defaultCloudUsername()
{
    return CredentialObfuscator::deobfuscate(state().deployment.defaultUsernameObfuscated, state().deployment.key);
}

QString AppConfig::defaultCloudPassword()
{
    return CredentialObfuscator::deobfuscate(state().deployment.defaultPasswordObfuscated, state().deployment.key);
}

QString AppConfig::loadCloudUsername(PlatformStorage &storage)
{
    const std::optional<QString> stored = LocalStorageHelper::get(storage, kUsernameKey);
    if (!stored || stored->isEmpty())
        return defaultCloudUsername();
    return *stored;
}

void AppConfig::saveCloudUsername(PlatformStorage &storage, const QString &text)
{
    const QString trimmed = text.trimmed();
    LocalStorageHelper::set(storage, kUsernameKey, trimmed.isEmpty() ? defaultCloudUsername() : trimmed);
}

QCoro::Task<QString> AppConfig::loadCloudPassword(SecretStore &secrets, PlatformStorage &storage)
{
    const SecretStore::ReadResult protectedValue = co_await secrets.read(kPasswordKey);
    if (protectedValue.status == SecretStore::Status::Ok && !protectedValue.value.isEmpty())
        co_return protectedValue.value;
    if (protectedValue.status == SecretStore::Status::Unavailable) {
        warnNoSecretStoreOnce();
        if (state().sessionPassword && !state().sessionPassword->isEmpty())
            co_return *state().sessionPassword;
    }
    // A password left in clear by an earlier version is still honoured until
    // the next save moves it into the protected store.
    const std::optional<QString> legacy = LocalStorageHelper::get(storage, kPasswordKey);
    if (legacy && !legacy->isEmpty())
        co_return *legacy;
    co_return defaultCloudPassword();
}

QCoro::Task<void> AppConfig::saveCloudPassword(SecretStore &secrets, PlatformStorage &storage, const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString value = trimmed.isEmpty() ? defaultCloudPassword() : trimmed;
    const bool stored = co_await secrets.write(kPasswordKey, value);
    if (stored) {
        state().sessionPassword.reset();
        LocalStorageHelper::remove(storage, kPasswordKey);
    } else {
        warnNoSecretStoreOnce();
        state().sessionPassword = value;
    }
}

void AppConfig::forgetLoadedDeployment()
{
    state() = State{};
    // A test never reads the copy an installed package left on the machine.
    state().systemWidePath = QString();
}

/*
 * Runs the report tool without a screen. It first forces the offscreen platform when none is set
 * and quiets debug logging unless ENVREPORT_DEBUG is set. It answers --version, help or a parse
 * error before any service exists. Otherwise it builds one run's services and starts the report on
 * the first turn of the event loop. Without a host option, the stored deployment, route and (for
 * cloud routes) credentials are loaded first, and a failure there ends with the Usage status. The
 * status from envreport::run becomes the process exit code through app.exit and app.exec.
 */
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <qcoro/qcorotask.h>

#include "EnvReport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "app/Startup.h"
#include "event/EventBus.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "storage/PlatformStorage.h"
#include "storage/SecretStore.h"

namespace {

// The console's route, channel and cloud account, as stored by the console.
QCoro::Task<QString> loadStoredRoute(Deployment &deployment, PlatformStorage &storage, ApiService &api)
{
    // An empty return means the route is ready; the caller treats any non-empty text as the
    // failure message.
    QString error;
    Session &session = api.session();
    if (!deployment.load(storage, session, &error))
        co_return QStringLiteral("cannot read the deployment file netconfig.json: ") + error;
    // The session switches before isCloud is asked, so the credential check follows the stored
    // route rather than the one the session started with.
    session.switchTo(storedRoute(storage, session.route()));
    // Credentials are only needed, and only loaded, for cloud routes.
    if (session.isCloud())
        co_await api.loadCredentials();
    co_return QString();
}

QCoro::Task<void> start(QGuiApplication &app, Deployment &deployment, PlatformStorage &storage, ApiService &api,
                        envreport::Options options)
{
    // Storage must be initialised before loadStoredRoute or the report reads it.
    if (!storage.isInitialised())
        storage.init();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // An explicit host skips the stored deployment and route entirely.
    if (options.host.isEmpty()) {
        const QString problem = co_await loadStoredRoute(deployment, storage, api);
        if (!problem.isEmpty()) {
            err << "envreport: " << problem << "\n";
            err.flush();
            // app.exit only sets the code; co_return stops the report from also running.
            app.exit(envreport::Usage);
            co_return;
        }
    }
    const int status = co_await envreport::run(api, options, &out, &err);
    app.exit(status);
}

} // namespace

int main(int argc, char *argv[])
{
    // A report needs fonts, not a screen: scheduled runs have no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The console's debug lines would bury the report's own messages.
    if (qEnvironmentVariableIsEmpty("ENVREPORT_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nenvconsole.debug=false\nenvconsole.*.debug=false\nqt.*=false"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("envconsole"));
    QGuiApplication::setOrganizationName(QStringLiteral("envconsole"));

    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name, so "--version" is honoured only as the sole argument; "--version x"
    // goes to the parser instead.
    arguments.removeFirst();
    if (arguments == QStringList{QStringLiteral("--version")}) {
        QTextStream(stdout) << "envreport " << ENVCONSOLE_VERSION << "\n";
        return envreport::Ok;
    }
    const envreport::Parsed parsed = envreport::parseArguments(arguments);
    if (!parsed.options) {
        QTextStream err(stderr);
        err << "envreport: " << parsed.error << "\n\n" << envreport::usageText();
        return envreport::Usage;
    }
    if (parsed.options->command == envreport::Options::Command::Help) {
        QTextStream(stdout) << envreport::usageText();
        return envreport::Ok;
    }
    // The services of one run, gone before the application object.
    HttpService http;
    EventBus bus;
    Session session(bus);
    PlatformStorage storage;
    KeychainSecretStore secrets;
    Deployment deployment;
    ApiService api(http, session, storage, secrets, deployment);
    // A zero-delay shot runs start once app.exec has started the loop, so the app.exit calls
    // inside the coroutine reach a running loop. The captured references stay valid because these
    // locals live until exec returns.
    QTimer::singleShot(0, &app, [&app, &deployment, &storage, &api, options = *parsed.options] {
        start(app, deployment, storage, api, options);
    });
    return app.exec();
}

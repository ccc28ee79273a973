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
#include "net/ApiService.h"
#include "storage/PlatformStorage.h"

namespace {

// The console's route, channel and cloud account, as stored by the console.
QCoro::Task<QString> loadStoredRoute()
{
    if (!PlatformStorage::instance().isInitialised())
        PlatformStorage::instance().init();
    QString error;
    if (!AppConfig::loadConfig(&error))
        co_return QStringLiteral("cannot read the deployment file netconfig.json: ") + error;
    Session &session = Session::instance();
    session.switchTo(storedRoute(session.route()));
    if (session.isCloud())
        co_await ApiService::instance().loadCredentials();
    co_return QString();
}

QCoro::Task<void> start(QGuiApplication &app, envreport::Options options)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (options.host.isEmpty()) {
        const QString problem = co_await loadStoredRoute();
        if (!problem.isEmpty()) {
            err << "envreport: " << problem << "\n";
            err.flush();
            app.exit(envreport::Usage);
            co_return;
        }
    } else if (!PlatformStorage::instance().isInitialised()) {
        PlatformStorage::instance().init();
    }
    const int status = co_await envreport::run(options, &out, &err);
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
    QTimer::singleShot(0, &app, [&app, options = *parsed.options] { start(app, options); });
    return app.exec();
}

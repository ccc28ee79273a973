#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <cstdio>

#include <qcoro/qcorotask.h>

#include "alarm/SharedJournal.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "app/Startup.h"
#include "cards/PictureLoader.h"
#include "util/Log.h"
#include "app/AppContext.h"
#include "app/Session.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "net/LatestWriteQueue.h"
#include "storage/PlatformStorage.h"
#include "storage/SecretStore.h"
#include "pages/PasswordPage.h"
#include "pages/StartScreen.h"
#include "theme/Theme.h"
#include "widgets/OverlaySnackBar.h"
#include "widgets/WidgetNotifier.h"
#include "window/MyApp.h"
#include "window/WindowPlacement.h"

namespace {

// For headless demos and the README picture: ENVCONSOLE_SCREENSHOT=file.png
// saves the window on screen ENVCONSOLE_SCREENSHOT_AFTER_MS (default 8000)
// after start, whichever it is by then: a host that never answers keeps the
// start screen up, and the demo must still take its picture and end.
void scheduleScreenshot(QApplication &app)
{
    const QString path = qEnvironmentVariable("ENVCONSOLE_SCREENSHOT");
    if (path.isEmpty())
        return;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("ENVCONSOLE_SCREENSHOT_AFTER_MS", &ok);
    if (!ok)
        delay = 8000;
    QTimer::singleShot(delay, &app, [path] {
        QWidget *shown = nullptr;
        const auto area = [](const QWidget *w) { return w->width() * w->height(); };
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && !(w->windowType() == Qt::Popup) && (!shown || area(w) > area(shown)))
                shown = w;
        }
        if (shown)
            shown->grab().save(path);
        if (qEnvironmentVariableIsSet("ENVCONSOLE_QUIT_AFTER_SCREENSHOT"))
            QCoreApplication::quit();
    });
}

MyApp *openMainWindow(const AppConfig &config, const AppContext &context, const QRect &geometry)
{
    auto *window = new MyApp(config, context);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (geometry.isValid())
        window->setGeometry(geometry);
    window->show();
    return window;
}

QCoro::Task<void> start(QApplication &app, AppContext context)
{
    // Up within a frame of start: the gate check may wait for the host's
    // whole LAN limit, and the operator should see which host it is asking.
    auto *startScreen = new StartScreen(*context.session);
    startScreen->setAttribute(Qt::WA_DeleteOnClose);
    windowplacement::placeOnScreen(startScreen);
    startScreen->show();
    const QPointer<StartScreen> shown(startScreen);
    const StartupResult result = co_await runStartupSequence(context);
    const QRect geometry = shown ? shown->geometry() : QRect();
    if (shown)
        shown->close();
    if (!result.ok) {
        QMessageBox::critical(nullptr, QStringLiteral("envconsole"),
                              QStringLiteral("无法读取部署配置 netconfig.json，程序无法启动。\n"
                                             "Cannot read the deployment file netconfig.json; the console cannot start.\n\n")
                                  + result.error);
        app.exit(1);
        co_return;
    }
    if (result.showPasswordGate) {
        auto *gate = new PasswordPage(context, result.config, result.gate);
        gate->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(gate, &PasswordPage::passed, gate, [gate, context](const AppConfig &config) {
            MyApp *window = openMainWindow(config, context, gate->geometry());
            // Let in on what the host last said: say so where the operator looks.
            if (gate->gate().hostAway())
                globals::showSnackBar({PasswordPage::hostAwayNotice()}, window);
            gate->close();
        });
        if (geometry.isValid())
            gate->setGeometry(geometry);
        else
            windowplacement::placeOnScreen(gate);
        gate->show();
        co_return;
    }
    openMainWindow(result.config, context, geometry);
}

void describeProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("envconsole"));
    QCoreApplication::setOrganizationName(QStringLiteral("envconsole"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ENVCONSOLE_VERSION));
}

// --help and --version print and end the process.
void processCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Operator console of a power and environment monitoring host."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Also log host data as received and every pushed message."));
    parser.addOption(verbose);
    parser.addOption(QCommandLineOption(QStringLiteral("upgrade-journal-database"),
                                        QStringLiteral("Create or upgrade the shared alarm journal's schema at URI (run "
                                                       "with a role that may create tables) and end."),
                                        QStringLiteral("URI")));
    parser.process(app);
    if (parser.isSet(verbose))
        logging::enableVerbose();
}

// Asking for the version or the help text needs no display.
bool onlyAsksForText(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version" || argument == "-v" || argument == "--help" || argument == "-h"
            || argument == "--help-all" || argument == "-?")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // The administrator's command: no window; the password comes from libpq
    // (PGPASSWORD or its password file), never from the command line.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) != "--upgrade-journal-database")
            continue;
        QCoreApplication admin(argc, argv);
        describeProgram();
        QString report;
        const bool ok = upgradeSharedJournal(QString::fromLocal8Bit(argv[i + 1]), QString(), &report);
        std::fprintf(ok ? stdout : stderr, "%s\n", qPrintable(report));
        return ok ? 0 : 1;
    }
    if (onlyAsksForText(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        describeProgram();
        processCommandLine(textOnly);
    }
    QApplication app(argc, argv);
    describeProgram();
    processCommandLine(app);
    // The installed menu entry and icon (the package's hicolor theme files);
    // a build tree has neither and keeps the default.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.envconsole.envconsole"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("envconsole")));
    theme::install(app);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    OverlaySnackBar::init(app);
    globals::setNotifier(new WidgetNotifier());

    // The services, built once here and handed to every window and page.
    // They live on this frame: gone before QApplication, whose objects
    // (network access, timers) they use.
    HttpService http;
    EventBus bus;
    // The session fires the route events on the bus the screens listen to.
    Session session(bus);
    PlatformStorage storage;
    KeychainSecretStore secrets;
    Deployment deployment;
    ApiService api(http, session, storage, secrets, deployment);
    LatestWriteQueue writes(session);
    DeviceStore devices;
    AppContext context;
    context.api = &api;
    context.http = &http;
    context.bus = &bus;
    context.devices = &devices;
    context.session = &session;
    context.sendPushText = [](const QString &) { return false; };
    context.writes = &writes;
    context.secrets = &secrets;
    context.storage = &storage;
    context.deployment = &deployment;
    // The widget layer's own: device pictures come over the same HTTP owner.
    PictureLoader pictures(http, [&api] { return PictureLoader::hostsOf(api); });
    context.pictures = &pictures;

    // Start once the event loop runs, so that a start-up failure can end it.
    QTimer::singleShot(0, &app, [&app, context] { start(app, context); });
    scheduleScreenshot(app);
    return app.exec();
}

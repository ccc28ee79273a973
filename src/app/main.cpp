#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QStyleFactory>

#include <qcoro/qcorotask.h>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "app/Startup.h"
#include "widgets/WidgetNotifier.h"
#include "window/MyApp.h"

namespace {

void applyTheme(QApplication &app)
{
    // A light theme with blue as the primary colour and one font family for
    // all text; Chinese falls back to whatever CJK font the system has.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0x21, 0x96, 0xF3));
    palette.setColor(QPalette::Link, QColor(0x21, 0x96, 0xF3));
    app.setPalette(palette);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")});
    font.setPointSize(10);
    app.setFont(font);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

QCoro::Task<void> start(QApplication &app)
{
    const StartupResult result = co_await runStartupSequence();
    if (!result.ok) {
        QMessageBox::critical(nullptr, QStringLiteral("envconsole"),
                              QStringLiteral("无法读取部署配置 netconfig.json，程序无法启动。\n"
                                             "Cannot read the deployment file netconfig.json; the console cannot start.\n\n")
                                  + result.error);
        app.exit(1);
        co_return;
    }
    auto *window = new MyApp(result.config);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("envconsole"));
    QApplication::setOrganizationName(QStringLiteral("envconsole"));
    applyTheme(app);
    globals::setNotifier(new WidgetNotifier());

    start(app);
    return app.exec();
}

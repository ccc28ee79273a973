/*
 * Fills the start screen's two centred labels from the Session and keeps them current: _update
 * reruns whenever the session's route or the language changes. The status line names the cloud
 * gateway or LAN address being reached, or shows a starting message while no LAN address is known.
 */
#include "pages/StartScreen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "app/Session.h"

StartScreen::StartScreen(Session &session, QWidget *parent)
    : QWidget(parent), _session(session), _title(new QLabel(this)), _status(new QLabel(this))
{
    setObjectName(QStringLiteral("startScreen"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    for (QLabel *label : {_title, _status}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);   // the address may come from anywhere
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    _title->setObjectName(QStringLiteral("startTitle"));
    _status->setObjectName(QStringLiteral("startStatus"));
    layout->addStretch(2);
    // Both connections are tied to this widget, so they end when it is destroyed.
    connect(&_session, &Session::routeChanged, this, &StartScreen::_update);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &StartScreen::_update);
    _update();
}

QString StartScreen::statusText() const
{
    return _status->text();
}

void StartScreen::_update()
{
    _title->setText(globals::tr(QStringLiteral("智能环境感知平台"), QStringLiteral("Intelligent environment monitoring platform")));
    QString target;
    if (_session.isCloud())
        target = globals::tr(QStringLiteral("互联网网关 "), QStringLiteral("Internet gateway ")) + _session.cloudGatewayId();
    else
        target = _session.lanIp();
    // In cloud mode the target always carries the gateway label, so it is never empty there. Only
    // a LAN address that is empty or all spaces yields the starting text.
    _status->setText(target.trimmed().isEmpty()
                         ? globals::tr(QStringLiteral("正在启动…"), QStringLiteral("Starting…"))
                         : globals::tr(QStringLiteral("正在连接主机 "), QStringLiteral("Connecting to host "))
                               + target + QStringLiteral(" …"));
}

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
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x0d, 0x47, 0xa1));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    for (QLabel *label : {_title, _status}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);   // the address may come from anywhere
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    _title->setStyleSheet(QStringLiteral("color:white;font-size:26px;font-weight:bold;"));
    _status->setObjectName(QStringLiteral("startStatus"));
    _status->setStyleSheet(QStringLiteral("color:#e3f2fd;font-size:16px;"));
    layout->addStretch(2);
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
    _status->setText(target.trimmed().isEmpty()
                         ? globals::tr(QStringLiteral("正在启动…"), QStringLiteral("Starting…"))
                         : globals::tr(QStringLiteral("正在连接主机 "), QStringLiteral("Connecting to host "))
                               + target + QStringLiteral(" …"));
}

#include "widgets/WebSocketAlertDialog.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include "app/Globals.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"

QPointer<WebSocketAlertDialog> WebSocketAlertDialog::_entry;

WebSocketAlertDialog::WebSocketAlertDialog(QWidget *window)
    : QFrame(window)
    , _text(new QLabel(this))
    , _window(window)
{
    setObjectName(QStringLiteral("webSocketAlert"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 8, 4);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(Icons::Name::Warning, theme::color(theme::Role::OnAccent), 20));
    layout->addWidget(icon);
    _text->setTextFormat(Qt::PlainText);
    layout->addWidget(_text, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("webSocketAlertClose"));
    close->setIcon(Icons::icon(Icons::Name::Close, theme::color(theme::Role::OnAccent)));
    close->setToolTip(globals::tr(QStringLiteral("关闭提示"), QStringLiteral("Close")));
    connect(close, &QToolButton::clicked, this, &WebSocketAlertDialog::_dismiss);
    layout->addWidget(close);
    setFixedHeight(34);

    // In the window's own row when it offers one; otherwise a strip along
    // the window's bottom edge, where it hides no control of a title bar.
    if (QWidget *slot = window->findChild<QWidget *>(QLatin1String(SlotName)); slot && slot->layout()) {
        setParent(slot);
        slot->layout()->addWidget(this);
        _inSlot = true;
    } else {
        window->installEventFilter(this);
        placeOver();
    }
}

WebSocketAlertDialog *WebSocketAlertDialog::current()
{
    return _entry.data();
}

void WebSocketAlertDialog::showDisconnectAlert(QWidget *screen, int attempt)
{
    if (!screen)
        return;
    QWidget *window = screen->window();
    if (!_entry || _entry->_window != window) {
        if (_entry)
            _entry->deleteLater();
        _entry = new WebSocketAlertDialog(window);
    }
    _entry->setAttempt(attempt);
    _entry->show();
    if (!_entry->_inSlot)
        _entry->raise();
}

void WebSocketAlertDialog::closeDisconnectAlert()
{
    if (_entry) {
        _entry->hide();
        _entry->deleteLater();
        _entry = nullptr;
    }
}

QString WebSocketAlertDialog::text() const
{
    return _text->text();
}

void WebSocketAlertDialog::setAttempt(int attempt)
{
    _attempt = attempt;
    _text->setText(globals::tr(QStringLiteral("推送服务已断开，正在第"), QStringLiteral("Push service disconnected, reconnect attempt #"))
                   + QString::number(attempt) + globals::tr(QStringLiteral("次重连..."), QStringLiteral("...")));
}

void WebSocketAlertDialog::placeOver()
{
    setGeometry(0, _window->height() - height(), _window->width(), height());
}

void WebSocketAlertDialog::_dismiss()
{
    emit dismissed();
    closeDisconnectAlert();
}

bool WebSocketAlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        placeOver();
    return QFrame::eventFilter(watched, event);
}

#include "widgets/WebSocketAlertDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "app/Globals.h"
#include "widgets/Icons.h"

QPointer<WebSocketAlertDialog> WebSocketAlertDialog::_entry;

WebSocketAlertDialog::WebSocketAlertDialog(QWidget *window)
    : QWidget(window)
    , _card(new QFrame(this))
    , _text(new QLabel(_card))
{
    setObjectName(QStringLiteral("webSocketAlert"));
    _card->setObjectName(QStringLiteral("webSocketAlertCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    _card->setStyleSheet(QStringLiteral("QFrame#webSocketAlertCard{background:#d32f2f;border-radius:12px;}"
                                        "QLabel{color:white;font-size:15px;background:transparent;}"
                                        "QToolButton{border:none;background:transparent;}"));
    auto *layout = new QHBoxLayout(_card);
    layout->setContentsMargins(16, 12, 8, 12);
    auto *icon = new QLabel(_card);
    icon->setPixmap(Icons::pixmap(Icons::Name::Warning, Qt::white, 24));
    layout->addWidget(icon);
    _text->setWordWrap(true);
    layout->addWidget(_text, 1);
    auto *close = new QToolButton(_card);
    close->setObjectName(QStringLiteral("webSocketAlertClose"));
    close->setIcon(Icons::icon(Icons::Name::Close, Qt::white));
    close->setToolTip(globals::tr(QStringLiteral("关闭提示"), QStringLiteral("Close")));
    connect(close, &QToolButton::clicked, this, &WebSocketAlertDialog::_dismiss);
    layout->addWidget(close);
    window->installEventFilter(this);
    setGeometry(window->rect());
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
    if (!_entry || _entry->parentWidget() != window) {
        if (_entry)
            _entry->deleteLater();
        _entry = new WebSocketAlertDialog(window);
    }
    _entry->setAttempt(attempt);
    _entry->show();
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
    layoutCard();
}

void WebSocketAlertDialog::layoutCard()
{
    const int width = qMax(200, parentWidget() ? parentWidget()->width() * 8 / 10 : 400);
    _card->setFixedWidth(width);
    _card->adjustSize();
    _card->move((this->width() - width) / 2, 80);
}

void WebSocketAlertDialog::paintEvent(QPaintEvent *)
{
    // The toolkit has no cheap live blur; a dark veil does the same job of
    // taking the page out of focus.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void WebSocketAlertDialog::mousePressEvent(QMouseEvent *event)
{
    if (!_card->geometry().contains(event->position().toPoint()))
        _dismiss();
}

void WebSocketAlertDialog::_dismiss()
{
    emit dismissed();
    closeDisconnectAlert();
}

bool WebSocketAlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    return QWidget::eventFilter(watched, event);
}

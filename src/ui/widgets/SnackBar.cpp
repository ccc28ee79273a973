#include "widgets/SnackBar.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "theme/Theme.h"

namespace {
const char *kProperty = "_envconsoleSnackBar";

QString styleFor(SnackTone tone)
{
    switch (tone) {
    case SnackTone::Red:
        return QStringLiteral("background:@Alarm;color:@OnAccent;");
    case SnackTone::Green:
        return QStringLiteral("background:@Ok;color:@OnAccent;");
    case SnackTone::Orange:
        return QStringLiteral("background:@Warning;color:@Window;");
    case SnackTone::BlackOnWhite:
        return QStringLiteral("background:white;color:black;");
    case SnackTone::Default:
        break;
    }
    return QStringLiteral("background:@Raised;color:@Text;");
}
} // namespace

SnackBar::SnackBar(QWidget *window)
    : QFrame(window)
    , _label(new QLabel(this))
    , _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    // Notices may carry host text; never let it be read as markup.
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    layout->addWidget(_label);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    window->setProperty(kProperty, QVariant::fromValue<QObject *>(this));
}

SnackBar *SnackBar::current(QWidget *window)
{
    if (!window)
        return nullptr;
    auto *bar = qobject_cast<SnackBar *>(window->property(kProperty).value<QObject *>());
    return bar && bar->isVisible() ? bar : nullptr;
}

SnackBar *SnackBar::show(QWidget *window, const SnackBarRequest &request)
{
    if (!window)
        return nullptr;
    auto *bar = qobject_cast<SnackBar *>(window->property(kProperty).value<QObject *>());
    if (!bar)
        bar = new SnackBar(window);
    bar->present(request);
    return bar;
}

QString SnackBar::text() const
{
    return _label->text();
}

void SnackBar::present(const SnackBarRequest &request)
{
    _tone = request.tone;
    _durationMs = request.durationMs > 0 ? request.durationMs : DefaultDurationMs;
    _label->setText(request.text);
    // Restyling polishes the whole bar again: only when the tone changes
    // (a burst of alarm notices all share one).
    if (_styledTone != _tone) {
        _styledTone = _tone;
        // The tone is chosen per message at run time: the bar's one own sheet.
        setStyleSheet(theme::resolve(QStringLiteral("QFrame#snackBar{") + styleFor(_tone)
                                     + QStringLiteral("border-radius:4px;} QLabel{") + styleFor(_tone)
                                     + QStringLiteral("font-size:14px;}")));
    }
    reposition();
    QWidget::show();
    raise();
    _timer->start(_durationMs);
}

void SnackBar::reposition()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    const int width = qMin(window->width() - 32, qMax(360, window->width() / 2));
    _label->setFixedWidth(width - 32);
    adjustSize();
    // In a dialog the bottom holds the buttons the notice is about (an
    // address refused by "确定并切换"): there it shows over the heading.
    const bool inDialog = window->isWindow() && qobject_cast<QDialog *>(window);
    move((window->width() - this->width()) / 2, inDialog ? 10 : window->height() - height() - 16);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        reposition();
    return QFrame::eventFilter(watched, event);
}

#include "widgets/OverlaySnackBar.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "util/Log.h"

std::vector<SnackBarItem> OverlaySnackBar::_items;
QPointer<QTimer> OverlaySnackBar::_timer;
OverlaySnackBar::Scheduler OverlaySnackBar::_scheduler;
OverlaySnackBar::Clock OverlaySnackBar::_clock;

namespace {

// The notification layer: it keeps its fixed slot at the bottom right of
// the window, also when the window is resized.
class OverlayEntry : public QFrame
{
public:
    OverlayEntry(const QString &text, int slot, QWidget *window)
        : QFrame(window)
        , _slot(slot)
    {
        setObjectName(QStringLiteral("overlaySnackBar"));
        setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        _label = new QLabel(this);
        _label->setAlignment(Qt::AlignCenter);
        _label->setWordWrap(true);
        _label->setTextFormat(Qt::PlainText);   // host text
        _label->setText(elided(text));
        layout->addWidget(_label);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 40));
        setGraphicsEffect(shadow);
        setFixedWidth(OverlaySnackBar::Width);
        window->installEventFilter(this);
        place();
    }

    int slot() const { return _slot; }

    void place()
    {
        QWidget *window = parentWidget();
        if (!window)
            return;
        adjustSize();
        const int bottom = _slot * OverlaySnackBar::SlotPitch + OverlaySnackBar::BottomGap;
        move(window->width() - OverlaySnackBar::RightGap - width(), window->height() - bottom - height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QFrame::eventFilter(watched, event);
    }

private:
    // At most three lines; the rest is cut with an ellipsis.
    QString elided(const QString &text) const
    {
        const QFontMetrics metrics(_label->font());
        const int lineWidth = OverlaySnackBar::Width - 24;
        QString rest = text;
        QStringList lines;
        while (!rest.isEmpty() && lines.size() < 3) {
            int n = 1;
            while (n < rest.size() && metrics.horizontalAdvance(rest.left(n + 1)) <= lineWidth && rest.at(n) != QLatin1Char('\n'))
                ++n;
            if (lines.size() == 2 && n < rest.size())
                lines << metrics.elidedText(rest.left(n) + QStringLiteral("…"), Qt::ElideRight, lineWidth);
            else
                lines << rest.left(n);
            rest = rest.mid(n);
            if (rest.startsWith(QLatin1Char('\n')))
                rest.remove(0, 1);
        }
        return lines.join(QLatin1Char('\n'));
    }

    int _slot;
    QLabel *_label = nullptr;
};

QWidget *overlayOf(QWidget *screen)
{
    return screen ? screen->window() : nullptr;
}

bool entryShown(const SnackBarItem &item)
{
    return item.entry && item.entry->parentWidget() && item.entry->isVisible();
}

void takeOut(const SnackBarItem &item)
{
    if (item.entry) {
        item.entry->hide();
        item.entry->deleteLater();
    }
}
} // namespace

void OverlaySnackBar::init(QObject &owner)
{
    if (_timer && _timer->isActive())
        return;
    // The sweep lives and dies with its owner: the owner deletes it, and the
    // guarded pointer then reads null, so a later notice starts a new one.
    if (!_timer) {
        _timer = new QTimer(&owner);
        _timer->setInterval(SweepMs);
        QObject::connect(_timer, &QTimer::timeout, _timer, [] { forceCleanAllExpired(); });
    }
    _timer->start();
}

bool OverlaySnackBar::isSweepRunning()
{
    return _timer && _timer->isActive();
}

bool OverlaySnackBar::isContextValid(QWidget *screen)
{
    if (!screen)
        return false;
    QWidget *window = screen->window();
    return window && window->isVisible() && !window->testAttribute(Qt::WA_WState_Hidden) && screen->isVisibleTo(window);
}

void OverlaySnackBar::show(const QString &text, QWidget *screen)
{
    if (!isSweepRunning() && screen)
        init(*screen->window());
    forceCleanAllExpired();
    if (!isContextValid(screen)) {
        logLine(QStringLiteral("OverlaySnackBar: Context失效，跳过显示"));
        return;
    }
    const int slot = static_cast<int>(_items.size());
    if (slot >= MaxVisible) {
        logLine(QStringLiteral("OverlaySnackBar: 通知过多，跳过显示: ") + text.left(200));
        return;
    }
    QWidget *overlay = overlayOf(screen);
    if (!overlay) {
        logLine(QStringLiteral("OverlaySnackBar: 未找到Overlay"));
        return;
    }
    auto *entry = new OverlayEntry(text, slot, overlay);
    SnackBarItem item;
    item.entry = entry;
    item.screen = screen;
    item.created = now();
    item.lifetimeMs = LifetimeMs;
    item.id = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('_')
              + QString::number(reinterpret_cast<quintptr>(entry));
    item.slot = slot;
    const QString id = item.id;
    _items.push_back(item);
    entry->show();
    entry->raise();
    const auto removeLater = [id] { scheduleAtomicRemove(id); };
    if (_scheduler)
        _scheduler(LifetimeMs, entry, removeLater);
    else
        QTimer::singleShot(LifetimeMs, entry, removeLater);
}

void OverlaySnackBar::setScheduler(Scheduler scheduler)
{
    _scheduler = std::move(scheduler);
}

void OverlaySnackBar::setClock(Clock clock)
{
    _clock = std::move(clock);
}

QDateTime OverlaySnackBar::now()
{
    return _clock ? _clock() : QDateTime::currentDateTime();
}

void OverlaySnackBar::scheduleAtomicRemove(const QString &id)
{
    const auto found = std::find_if(_items.begin(), _items.end(), [&id](const SnackBarItem &i) { return i.id == id; });
    if (found == _items.end())
        return;
    try {
        if (entryShown(*found))
            takeOut(*found);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("OverlaySnackBar: 移除UI异常: ") + QString::fromUtf8(e.what()));
    }
    // Find it again: the removal above must not have moved anything, but
    // positions are never trusted across steps.
    const auto again = std::find_if(_items.begin(), _items.end(), [&id](const SnackBarItem &i) { return i.id == id; });
    if (again != _items.end())
        _items.erase(again);
    rebuildAllItems();
    logLine(QStringLiteral("OverlaySnackBar: 条目") + id + QStringLiteral("已删除，剩余: ") + QString::number(_items.size()));
}

void OverlaySnackBar::forceCleanAllExpired()
{
    if (_items.empty())
        return;
    const QDateTime at = now();
    QStringList marked;
    for (const SnackBarItem &item : _items) {
        const bool expired = item.created.msecsTo(at) >= item.lifetimeMs;
        const bool invalid = !item.screen || !isContextValid(item.screen) || !entryShown(item);
        if (expired || invalid)
            marked << item.id;
    }
    for (auto it = marked.crbegin(); it != marked.crend(); ++it) {
        try {
            const QString &id = *it;
            const auto found =
                std::find_if(_items.begin(), _items.end(), [&id](const SnackBarItem &i) { return i.id == id; });
            if (found == _items.end())
                continue;
            takeOut(*found);
            _items.erase(found);
            logLine(QStringLiteral("OverlaySnackBar: 强制清理条目") + id + QStringLiteral("，原因：超时/无效"));
        } catch (const std::exception &e) {
            logLine(QStringLiteral("OverlaySnackBar: 强制清理异常: ") + QString::fromUtf8(e.what()));
        }
    }
}

void OverlaySnackBar::rebuildAllItems()
{
    forceCleanAllExpired();
    for (const SnackBarItem &item : _items) {
        if (item.entry)
            item.entry->update();
    }
}

void OverlaySnackBar::clearAll()
{
    for (const SnackBarItem &item : _items) {
        try {
            if (item.entry)
                takeOut(item);
        } catch (...) {
        }
    }
    _items.clear();
    logLine(QStringLiteral("OverlaySnackBar: 所有条目已清空"));
}

void OverlaySnackBar::dispose()
{
    if (_timer)
        _timer->stop();
    clearAll();
}

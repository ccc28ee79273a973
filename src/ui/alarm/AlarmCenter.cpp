/*
 * Builds and wires the window's alarm parts. The device-name labeler, journal, sound player and
 * event bus are attached to the annunciator, and the tray and its requests are connected. The
 * journal is reopened and alarm state reset whenever the session's route changes. An event filter
 * keeps the unacknowledged count in the window title. Two timers drive it: one makes the cards
 * re-check their data age every 30 seconds, and one refreshes an open journal view after writes.
 * The newest center is published as current() and withdrawn on destruction only if it is still the
 * published one.
 */
#include "alarm/AlarmCenter.h"

#include <QEvent>
#include <QHostInfo>
#include <QTimer>
#include <QWidget>

#include "alarm/AlarmJournalView.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTray.h"
#include "alarm/QtAlarmSoundPlayer.h"
#include "app/AppContext.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"

namespace {
// The most recently constructed center; the destructor clears it only when it still points at that
// instance.
AlarmCenter *g_current = nullptr;
}

AlarmCenter::AlarmCenter(const AppContext &context, QWidget *window, QString journalDirectory)
    : QObject(window), _window(window), _journal(std::move(journalDirectory)), _player(new QtAlarmSoundPlayer(this))
{
    setObjectName(QStringLiteral("alarmCenter"));
    g_current = this;
    // Missing context entries fall back to the process-wide instances, here and for the device
    // store below.
    Session &session = context.session ? *context.session : Session::instance();
    EventBus &bus = context.bus ? *context.bus : EventBus::instance();

    _annunciator.setConsoleName(QHostInfo::localHostName());
    // "一号机房温湿度 (2)" rather than a bare number in the menu and journal.
    DeviceStore *devices = context.devices ? context.devices : &DeviceStore::instance();
    // Device "Room A" at address "2" is labelled "Room A (2)". An empty id, an unknown device or a
    // blank name gives the bare address.
    _annunciator.setLabeler([devices](const QString &address, const QString &deviceId) {
        const qsizetype i = deviceId.isEmpty() ? -1 : devices->indexOf(deviceId);
        if (i < 0)
            return address;
        const QString name = devices->at(i).deviceDetail.name.trimmed();
        return name.isEmpty() ? address : name + QStringLiteral(" (") + address + QLatin1Char(')');
    });
    _annunciator.setJournal(&_journal);
    _annunciator.setSoundPlayer(_player);
    _annunciator.listen(bus);
    _ages.listen(bus);
    // The tray must exist before applySettings, which refreshes it.
    _tray = new AlarmTray(_annunciator, this);
    applySettings();
    // Each route key gets its own journal.
    _journal.open(session.route().key());

    // Another host: its own journal, and alarms of the previous one are not
    // this host's to acknowledge.
    connect(&session, &Session::routeChanged, this, [this, &session](quint64, const Route &) {
        _journal.open(session.route().key());
        // Alarms from the previous host are dropped from the annunciator and data-age state, and
        // cards and an open view are refreshed to match.
        _annunciator.reset();
        _ages.reset();
        emit cardsShouldLook();
        if (_view)
            _view->reload();
    });
    connect(_tray, &AlarmTray::journalRequested, this, &AlarmCenter::openJournalView);
    connect(_tray, &AlarmTray::showWindowRequested, this, [this] {
        _window->showNormal();
        _window->raise();
        _window->activateWindow();
    });
    connect(_tray, &AlarmTray::soundToggled, this, [](bool on) {
        // Loading before saving keeps every other stored setting as it was.
        AlarmSettings s = AlarmSettings::load();
        s.soundEnabled = on;
        s.save();
    });

    // The title carries the count, muted or not; the window keeps setting
    // its own title and this adds the count to whatever it sets.
    _baseTitle = _window->windowTitle();
    _window->installEventFilter(this);
    connect(&_annunciator, &AlarmAnnunciator::countChanged, this, &AlarmCenter::updateTitle);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmCenter::updateTitle);

    auto *ageTick = new QTimer(this);
    ageTick->setInterval(30 * 1000);
    connect(ageTick, &QTimer::timeout, this, &AlarmCenter::cardsShouldLook);
    ageTick->start();

    // New rows reach an open journal view without the operator asking.
    auto *reload = new QTimer(this);
    // A single shot that is not restarted while running: several batches written within one second
    // cause one reload, at most a second after the first batch.
    reload->setSingleShot(true);
    reload->setInterval(1000);
    connect(reload, &QTimer::timeout, this, [this] {
        if (_view && _view->isVisible())
            _view->reload();
    });
    connect(&_journal, &AlarmJournal::batchWritten, reload, [reload] {
        if (!reload->isActive())
            reload->start();
    });
}

AlarmCenter::~AlarmCenter()
{
    // A newer center published meanwhile stays current.
    if (g_current == this)
        g_current = nullptr;
    if (_window)
        _window->removeEventFilter(this);
    // The view has no parent, so the center deletes it; a view already closed and deleted has left
    // the QPointer null, making this a no-op.
    delete _view;
    // Detaches the player before the members and child objects, including the built-in player, are
    // torn down.
    _annunciator.setSoundPlayer(nullptr);
}

AlarmCenter *AlarmCenter::current()
{
    return g_current;
}

AlarmJournalView *AlarmCenter::journalView() const
{
    return _view;
}

void AlarmCenter::setSoundPlayer(AlarmSoundPlayer *player)
{
    // A null player restores the built-in one rather than leaving the annunciator silent.
    _annunciator.setSoundPlayer(player ? player : _player);
}

bool AlarmCenter::eventFilter(QObject *watched, QEvent *event)
{
    // A change equal to the title we set ourselves is ignored. Otherwise the counted title would
    // become the base and gain a second count.
    if (watched == _window && event->type() == QEvent::WindowTitleChange && _window->windowTitle() != _shownTitle) {
        _baseTitle = _window->windowTitle();
        updateTitle();
    }
    // The event is passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

void AlarmCenter::updateTitle()
{
    _shownTitle = AlarmTray::titleWithCount(_baseTitle, _annunciator.unacknowledgedCount());
    // Setting an unchanged title would only cause another WindowTitleChange round trip.
    if (_window->windowTitle() != _shownTitle)
        _window->setWindowTitle(_shownTitle);
}

void AlarmCenter::applySettings()
{
    const AlarmSettings s = AlarmSettings::load();
    _annunciator.setSoundEnabled(s.soundEnabled);
    // Minutes become seconds, e.g. 15 gives 900; the qint64 cast keeps large values from
    // overflowing int.
    _ages.setThresholdSeconds(qint64(s.staleMinutes) * 60);
    _tray->refresh();
    emit cardsShouldLook();
}

void AlarmCenter::openJournalView()
{
    // One view is reused while it lives. With WA_DeleteOnClose, closing deletes it, the QPointer
    // goes null, and the next request builds a fresh one.
    if (!_view) {
        _view = new AlarmJournalView(_journal);
        _view->setAttribute(Qt::WA_DeleteOnClose);
        _view->resize(1000, 600);
        connect(_view, &AlarmJournalView::settingsChanged, this, &AlarmCenter::applySettings);
    }
    _view->reload();
    _view->show();
    _view->raise();
    _view->activateWindow();
}

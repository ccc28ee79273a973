#include "alarm/AlarmCenter.h"

#include <QHostInfo>
#include <QTimer>
#include <QWidget>

#include "alarm/AlarmJournalView.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTray.h"
#include "alarm/QtAlarmSoundPlayer.h"
#include "app/Session.h"
#include "cards/DeviceItem.h"
#include "event/EventBus.h"

namespace {
AlarmCenter *g_current = nullptr;
}

AlarmCenter::AlarmCenter(QWidget *window, Session &session, QString journalDirectory)
    : QObject(window), _window(window), _journal(std::move(journalDirectory)), _player(new QtAlarmSoundPlayer(this))
{
    g_current = this;
    _annunciator.setConsoleName(QHostInfo::localHostName());
    _annunciator.setJournal(&_journal);
    _annunciator.setSoundPlayer(_player);
    _annunciator.listen(EventBus::instance());
    _ages.listen(EventBus::instance());
    _tray = new AlarmTray(_annunciator, this);
    applySettings();
    _journal.open(session.route().key());

    // Another host: its own journal, and alarms of the previous one are not
    // this host's to acknowledge.
    connect(&session, &Session::routeChanged, this, [this, &session](quint64, const Route &) {
        _journal.open(session.route().key());
        _annunciator.reset();
        _ages.reset();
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
        AlarmSettings s = AlarmSettings::load();
        s.soundEnabled = on;
        s.save();
    });
    // Ages grow without any sample arriving: the cards look again now and then.
    auto *ageTick = new QTimer(this);
    ageTick->setInterval(30 * 1000);
    connect(ageTick, &QTimer::timeout, this, &AlarmCenter::refreshCards);
    ageTick->start();

    // New rows reach an open journal view without the operator asking.
    auto *reload = new QTimer(this);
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
    if (g_current == this)
        g_current = nullptr;
    delete _view;
    _annunciator.setSoundPlayer(nullptr);
}

AlarmCenter *AlarmCenter::current()
{
    return g_current;
}

void AlarmCenter::applySettings()
{
    const AlarmSettings s = AlarmSettings::load();
    _annunciator.setSoundEnabled(s.soundEnabled);
    _ages.setThresholdSeconds(qint64(s.staleMinutes) * 60);
    _tray->refresh();
    refreshCards();
}

void AlarmCenter::refreshCards()
{
    for (DeviceItem *card : _window->findChildren<DeviceItem *>())
        card->updateAlarmState();
}

void AlarmCenter::openJournalView()
{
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

#pragma once

#include <QObject>
#include <QPointer>

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/DataAgeTracker.h"

#include "alarm/AlarmJournalView.h"
class AlarmTray;
class QtAlarmSoundPlayer;
class Session;
class QWidget;

// The window's alarm pieces put together: annunciator, sound, tray, journal
// (switched with the host) and the data age of the cards. Cards and the
// push record list reach it through current() while the window lives.
class AlarmCenter : public QObject
{
    Q_OBJECT
public:
    // `journalDirectory` empty: the per-user data folder.
    AlarmCenter(QWidget *window, Session &session, QString journalDirectory = QString());
    ~AlarmCenter() override;

    static AlarmCenter *current();

    AlarmAnnunciator &annunciator() { return _annunciator; }
    AlarmJournal &journal() { return _journal; }
    DataAgeTracker &ages() { return _ages; }
    AlarmTray &tray() { return *_tray; }
    void applySettings();
    // Every card shows its badge and data age again.
    void refreshCards();
    void openJournalView();
    AlarmJournalView *journalView() const { return _view; }

private:
    QWidget *_window;
    AlarmJournal _journal;
    AlarmAnnunciator _annunciator;
    DataAgeTracker _ages;
    QtAlarmSoundPlayer *_player;
    AlarmTray *_tray;
    QPointer<AlarmJournalView> _view;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/DataAgeTracker.h"

struct AppContext;
class AlarmJournalView;
class AlarmSoundPlayer;
class AlarmTray;
class QtAlarmSoundPlayer;
class QWidget;

// The window's alarm pieces put together: annunciator, sound, tray, journal
// (switched with the host), the data age of the cards and the count in the
// window title. The window only makes one; cards (CardAlarmMarks) and the
// push record page (AlarmAckButton) find it through current() while the
// window lives.
class AlarmCenter : public QObject
{
    Q_OBJECT
public:
    // `journalDirectory` empty: the per-user data folder.
    AlarmCenter(const AppContext &context, QWidget *window, QString journalDirectory = QString());
    ~AlarmCenter() override;

    static AlarmCenter *current();

    AlarmAnnunciator &annunciator() { return _annunciator; }
    AlarmJournal &journal() { return _journal; }
    DataAgeTracker &ages() { return _ages; }
    AlarmTray &tray() { return *_tray; }
    // Another player (tests); null goes back to the built-in one.
    void setSoundPlayer(AlarmSoundPlayer *player);
    void applySettings();
    void openJournalView();
    AlarmJournalView *journalView() const;

signals:
    // Cards look at their badge and data age again (ages grow without any
    // sample arriving; the threshold may have changed).
    void cardsShouldLook();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTitle();

    QWidget *_window;
    AlarmJournal _journal;
    AlarmAnnunciator _annunciator;
    DataAgeTracker _ages;
    QtAlarmSoundPlayer *_player;
    AlarmTray *_tray;
    QPointer<AlarmJournalView> _view;
    // The window's own title, and the one with the count we last set.
    QString _baseTitle;
    QString _shownTitle;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/DataAgeTracker.h"
#include "alarm/OutageRecovery.h"

struct AppContext;
class AlarmJournalView;
class AlarmSoundPlayer;
class AlarmTray;
class ApiService;
class DeviceStore;
class PlatformStorage;
class PushController;
class QtAlarmSoundPlayer;
class QWidget;

// The window's alarm pieces put together: annunciator, sound, tray, journal,
// the data age of the cards and the count in the window title. The window
// makes one and hands it on in the context its pages get; cards
// (CardAlarmMarks) and the push record page (AlarmAckButton) are given it.
//
// Alarms and the journal belong to the host the push socket talks to (the
// LAN address): choosing another channel or cloud gateway for the same host
// changes neither; only another host does.
class AlarmCenter : public QObject
{
    Q_OBJECT
public:
    // `journalDirectory` empty: the per-user data folder. The context must
    // carry the session, bus, device store and API service (a missing one
    // ends the program: it is a wiring mistake).
    AlarmCenter(const AppContext &context, QWidget *window, QString journalDirectory = QString());
    ~AlarmCenter() override;

    // The journal key of the host at `lanIp`.
    static QString journalKeyFor(const QString &lanIp);

    AlarmAnnunciator &annunciator() { return _annunciator; }
    AlarmJournal &journal() { return _journal; }
    DataAgeTracker &ages() { return _ages; }
    OutageRecovery &recovery() { return _recovery; }
    AlarmTray &tray() { return *_tray; }
    QString host() const { return _host; }
    // Follows the push link: its loss is an alarm of the host, and while it
    // is down every card's values are from before the outage.
    void watchPush(PushController &push);
    // Another player (tests); null goes back to the built-in one.
    void setSoundPlayer(AlarmSoundPlayer *player);
    void applySettings();
    void openJournalView();
    AlarmJournalView *journalView() const;
    // The alarm menu at `globalPos` (the title bar's alarm button, or where
    // the window is when a notice was clicked).
    void showAlarmMenu(const QPoint &globalPos);
    // The incident report of a device's alarm raised at `at` (the journal's
    // row of `episode`, when known): asks where to save it, then reads the
    // window from the host. `incidentWritten` follows.
    void openIncident(const QString &deviceId, const QDateTime &at, const QString &message, const QString &episode);
    // The same for the device's newest alarm (a card's badge).
    void openIncidentForDevice(const QString &deviceId);
    // Why alarms would not be heard or kept right now; empty when all is well.
    QString problemText() const;

signals:
    // Cards look at their badge and data age again (ages grow without any
    // sample arriving; the threshold may have changed).
    void cardsShouldLook();
    // Count or problem changed: the title bar follows.
    void statusChanged(int count, const QString &problem);
    // The operator clicked a desktop notice: the window shows itself and the
    // alarms it announced.
    void alarmsRequested();
    // An incident report was written (its PDF), or not (empty).
    void incidentWritten(const QString &pdfPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTitle();
    void switchHost(const QString &host);

    QCoro::Task<> writeIncident(QString deviceId, QDateTime at, QString message, QList<JournalEntry> trail);

    QWidget *_window;
    ApiService *_api = nullptr;
    PlatformStorage *_storage = nullptr;
    QPointer<DeviceStore> _devices;
    AlarmJournal _journal;
    AlarmAnnunciator _annunciator;
    DataAgeTracker _ages;
    OutageRecovery _recovery;
    QtAlarmSoundPlayer *_player;
    AlarmTray *_tray;
    QPointer<AlarmJournalView> _view;
    QString _host;
    // The window's own title, and the one with the count we last set.
    QString _baseTitle;
    QString _shownTitle;
};

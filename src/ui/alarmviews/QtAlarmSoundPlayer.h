#pragma once

#include <QObject>

#include "alarm/AlarmSoundPlayer.h"

class QTimer;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
class QSoundEffect;
#endif

// Loops the bundled alarm tone through Qt Multimedia. Without Qt
// Multimedia it falls back to the system beep once a second, so an alarm is
// never silent for lack of a library. A machine without an audio device
// (a headless server, a console with its speaker unplugged) does not stop
// the alarms, but the player says it cannot sound (failure()), so the
// window tells the operator the alarms are silent; the next alarm tries
// the output again.
class QtAlarmSoundPlayer : public QObject, public AlarmSoundPlayer
{
    Q_OBJECT
public:
    explicit QtAlarmSoundPlayer(QObject *parent = nullptr);
    ~QtAlarmSoundPlayer() override;

    void play() override;
    void stop() override;
    bool isPlaying() const override { return _playing; }
    QString failure() const override { return _failure; }

private:
    void fail(const QString &reason);

    bool _playing = false;
    QString _failure;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    // Made on the first alarm: opening the audio back end costs start-up
    // time and may find no device at all.
    QSoundEffect *_effect = nullptr;
#else
    QTimer *_beep;
#endif
};

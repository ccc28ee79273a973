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
// (a headless server, a console with its speaker unplugged) must not stop
// the alarms: the player then stays silent, says so once in the log and
// still reports the state the annunciator asked for.
class QtAlarmSoundPlayer : public QObject, public AlarmSoundPlayer
{
    Q_OBJECT
public:
    explicit QtAlarmSoundPlayer(QObject *parent = nullptr);
    ~QtAlarmSoundPlayer() override;

    void play() override;
    void stop() override;
    bool isPlaying() const override { return _playing; }

private:
    bool _playing = false;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    // Made on the first alarm: opening the audio back end costs start-up
    // time and may find no device at all.
    QSoundEffect *_effect = nullptr;
    bool _failureLogged = false;
#else
    QTimer *_beep;
#endif
};

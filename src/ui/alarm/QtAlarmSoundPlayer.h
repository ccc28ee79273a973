#pragma once

#include <QObject>

#include "alarm/AlarmSoundPlayer.h"

class QTimer;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
class QSoundEffect;
#endif

// Loops the bundled alarm tone. Without Qt Multimedia it falls back to the
// system beep once a second, so an alarm is never silent for lack of a
// library.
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
    QSoundEffect *_effect;
#else
    QTimer *_beep;
#endif
};

/*
 * Plays or stops the looping alarm sound and keeps the requested state in `_playing`, so a second
 * play or stop does nothing. With multimedia built in, the sound effect is made on the first play
 * and loops until stop; without it, a one-second timer repeats the system beep.
 */
#include "alarm/QtAlarmSoundPlayer.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

#include "util/Log.h"

QtAlarmSoundPlayer::QtAlarmSoundPlayer(QObject *parent) : QObject(parent)
{
#ifndef ENVCONSOLE_HAVE_MULTIMEDIA
    _beep = new QTimer(this);
    _beep->setInterval(1000);
    connect(_beep, &QTimer::timeout, this, [] { QApplication::beep(); });
#endif
}

QtAlarmSoundPlayer::~QtAlarmSoundPlayer()
{
    stop();
}

void QtAlarmSoundPlayer::play()
{
    if (_playing)
        return;
    _playing = true;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    // The flag is already set, so with no audio output the player still reports playing and a
    // later stop clears it; `_failureLogged` keeps the log line, and the error line below, to one
    // per player.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        if (!std::exchange(_failureLogged, true))
            logLine(QStringLiteral("Alarm: no audio output; the alarm sound stays silent"));
        return;
    }
    if (!_effect) {
        _effect = new QSoundEffect(this);
        _effect->setSource(QUrl(QStringLiteral("qrc:/assets/sounds/alarm.wav")));
        _effect->setLoopCount(QSoundEffect::Infinite);
        _effect->setVolume(0.8f);
        connect(_effect, &QSoundEffect::statusChanged, this, [this] {
            if (_effect->status() == QSoundEffect::Error && !std::exchange(_failureLogged, true))
                logLine(QStringLiteral("Alarm: the alarm sound cannot be played"));
        });
    }
    _effect->play();
#else
    // Beep once at once, because the timer's first timeout comes only a second after start.
    QApplication::beep();
    _beep->start();
#endif
}

void QtAlarmSoundPlayer::stop()
{
    if (!_playing)
        return;
    _playing = false;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    if (_effect)
        _effect->stop();
#else
    _beep->stop();
#endif
}

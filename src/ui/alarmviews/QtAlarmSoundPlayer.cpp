/*
 * Plays the alarm sound and tracks whether it really sounds. With multimedia, a looping sound
 * effect is made on the first play; without it, a one-second timer repeats the system beep. fail
 * records why the sound cannot play, logging only a new reason, and a later successful play clears
 * the reason and signals the recovery.
 */
#include "alarmviews/QtAlarmSoundPlayer.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

#include "app/Globals.h"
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
    // The listener is dropped before stopping, so destruction reports nothing.
    setStateListener({});
    stop();
}

void QtAlarmSoundPlayer::fail(const QString &reason)
{
    // A failure is a change when it interrupts playback or gives a new reason; the same reason
    // again while stopped stays quiet.
    const bool changed = _playing || _failure != reason;
    if (_failure != reason)
        logLine(QStringLiteral("Alarm: the alarm sound cannot play: ") + reason);
    _playing = false;
    _failure = reason;
    if (changed)
        stateChanged();
}

void QtAlarmSoundPlayer::play()
{
    if (_playing)
        return;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    // With no output device the effect is never made and _playing stays false, so the next play
    // checks again.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        fail(globals::tr(QStringLiteral("没有音频输出设备"), QStringLiteral("no audio output")));
        return;
    }
    if (!_effect) {
        _effect = new QSoundEffect(this);
        _effect->setSource(QUrl(QStringLiteral("qrc:/assets/sounds/alarm.wav")));
        _effect->setLoopCount(QSoundEffect::Infinite);
        _effect->setVolume(0.8f);
        // An error raised during playback goes through fail, which clears _playing.
        connect(_effect, &QSoundEffect::statusChanged, this, [this] {
            if (_effect->status() == QSoundEffect::Error)
                fail(globals::tr(QStringLiteral("音频设备出错"), QStringLiteral("audio device error")));
        });
    }
    const bool recovered = !_failure.isEmpty();
    _failure.clear();
    _playing = true;
    _effect->play();
    if (recovered)
        stateChanged();
#else
    const bool recovered = !_failure.isEmpty();
    _failure.clear();
    _playing = true;
    // Beeps at once, then every second through the timer.
    QApplication::beep();
    _beep->start();
    if (recovered)
        stateChanged();
#endif
}

void QtAlarmSoundPlayer::stop()
{
    if (!_playing)
        return;
    // Stopping leaves any recorded failure as it is and signals nothing.
    _playing = false;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    if (_effect)
        _effect->stop();
#else
    _beep->stop();
#endif
}

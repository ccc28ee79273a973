#include "alarm/QtAlarmSoundPlayer.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

QtAlarmSoundPlayer::QtAlarmSoundPlayer(QObject *parent) : QObject(parent)
{
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    _effect = new QSoundEffect(this);
    _effect->setSource(QUrl(QStringLiteral("qrc:/assets/sounds/alarm.wav")));
    _effect->setLoopCount(QSoundEffect::Infinite);
    _effect->setVolume(0.8f);
#else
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
    _effect->play();
#else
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
    _effect->stop();
#else
    _beep->stop();
#endif
}

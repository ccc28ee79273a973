#pragma once

#include "alarm/AlarmSoundPlayer.h"

// Keeps only the state the annunciator sets, and how often play started, so
// tests check the sound through the player's state instead of listening.
// With `broken` set, play() fails the way a machine without an audio output
// does: not playing, and a reason.
class FakeSoundPlayer : public AlarmSoundPlayer
{
public:
    void play() override
    {
        ++attempts;
        if (broken) {
            const bool changed = reason.isEmpty();
            reason = QStringLiteral("no audio output");
            playing = false;
            if (changed)
                stateChanged();
            return;
        }
        const bool recovered = !reason.isEmpty();
        reason.clear();
        if (!playing)
            ++starts;
        playing = true;
        if (recovered)
            stateChanged();
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    QString failure() const override { return reason; }
    bool playing = false;
    bool broken = false;
    int starts = 0;
    int attempts = 0;
    QString reason;
};

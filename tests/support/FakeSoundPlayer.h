#pragma once

#include "alarm/AlarmSoundPlayer.h"

// Keeps only the state the annunciator sets, and how often play started, so
// tests check the sound through the player's state instead of listening.
class FakeSoundPlayer : public AlarmSoundPlayer
{
public:
    void play() override
    {
        if (!playing)
            ++starts;
        playing = true;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    bool playing = false;
    int starts = 0;
};

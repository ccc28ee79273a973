#pragma once

// The alert sound as the annunciator drives it. The widget layer plays a
// looping WAV; tests hand in a player that only records its state.
class AlarmSoundPlayer
{
public:
    virtual ~AlarmSoundPlayer() = default;
    // Starts the looping alert; a second call while it plays changes nothing.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};

#pragma once

#include <QString>

#include <functional>

// The alert sound as the annunciator drives it. The widget layer plays a
// looping WAV; tests hand in a player that only records its state.
//
// A player that cannot sound (no audio output, a device error) says so
// through failure() and isPlaying() false, and tells the annunciator through
// the state listener, so the operator is told the alarms are silent instead
// of the console believing it is ringing.
class AlarmSoundPlayer
{
public:
    virtual ~AlarmSoundPlayer() = default;
    // Starts the looping alert; a second call while it plays changes
    // nothing. After a failure, a call tries the output again.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Why the last play() does not sound; empty while it is fine.
    virtual QString failure() const { return {}; }

    // Called (on the player's thread) whenever isPlaying() or failure()
    // changed on the player's own account.
    void setStateListener(std::function<void()> listener) { _listener = std::move(listener); }

protected:
    void stateChanged()
    {
        if (_listener)
            _listener();
    }

private:
    std::function<void()> _listener;
};

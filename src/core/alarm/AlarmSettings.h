#pragma once

#include <QString>

class PlatformStorage;

// The console's own alarm preferences (kept in the local preferences store,
// not on the host).
struct AlarmSettings
{
    static constexpr int DefaultStaleMinutes = 5;
    static constexpr int MinStaleMinutes = 1;
    static constexpr int MaxStaleMinutes = 24 * 60;

    bool soundEnabled = true;
    int staleMinutes = DefaultStaleMinutes;   // a card value older than this is shown as stale

    static AlarmSettings load(PlatformStorage &storage);
    void save(PlatformStorage &storage) const;
};

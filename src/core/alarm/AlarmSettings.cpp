/*
 * Keeps the alarm sound switch and stale-alarm minutes as text in platform storage, clamping the
 * minutes to their range on load and save.
 */
#include "alarm/AlarmSettings.h"

#include "storage/PlatformStorage.h"

#include <algorithm>

namespace {
const QString SoundKey = QStringLiteral("alarmSoundEnabled");
const QString StaleKey = QStringLiteral("alarmStaleMinutes");
} // namespace

AlarmSettings AlarmSettings::load(PlatformStorage &storage)
{
    AlarmSettings s;
    // Only the exact text "false" turns sound off; any other stored text, such as "no", leaves it
    // on.
    if (const auto sound = LocalStorageHelper::get(storage, SoundKey))
        s.soundEnabled = *sound != QLatin1String("false");
    if (const auto stale = LocalStorageHelper::get(storage, StaleKey)) {
        bool ok = false;
        const int minutes = stale->toInt(&ok);
        // Unparsable text keeps the freshly constructed value; a stored 0 becomes MinStaleMinutes.
        if (ok)
            s.staleMinutes = std::clamp(minutes, MinStaleMinutes, MaxStaleMinutes);
    }
    return s;
}

void AlarmSettings::save(PlatformStorage &storage) const
{
    LocalStorageHelper::set(storage, SoundKey, soundEnabled ? QStringLiteral("true") : QStringLiteral("false"));
    LocalStorageHelper::set(storage, StaleKey, QString::number(std::clamp(staleMinutes, MinStaleMinutes, MaxStaleMinutes)));
}

#include "alarm/AlarmSettings.h"

#include "storage/PlatformStorage.h"

#include <algorithm>

namespace {
const QString SoundKey = QStringLiteral("alarmSoundEnabled");
const QString StaleKey = QStringLiteral("alarmStaleMinutes");
} // namespace

AlarmSettings AlarmSettings::load()
{
    AlarmSettings s;
    if (const auto sound = LocalStorageHelper::get(SoundKey))
        s.soundEnabled = *sound != QLatin1String("false");
    if (const auto stale = LocalStorageHelper::get(StaleKey)) {
        bool ok = false;
        const int minutes = stale->toInt(&ok);
        if (ok)
            s.staleMinutes = std::clamp(minutes, MinStaleMinutes, MaxStaleMinutes);
    }
    return s;
}

void AlarmSettings::save() const
{
    LocalStorageHelper::set(SoundKey, soundEnabled ? QStringLiteral("true") : QStringLiteral("false"));
    LocalStorageHelper::set(StaleKey, QString::number(std::clamp(staleMinutes, MinStaleMinutes, MaxStaleMinutes)));
}

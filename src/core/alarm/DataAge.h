#pragma once

#include <QDateTime>
#include <QString>

// How old a card's last value is, and whether it is too old to be trusted.
namespace dataage {

// True when `lastUpdate` is older than `thresholdSeconds` at `now`. A card
// that never had a value is not stale: it shows no value at all.
bool isStale(const QDateTime &lastUpdate, const QDateTime &now, qint64 thresholdSeconds);

// "3 分钟前" / "3 min ago" style text, or empty while the value is fresh.
QString ageText(const QDateTime &lastUpdate, const QDateTime &now, qint64 thresholdSeconds);
// The same for an age already measured, in seconds.
QString ageText(qint64 ageSeconds, qint64 thresholdSeconds);

// Milliseconds on a clock that never steps (since the first call): what
// durations are measured on, so a wall clock set back neither lengthens a
// mute nor makes a silent device look fresh.
qint64 steadyMs();

} // namespace dataage

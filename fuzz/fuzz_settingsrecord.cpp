// The host settings record ("get_sps" / "get_sp" answers): any JSON object,
// every field of any type, the lenient converters included.
#include "FuzzSupport.h"

#include "settings/SettingState.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!document.isObject())
        return 0;
    const QJsonObject map = document.object();
    QString error;
    const std::optional<SettingState> state = SettingState::fromJsonMap(map, &error);
    // A record is either read or refused with a reason, never both.
    FUZZ_CHECK(state.has_value() == error.isEmpty());
    // Every value also under a switch and a number member, so the lenient
    // converters meet every kind of value the host could send there.
    for (auto it = map.begin(); it != map.end(); ++it) {
        QJsonObject one;
        one.insert(QStringLiteral("enablePassword"), it.value());
        one.insert(QStringLiteral("SystemPollingIntervalNumber"), it.value());
        QString oneError;
        const std::optional<SettingState> read = SettingState::fromJsonMap(one, &oneError);
        FUZZ_CHECK(read.has_value() == oneError.isEmpty());
    }
    return 0;
}

// The two UPS replies ("getUpsConfig" values, "getUpsAlarmConfig" thresholds):
// the envelope with "data" as a list or as the JSON text of one, then what
// the page makes of the records: rows, their status and the log message.
#include "FuzzSupport.h"

#include "net/ReplyValue.h"
#include "ups/UpsModels.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = fuzz::text(data, size);
    for (const ReplyValue &reply : {ReplyValue::fromBody(body), ReplyValue::text(body)}) {
        const ups::ReadResult<UpsModel> values = ups::readUpsConfig(reply);
        const ups::ReadResult<AlarmSetting> settings = ups::readUpsAlarmConfig(reply);
        // A list is only handed over from a reply that was read whole.
        FUZZ_CHECK(values.outcome == ups::ReadOutcome::Ok || values.items.isEmpty());
        FUZZ_CHECK(settings.outcome == ups::ReadOutcome::Ok || settings.items.isEmpty());
        FUZZ_CHECK(values.outcome != ups::ReadOutcome::Unreachable);
        for (const UpsModel &v : values.items) {
            if (v.value)
                FUZZ_CHECK(std::isfinite(*v.value));
        }

        const QList<UpsMonitorItem> rows = ups::buildRows(values.items, settings.items, QStringLiteral("Unknown"));
        FUZZ_CHECK(rows.size() == values.items.size());
        for (const UpsMonitorItem &row : rows) {
            const ups::RowStatus status = ups::rowStatus(row);
            if (ups::inAlarm(status)) {
                FUZZ_CHECK(!ups::alarmMessage(row, true).isEmpty());
                FUZZ_CHECK(!ups::alarmMessage(row, false).isEmpty());
            }
            ups::numberText(row.value);
        }
    }
    return 0;
}

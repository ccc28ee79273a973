#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "ups/UpsModels.h"

class ApiService;

namespace ups {

// The host's UPS functions, addressed through the UPS's own id as gateway
// selector. Never fail towards the caller: the outcome travels in the result.
class UpsApi
{
public:
    explicit UpsApi(ApiService &api) : _api(api) {}

    // "getUpsConfig": the values with their own limits.
    QCoro::Task<ReadResult<UpsModel>> getUpsConfig(QString deviceId);
    // "getUpsAlarmConfig": the thresholds set on the host.
    QCoro::Task<ReadResult<AlarmSetting>> getUpsAlarmConfig(QString deviceId);

private:
    ApiService &_api;
};

} // namespace ups

// The device list in both shapes it arrives in: the LAN body (a JSON array)
// and the cloud reply (wrapped, nested, or JSON text inside JSON), then what
// the cards make of every entry.
#include "FuzzSupport.h"

#include "bean/DeviceDetailCustom.h"
#include "device/DeviceKinds.h"
#include "device/DeviceListController.h"
#include "net/ReplyValue.h"

namespace {
void present(const QJsonArray &array)
{
    const std::optional<QList<DeviceDetailCustom>> list = devicelist::parseDeviceList(array);
    if (!list)
        return;
    FUZZ_CHECK(list->size() == array.size());
    for (const DeviceDetailCustom &entry : *list) {
        const QString category = entry.productType;
        const QString productId = entry.deviceDetail.productId;
        const QString id = entry.deviceDetail.id;
        devicekinds::getProductTypeText(category);
        devicekinds::getEnName(productId);
        devicekinds::runningViewKind(productId, id, category);
        devicekinds::bottomViewKind(productId, id, category);
        // Captions and keys need not pair up (UPS: one caption, two keys).
        const devicekinds::ColumnConfig columns = devicekinds::cardColumnConfig(category);
        for (const QString &key : columns.keys)
            devicekinds::genericColumnValue(key, entry);
        devicekinds::formatRunningValue(entry.temp);
        devicekinds::formatRunningValue(entry.humi);
        devicekinds::formatLimit(entry.tempMax);
        devicekinds::formatLimit(entry.humiMin);
        devicekinds::truncateName(entry.deviceDetail.name);
        // What was read can be written back and read again.
        FUZZ_CHECK(DeviceDetailCustom::fromJson(entry.toJson()).has_value());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = fuzz::text(data, size);

    if (const std::optional<QJsonArray> lan = devicelist::decodeLanBody(body))
        present(*lan);

    // The cloud relay hands the same body over as a reply value, parsed or
    // (when it is no JSON) as raw text.
    for (const ReplyValue &reply : {ReplyValue::fromBody(body), ReplyValue::text(body)}) {
        const devicelist::CloudUnwrap unwrapped = devicelist::unwrapCloudReply(reply);
        if (unwrapped.outcome == devicelist::CloudUnwrap::Outcome::List)
            present(unwrapped.list);
    }
    return 0;
}

// Messages pushed by the host over the WebSocket: heartbeat echo, plain
// notices, bare JSON values, objects that are not samples, samples.
#include "FuzzSupport.h"

#include "push/PushMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const push::PushMessage message = push::readPushMessage(fuzz::text(data, size));
    FUZZ_CHECK(message.sample.has_value() == (message.kind == push::PushMessage::Kind::Sample));
    if (message.sample) {
        // A sample read can be written back and read again.
        FUZZ_CHECK(PcTHSensorData::fromJson(message.sample->toJson()).has_value());
    }
    return 0;
}

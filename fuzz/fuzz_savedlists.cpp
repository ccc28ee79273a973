// The saved LAN and cloud gateway lists as kept in the preferences file,
// which anyone with access to the user's files may have edited.
#include "FuzzSupport.h"

#include "app/AppConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString stored = fuzz::text(data, size);
    for (const GatewayInfo &gateway : parseSavedGateways(stored)) {
        FUZZ_CHECK(!gateway.ip.isEmpty());
        gateway.displayName();
    }
    for (const CloudGatewayInfo &gateway : parseSavedCloudGateways(stored)) {
        FUZZ_CHECK(!gateway.id.isEmpty());
        gateway.displayName();
    }
    return 0;
}

// The stored web large screen: the card list kept in the preferences and the
// background picture as a data URL. A damaged store must read as an error or
// a sane layout, and what is read must survive being stored again.
#include "FuzzSupport.h"

#include "screens/WebScreenLayout.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    DeviceDetailCustom known;
    const WebScreen::DeviceLookup lookup = [&known](const QString &id) -> const DeviceDetailCustom * {
        // Every other id is known, so both the known and unknown paths run.
        return id.size() % 2 == 0 ? &known : nullptr;
    };

    const WebScreen::LoadResult loaded = WebScreen::readPlacedSensors(text, lookup);
    if (!loaded.error.isEmpty()) {
        FUZZ_CHECK(loaded.sensors.isEmpty());
    } else {
        for (const PlacedSensor &placed : loaded.sensors) {
            FUZZ_CHECK(std::isfinite(placed.left) && std::isfinite(placed.top));
            FUZZ_CHECK(std::abs(placed.left) <= WebScreen::MaxStoredCoordinate);
            FUZZ_CHECK(std::abs(placed.top) <= WebScreen::MaxStoredCoordinate);
        }
        const WebScreen::LoadResult again =
            WebScreen::readPlacedSensors(WebScreen::writePlacedSensors(loaded.sensors), lookup);
        FUZZ_CHECK(again.error.isEmpty());
        FUZZ_CHECK(again.sensors.size() == loaded.sensors.size());
    }

    WebScreen::fitFromName(text);
    if (const auto bytes = WebScreen::decodeDataUrl(text))
        FUZZ_CHECK(bytes->size() <= text.size());
    return 0;
}

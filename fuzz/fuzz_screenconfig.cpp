// The 3D screen document the host stores and hands back: an object with a
// background and element list, each element bound to devices.
#include "FuzzSupport.h"

#include "screendesign/UIConfig.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const std::optional<UIConfig> config = UIConfig::parse(fuzz::text(data, size), &error);
    if (!config)
        return 0;
    // Every element read can be written out and read back: the editor saves
    // what it loaded.
    for (const ElementViewInfo &info : config->elementViewInfos) {
        const QJsonDocument written = QJsonDocument::fromJson(info.toJsonText().toUtf8());
        FUZZ_CHECK(written.isObject());
        const std::optional<ElementViewInfo> again = ElementViewInfo::fromJson(written.object());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->componentId == info.componentId);
        info.describe();
        info.saveObjectText();
    }
    return 0;
}

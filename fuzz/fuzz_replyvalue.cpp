// A host reply as the console reads it: the body decoded by its declared
// charset, turned into a reply value and classified for the operator's
// notice. Input: the Content-Type on the first line, the body after it.
#include "FuzzSupport.h"

#include "app/Globals.h"
#include "net/HttpService.h"
#include "net/ReplyValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray contentType, body;
    fuzz::splitFirstLine(fuzz::bytes(data, size), &contentType, &body);

    const QString text = HttpService::decodeBody(body, contentType);
    for (const ReplyValue &reply : {ReplyValue::fromBody(text), ReplyValue::text(text), ReplyValue::error(text, 500)}) {
        reply.isSucceed();
        reply.resultObject();
        reply.length();
        const QString form = reply.textForm();
        if (reply.isError())
            FUZZ_CHECK(form.startsWith(QLatin1String("Exception: ")));
        const globals::OutcomeReport report = globals::classifyOutcome(reply);
        if (reply.isError())
            FUZZ_CHECK(report.action == globals::OutcomeReport::Action::ErrorReport);
    }
    if (const std::optional<QJsonValue> value = parseJsonValue(text)) {
        jsonValueText(*value);
        jsonTextForm(*value);
    }
    return 0;
}

// The cloud platform's replies and the texts the console builds requests
// from: status and result unwrapping, 401 detection, the login reply's
// token and lifetime, and the API root / target checks.
#include "FuzzSupport.h"

#include <algorithm>

#include "net/ApiService.h"
#include "net/CloudProtocol.h"
#include "net/ReplyValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);

    if (const std::optional<QJsonValue> parsed = parseJsonValue(text)) {
        cloud::isStatus401(*parsed);
        const ReplyValue unwrapped = cloud::unwrap(*parsed);
        FUZZ_CHECK(unwrapped.isJson());
        if (parsed->isObject()) {
            const QJsonObject object = parsed->toObject();
            const int status = cloud::statusOf(object.value(QLatin1String("status")));
            FUZZ_CHECK(status > -1000000000 && status < 1000000000);
            const ApiService::Result login =
                ApiService::Result::fromJson(object.value(QLatin1String("result")).toObject());
            const qint64 validity = cloud::validityFor(login.expires);
            FUZZ_CHECK(validity >= 0 && validity <= std::max<qint64>(0, login.expires));
        }
    }

    // The same text as an API root, a gateway selector and a target.
    cloud::apiRootProblem(text);
    const QString segment = cloud::pathSegment(cloud::targetFor(text, QStringLiteral("gw")));
    FUZZ_CHECK(!segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('?'))
               && !segment.contains(QLatin1Char('#')));
    cloud::urlFor(text, QStringLiteral("/device/instance/") + segment + QStringLiteral("/function/x"));
    return 0;
}

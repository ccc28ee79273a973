// The deployment file "netconfig.json": address, name, cloud API root and
// the default cloud account with the key that reveals it.
#include "FuzzSupport.h"

#include "app/Deployment.h"
#include "net/CloudProtocol.h"
#include "storage/CredentialObfuscator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const std::optional<ParsedDeployment> parsed = parseDeployment(fuzz::bytes(data, size), &error);
    if (!parsed) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const DeploymentSettings &settings = parsed->settings;
    cloud::apiRootProblem(settings.cloudApiRoot);
    for (const QString &hidden : {settings.defaultUsernameObfuscated, settings.defaultPasswordObfuscated}) {
        const QString clear = CredentialObfuscator::deobfuscate(hidden, settings.key);
        if (!clear.isEmpty())
            FUZZ_CHECK(CredentialObfuscator::deobfuscate(CredentialObfuscator::obfuscate(clear, settings.key),
                                                       settings.key)
                       == clear);
    }
    return 0;
}

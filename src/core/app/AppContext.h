#pragma once

#include <QString>

#include <functional>

class AlarmCenter;
class ApiService;
class Deployment;
class DeviceStore;
class EventBus;
class HttpService;
class PictureLoader;
class LatestWriteQueue;
class PlatformStorage;
class SecretStore;
class Session;

// The services a page works with, built once by main() (or by each test) and
// handed to every page at construction. Nothing fills it but its builder:
// a missing service is a wiring mistake that shows at once. A page reaches no service any other
// way, so a test decides exactly what the page talks to.
struct AppContext
{
    ApiService *api = nullptr;
    HttpService *http = nullptr;
    EventBus *bus = nullptr;
    DeviceStore *devices = nullptr;
    // The current route and its number; announces every change of host.
    Session *session = nullptr;
    // Sends a text command over the push connection (system information,
    // web commands). False when there is no open push connection.
    std::function<bool(const QString &)> sendPushText;

    // --- core services reached by pages and controllers --------------------
    // Fire-and-forget writes to the host, newest last per setting.
    LatestWriteQueue *writes = nullptr;
    // The protected store of the cloud password.
    SecretStore *secrets = nullptr;
    // The operator's preferences (saved hosts, channel, page settings).
    PlatformStorage *storage = nullptr;
    // The deployment this run started from (cloud root, shared journal,
    // default cloud account).
    Deployment *deployment = nullptr;

    // --- the widget layer's own services (declared only: the core never
    // uses them, it carries them to the pages) ---
    // The window's alarms; the window that makes it puts it here before it
    // builds its pages. Null outside a main window: no alarm marks.
    AlarmCenter *alarms = nullptr;
    // Device pictures; built by main(). Null: cards show no host pictures.
    PictureLoader *pictures = nullptr;
};

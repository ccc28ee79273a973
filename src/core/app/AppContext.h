#pragma once

#include <QString>

#include <functional>

class AlarmCenter;
class ApiService;
class DeviceStore;
class EventBus;
class HttpService;
class PictureLoader;
class Session;

// The services a page works with, built once by main() (or by each test) and
// handed to every page at construction. A page reaches no service any other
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

    // --- the widget layer's own services (declared only: the core never
    // uses them, it carries them to the pages) ---
    // The window's alarms; the window that makes it puts it here before it
    // builds its pages. Null outside a main window: no alarm marks.
    AlarmCenter *alarms = nullptr;
    // Device pictures; built by main(). Null: cards show no host pictures.
    PictureLoader *pictures = nullptr;

    // Wired to the running process's services.
    static AppContext processWide();
};

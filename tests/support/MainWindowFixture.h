#pragma once

// The main window against one simulated host, set up the same way for every
// window test. Widget-only, so it stays inline (the shared test support links
// the core without the widget layer).

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "HostSimulator.h"
#include "push/PushController.h"
#include "widgets/WebSocketAlertDialog.h"
#include "window/MyApp.h"

class MainWindowFixture
{
public:
    // A clean console whose current host is a simulator at `address`, a
    // notifier that records, and no window yet. `pushOn` is the host's push
    // switch; a non-empty `systemName` is the name the host answers with.
    // Check `sim` afterwards: null when the host could not start.
    void setUp(const QString &address, bool pushOn = true, const QString &systemName = QString())
    {
        resetConsoleState();
        switchLanIp(address);
        notifier = new RecordingNotifier();
        globals::setNotifier(notifier);
        sim = startSimulator(address);
        if (!sim)
            return;
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), pushOn);
        if (!systemName.isEmpty())
            sim->setSetting(QStringLiteral("system_name"), systemName);
    }

    void tearDown()
    {
        delete window;
        window = nullptr;
        WebSocketAlertDialog::closeDisconnectAlert();
        globals::setNotifier(nullptr);
        notifier = nullptr;
        sim.reset();
    }

    // The window, not shown yet. Reconnects are quick and the push probe is
    // out of the way, so a test sees the link settle rather than waiting on
    // the production timings.
    MyApp *create(const AppConfig &config = AppConfig())
    {
        window = new MyApp(config, testContext());
        window->pushController().setTimings(PushTimings{60000, 50});
        return window;
    }

    // Shows the window created last; true once it is on the screen.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    bool open(const AppConfig &config = AppConfig())
    {
        create(config);
        return show();
    }

    // Chooses a language ("CN", "EN") as the operator does, from the title
    // bar's menu; false when the menu offers no such language.
    bool chooseLanguage(const QString &code) const
    {
        QMenu *menu = window->languageMenu();
        emit menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == code) {
                action->trigger();
                return true;
            }
        }
        return false;
    }

    int snackCount(const QString &text) const
    {
        int n = 0;
        for (const SnackBarRequest &r : notifier->snacks)
            n += r.text == text ? 1 : 0;
        return n;
    }
    bool snacked(const QString &text) const { return snackCount(text) > 0; }

    std::unique_ptr<HostSimulator> sim;
    RecordingNotifier *notifier = nullptr;
    QPointer<MyApp> window;
};

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/AppConfig.h"
#include "app/Session.h"
#include "app/PasswordGate.h"
#include "bean/PasswordConfig.h"

// The part of start-up that needs no screen: stores, deployment, channel,
// cloud account and the gate check, each awaited in order because later
// steps read what earlier ones set.
struct StartupResult
{
    bool ok = false;
    QString error;                 // why start-up stopped (packaged deployment unreadable)
    AppConfig config;              // system name already replaced by the gate check's
    PasswordConfig gate;
    bool showPasswordGate = false;
    QStringList steps;             // the steps as they ran, for the log and tests
};

class ApiService;
class PlatformStorage;
struct AppContext;

// Uses the context's preferences (opened here when not yet), session and API.
// The gate check waits `gatePatienceMs` for the host; after that its answer
// is unknown (the gate then goes by what the host last said), while the
// question runs on and a clear late answer is still remembered.
QCoro::Task<StartupResult> runStartupSequence(AppContext context, int gatePatienceMs = kGatePatienceMs);

// `current` with the stored channel and, when one is stored, the stored
// cloud gateway; the LAN address stays.
Route storedRoute(PlatformStorage &storage, Route current);

// Reads the cloud account from the credential store, then switches to the
// stored route in one change, unless a route was chosen while the store
// answered: that choice is newer and stays.
QCoro::Task<void> loadAccountThenRestoreRoute(Session &session, ApiService &api, PlatformStorage &storage);

/*
 * Fills the context from the process-wide singletons. sendPushText always answers false, and the
 * writes, secrets, storage, deployment, alarms and pictures stay null for the caller to set.
 */
#include "app/AppContext.h"

#include "app/Session.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "net/ApiService.h"
#include "net/HttpService.h"

AppContext AppContext::processWide()
{
    AppContext context;
    context.api = &ApiService::instance();
    context.http = &HttpService::instance();
    context.bus = &EventBus::instance();
    context.devices = &DeviceStore::instance();
    context.session = &Session::instance();
    context.sendPushText = [](const QString &) { return false; };
    return context;
}

#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

#include "HostSimulator.h"

class QHttpServerRequest;
class QHttpServerResponder;
class QWebSocket;

namespace hostsim {

class SiteModel;

// One host function call as the dispatcher sees it: the outer properties,
// the inner "properties" object (parsed whether it came as an object or as
// JSON text) and the "subDeviceId" most functions name.
struct FunctionCall
{
    const QString &functionId;
    const QJsonObject &properties;
    const QJsonObject &inner;
    const QString &subDeviceId;
};

// One area of the host (history, defense, settings, data screens, ...): the
// functions it answers, any extra HTTP routes on the host's port, and text
// commands it takes on the push socket. Each area keeps its own state as
// members, so areas are added without touching the dispatcher.
class FunctionModule
{
public:
    explicit FunctionModule(HostSimulator &host) : _host(host) {}
    virtual ~FunctionModule() = default;
    FunctionModule(const FunctionModule &) = delete;
    FunctionModule &operator=(const FunctionModule &) = delete;

    // The reply for a function of this area; nothing for any other function.
    virtual std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) = 0;
    // True when the request was answered here (the responder is then used up).
    virtual bool handleHttp(const QHttpServerRequest &request, QHttpServerResponder &responder, int delayMs)
    {
        Q_UNUSED(request) Q_UNUSED(responder) Q_UNUSED(delayMs)
        return false;
    }
    // A "web-cmd=" command (without the prefix); true when it was this area's.
    virtual bool handleWebCommand(const QString &command)
    {
        Q_UNUSED(command)
        return false;
    }

protected:
    HostSimulator &host() const { return _host; }
    static HostSimulator::FunctionReply text(const QByteArray &body) { return {body, false}; }
    static HostSimulator::FunctionReply json(const QJsonValue &value);
    static HostSimulator::FunctionReply succeed() { return {QByteArrayLiteral("succeed"), false}; }
    // What the host sends for the functions it does not answer: an empty body.
    static HostSimulator::FunctionReply noReply() { return {QByteArray(), false}; }
    // A refusal as the host reports one: the text of the exception it threw.
    static HostSimulator::FunctionReply exception(const QString &reason)
    {
        return {QByteArrayLiteral("java.lang.IllegalStateException: ") + reason.toUtf8(), false};
    }

private:
    HostSimulator &_host;
};

// Every area the simulator serves (hostsim/Modules.cpp lists them).
std::vector<std::unique_ptr<FunctionModule>> createModules(HostSimulator &host);

} // namespace hostsim

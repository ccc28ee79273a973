/*
 * Keeps the process-wide language and notifier, picks texts by language, and turns replies from
 * host functions into operator notices. Language and notifier live in function-local statics, and
 * setLanguage emits languageChanged only on a real change. onFunctionWithCallBack starts
 * runAndReport without waiting for it. That task sends the request and classifies the reply with
 * classifyOutcome, replacing the result when the cloud route has no root. It then shows the notice
 * through the installed Notifier or the log, and finally runs the callback.
 */
#include "app/Globals.h"

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/GatewayRules.h"
#include "net/ApiService.h"
#include "util/Log.h"

namespace {
QString &currentLanguage()
{
    // Initialised once; the language stays "CN" until setLanguage replaces it.
    static QString language = QStringLiteral("CN");
    return language;
}

std::unique_ptr<Notifier> &notifierSlot()
{
    // Owns the installed notifier: installing another one deletes the previous one.
    static std::unique_ptr<Notifier> n;
    return n;
}

// Everything is taken by value so it survives the co_await after the caller has returned. The
// QPointer turns null once the screen is destroyed.
QCoro::Task<void> runAndReport(ApiService &api, QString subDeviceId, QString functionId, QPointer<QObject> screen, bool hadScreen,
                               std::function<void(const ReplyValue &)> callback)
{
    // The name is always sent empty; only the device id varies.
    const QJsonObject properties{
        {QStringLiteral("newName"), QString()},
        {QStringLiteral("subDeviceId"), subDeviceId},
    };
    // Nothing leaves over the internet channel without a cloud address, and
    // the window has said so once: a refusal for that cause is one plain
    // line, not a host error to report.
    const bool unsendable = gatewayrules::cloudRouteWithoutRoot(api);
    const ReplyValue reply = co_await api.invokeFunctions(functionId, properties, subDeviceId);
    globals::OutcomeReport report = globals::classifyOutcome(reply);
    // Only error replies are replaced; a reply that succeeds despite the check is reported as
    // usual.
    if (unsendable && reply.isError())
        report = {globals::OutcomeReport::Action::ErrorSnack, gatewayrules::cloudRootMissingWriteNotice()};
    QObject *target = screen.data();
    // The screen that asked is gone: its callback would touch a destroyed
    // object, and nobody is left to tell.
    if (hadScreen && !target) {
        logLine(QStringLiteral("Reply to ") + functionId + QStringLiteral(" dropped: the screen that asked was closed"));
        co_return;
    }
    switch (report.action) {
    case globals::OutcomeReport::Action::SuccessSnack:
    case globals::OutcomeReport::Action::PayloadSnack:
    case globals::OutcomeReport::Action::ErrorSnack:
        // With no screen from the start, the snack notices are skipped, and only the LogOnly text
        // reaches the log.
        if (target)
            globals::showSnackBar(SnackBarRequest{report.text}, target);
        break;
    case globals::OutcomeReport::Action::ErrorReport:
        if (target)
            globals::showErrorSnackBar(report.text, target);
        break;
    case globals::OutcomeReport::Action::LogOnly:
        logLine(report.text);
        break;
    }
    // The callback runs for every reply, failed ones included, after the notice.
    if (callback) {
        // A throwing callback is caught here so the exception stays inside the detached task. The
        // operator sees the reply's status code.
        try {
            callback(reply);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("onFunctionWithCallBack: ") + QString::fromUtf8(e.what()));
            if (target)
                globals::showSnackBar(
                    SnackBarRequest{globals::tr(QStringLiteral("执行错误 133"), QStringLiteral("Execute Error 133"))
                                    + QStringLiteral(" : ") + QString::number(reply.statusCode()) + QStringLiteral(" ")},
                    target);
        }
    }
}
} // namespace

namespace globals {

QString language()
{
    return currentLanguage();
}

void setLanguage(const QString &language)
{
    // Setting the same language again emits nothing.
    if (currentLanguage() == language)
        return;
    currentLanguage() = language;
    emit languageNotifier().languageChanged(language);
}

LanguageNotifier &languageNotifier()
{
    // Allocated on first use and never deleted, so connections to it stay valid until the program
    // ends.
    static LanguageNotifier *notifier = new LanguageNotifier();
    return *notifier;
}

QString tr(const QString &chinese, const QString &english)
{
    // Only the exact text "EN" picks English; any other value, e.g. "en", gives the Chinese text.
    return currentLanguage() == QLatin1String("EN") ? english : chinese;
}

QString tr(const char *chinese, const char *english)
{
    return QString::fromUtf8(currentLanguage() == QLatin1String("EN") ? english : chinese);
}

void setNotifier(Notifier *notifier)
{
    notifierSlot().reset(notifier);
}

Notifier *notifier()
{
    return notifierSlot().get();
}

void showSnackBar(const SnackBarRequest &request, QObject *screen)
{
    // Without an installed notifier, the request text is only logged.
    if (Notifier *n = notifier())
        n->showSnackBar(request, screen);
    else
        logLine(QStringLiteral("SnackBar: ") + request.text);
}

void showMiddleDialog(const QString &message, QObject *screen)
{
    if (Notifier *n = notifier())
        n->showMiddleDialog(message, screen);
    else
        logLine(QStringLiteral("Dialog: ") + message);
}

void showErrorSnackBar(const QString &message, QObject *screen)
{
    // Shows both a dialog and a 3000 ms snack prefixed with the translated "Execute Error".
    showMiddleDialog(message, screen);
    showSnackBar(SnackBarRequest{tr(QStringLiteral("执行错误"), QStringLiteral("Execute Error")) + QStringLiteral(": ")
                                     + message,
                                 3000, SnackTone::Default},
                 screen);
}

OutcomeReport classifyOutcome(const ReplyValue &reply)
{
    using Action = OutcomeReport::Action;
    const QString text = reply.textForm();
    // Order decides: success first, then "Exception" anywhere in the text, then bracketed text,
    // then version text, else an error snack. For example, a failed reply "[1,2]" becomes a
    // PayloadSnack with its length.
    if (reply.isSucceed())
        return {Action::SuccessSnack,
                tr(QStringLiteral("执行成功"), QStringLiteral("Execute Success")) + QStringLiteral(": ") + text
                    + QStringLiteral(" ")};
    if (text.contains(QLatin1String("Exception")))
        return {Action::ErrorReport, text};
    if ((text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')))
        || (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))) {
        return {Action::PayloadSnack,
                tr(QStringLiteral("执行成功:返回序列化内容，长度为"), QStringLiteral("Execute Success: serialized payload, length="))
                    + QString::number(reply.length())};
    }
    if (text.startsWith(QStringLiteral("当前版本")) || text.startsWith(QLatin1String("Current version")))
        return {Action::LogOnly, text};
    return {Action::ErrorSnack,
            tr(QStringLiteral("执行错误 127"), QStringLiteral("Execute Error 127")) + QStringLiteral(" : ") + text
                + QStringLiteral(" ")};
}

bool isFailedOutcome(const ReplyValue &reply)
{
    // Only the ErrorReport action counts here, so a reply that falls through to ErrorSnack returns
    // false.
    return classifyOutcome(reply).action == OutcomeReport::Action::ErrorReport;
}

void onFunctionWithCallBack(ApiService &api, const QString &subDeviceId, const QString &functionId, QObject *screen,
                            std::function<void(const ReplyValue &)> callback)
{
    // Not awaited: the task finishes on its own when the reply arrives.
    runAndReport(api, subDeviceId, functionId, QPointer<QObject>(screen), screen != nullptr, std::move(callback));
}

void onFunction(ApiService &api, const QString &subDeviceId, const QString &functionId, QObject *screen)
{
    // An empty std::function makes runAndReport skip the callback step.
    onFunctionWithCallBack(api, subDeviceId, functionId, screen, {});
}

} // namespace globals

#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "net/ReplyValue.h"

class ApiService;

// How the core asks the widget layer to tell the operator something. The
// core never draws; the main window installs a Notifier that does.
enum class SnackTone { Default, Red, Green, Orange, BlackOnWhite };

struct SnackBarRequest
{
    QString text;
    int durationMs = 0;          // 0: the toolkit's default display time
    SnackTone tone = SnackTone::Default;
};

class Notifier
{
public:
    virtual ~Notifier() = default;
    // `screen` is the screen that asked; nothing is shown once it is gone.
    virtual void showSnackBar(const SnackBarRequest &request, QObject *screen) = 0;
    virtual void showMiddleDialog(const QString &message, QObject *screen) = 0;
};

// Emits languageChanged so every screen can pick its texts again.
class LanguageNotifier : public QObject
{
    Q_OBJECT
signals:
    void languageChanged(const QString &language);
};

namespace globals {

// --- language ---------------------------------------------------------------
QString language();                       // "CN" or "EN"
void setLanguage(const QString &language);
LanguageNotifier &languageNotifier();
// The English text when the language is "EN", otherwise the Chinese one.
// The one text choice of the program: call it qualified, since inside a
// QObject class a bare tr() is QObject::tr and always gives the first text.
QString tr(const QString &chinese, const QString &english);
QString tr(const char *chinese, const char *english);   // both UTF-8

// --- outcome reporting -------------------------------------------------------
// Takes ownership. Without one, requests only reach the log.
void setNotifier(Notifier *notifier);
Notifier *notifier();

void showSnackBar(const SnackBarRequest &request, QObject *screen);
void showErrorSnackBar(const QString &message, QObject *screen);
void showMiddleDialog(const QString &message, QObject *screen);

// What the shared outcome report does with one reply.
struct OutcomeReport
{
    enum class Action { SuccessSnack, ErrorReport, PayloadSnack, LogOnly, ErrorSnack };
    Action action;
    QString text;   // the snack bar text, or the message for the error report/log
};
OutcomeReport classifyOutcome(const ReplyValue &reply);
// Whether a host function's reply is a failure by that same rule: an error
// (transport or the host's own "Exception"); any other answer means done.
bool isFailedOutcome(const ReplyValue &reply);

// Runs `functionId` for the device with {"newName": "", "subDeviceId": id}
// (the device id as gateway selector) without waiting, then reports the
// outcome to the operator and hands the reply to `callback`. When `screen`
// is destroyed before the reply arrives, the reply is dropped: neither the
// notice nor the callback runs (callbacks capture their screen).
void onFunctionWithCallBack(ApiService &api, const QString &subDeviceId, const QString &functionId, QObject *screen,
                            std::function<void(const ReplyValue &)> callback);
void onFunction(ApiService &api, const QString &subDeviceId, const QString &functionId, QObject *screen);

} // namespace globals

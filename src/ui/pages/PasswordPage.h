#pragma once

#include <QWidget>

#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/PasswordGate.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QAction;
class QTimer;

// The start-up password gate. It lets the operator on after a clear
// "protection off" from the host or the right password; a host that cannot
// be asked is held to what it last said (PasswordGateController), and one
// never heard from keeps the gate closed. Other saved hosts and the view of
// all hosts are always at hand. The expected password stays in memory for
// the life of the gate only; the preferences keep a salted hash of it.
class PasswordPage : public QWidget
{
    Q_OBJECT
public:
    // Protection on, with the password start-up read from the host. The
    // gate asks again whenever the context's session changes host.
    PasswordPage(const AppContext &context, const AppConfig &config, const QString &expectedPassword,
                 QWidget *parent = nullptr);
    // Start-up's answer as it came; later checks run `check` (none: ask the
    // host through the context's API).
    PasswordPage(const AppContext &context, const AppConfig &config, const PasswordConfig &answer,
                 PasswordGateController::Check check = {}, QWidget *parent = nullptr);

    // Said when the gate let the operator in on what the host last said.
    static QString hostAwayNotice();

    const AppConfig &config() const { return _config; }
    PasswordGateController &gate() { return *_gate; }
    QString errorText() const;
    QString statusText() const;
    bool isMasked() const;

signals:
    // The gate opened; the receiver opens the main window.
    void passed(const AppConfig &config);

public slots:
    void verify();
    void toggleMask();
    // "主机总览": every saved host; choosing one switches the console to it.
    void openFleetView();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _build();
    void _onStateChanged();
    void _focusInputSoon();
    void retranslate();

    AppContext _context;
    AppConfig _config;
    PasswordGateController *_gate;
    QLabel *_heading = nullptr;
    QLineEdit *_input = nullptr;
    QAction *_eye = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_confirm = nullptr;
    QLabel *_status = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_switchHost = nullptr;
    QPushButton *_fleet = nullptr;
    QTimer *_ticker = nullptr;
    bool _hidden = true;
    enum class Error { None, Empty, Wrong } _errorKind = Error::None;
};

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

// The start-up password gate. It lets the operator on only after a clear
// "protection off" from the host or the right password; while the host's
// answer is unknown it says so and asks again. The expected password stays
// in memory for the life of the gate only; it is never shown, logged or stored.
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
    QTimer *_ticker = nullptr;
    bool _hidden = true;
    enum class Error { None, Empty, Wrong } _errorKind = Error::None;
};

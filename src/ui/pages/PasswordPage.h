#pragma once

#include <QWidget>

#include "app/AppConfig.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QAction;

// The start-up password gate. The expected password stays in memory for the
// life of the gate only; it is never shown, logged or stored.
class PasswordPage : public QWidget
{
    Q_OBJECT
public:
    PasswordPage(const AppConfig &config, const QString &expectedPassword, QWidget *parent = nullptr);

    const AppConfig &config() const { return _config; }
    QString errorText() const;
    bool isMasked() const;

signals:
    // The right password was entered; the receiver opens the main window.
    void passed(const AppConfig &config);

public slots:
    void verify();
    void toggleMask();

private:
    void retranslate();

    AppConfig _config;
    QString _expected;
    QLabel *_heading;
    QLineEdit *_input;
    QAction *_eye;
    QLabel *_error;
    QPushButton *_confirm;
    bool _hidden = true;
    enum class Error { None, Empty, Wrong } _errorKind = Error::None;
};

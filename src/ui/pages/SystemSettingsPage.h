#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/AppContext.h"
#include "settings/SettingsApi.h"

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SystemSettingsController;
class ToggleSwitch;

// The host's own settings: service switches, polling period, password,
// restart plan, system information and the network upload entries. The
// logic lives in SystemSettingsController; this page draws it. Its texts
// are Chinese in both languages.
class SystemSettingsPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SectionAnimationMs = 200;

    explicit SystemSettingsPage(AppContext &context, QWidget *parent = nullptr);
    ~SystemSettingsPage() override;

    SystemSettingsController &controller() { return *_controller; }
    // "hostComm", "deviceAccess", "netUpload", or empty when all are closed.
    QString expandedSection() const { return _expanded; }
    void toggleSection(const QString &id);

    void openPasswordDialog();
    // The eye next to the password box: shows the password or the bullets.
    bool passwordHidden() const { return _passwordHidden; }
    void togglePasswordShown();
    void openRestartSheet();
    void openSystemInfoDialog();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Section
    {
        QToolButton *header = nullptr;
        QWidget *body = nullptr;
        QPropertyAnimation *animation = nullptr;
    };

    QWidget *_buildSection(const QString &id, const QString &title, QWidget *content);
    QWidget *_switchRow(const QString &label, SettingSwitch which);
    QWidget *_buildHostComm();
    QWidget *_buildDeviceAccess();
    QWidget *_buildNetUpload();
    QWidget *_buildPasswordRow();
    QWidget *_buildRestartRow();
    QWidget *_buildSystemInfoRow();
    void _drawSection(const QString &id);
    void _sync();
    void _syncSensorCards();

    SystemSettingsController *_controller;
    QString _expanded;
    QHash<QString, Section> _sections;

    QLabel *_status = nullptr;
    QPushButton *_reread = nullptr;
    QList<QWidget *> _hostControls;   // usable only once the host's values are known
    QHash<int, ToggleSwitch *> _switches;
    QLineEdit *_polling = nullptr;
    QLabel *_pollingError = nullptr;
    QPushButton *_passwordBox = nullptr;
    QToolButton *_revealPassword = nullptr;
    bool _passwordHidden = true;
    QVBoxLayout *_sensorCards = nullptr;
    QList<QWidget *> _sensorCardWidgets;
    QPointer<QDialog> _restartSheet;
};

#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/AppContext.h"
#include "bean/DeviceDetailCustom.h"
#include "management/BatchLimits.h"
#include "management/DeviceManagementApi.h"

class DefenseController;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// Page slot 2: arming and disarming the site, the temperature and humidity
// limits of all sensors at once, and the names and organisations of the
// devices. Chinese only, whatever the language setting.
class DeviceManagementPage : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceManagementPage(AppContext &context, QWidget *parent = nullptr);
    ~DeviceManagementPage() override;

    DefenseController &defense() const { return *_defense; }

    // A section heading: the caption in small grey text between two thin lines.
    static QWidget *getLineView(const QString &caption, QWidget *parent);

    // "批量修改".
    void validateInput();
    // The edit dialog of the device at `index` in the shared list.
    void openEditDialog(qsizetype index);
    void changeDeviceName(QString deviceId, QString newName, QString orgName);

    // The disarm dialog while it is open; its choice survives closing.
    QDialog *defenseDialog() const { return _defenseDialog; }
    QString selectedDuration() const { return _selectedDuration; }
    QDialog *editDialog() const { return _editDialog; }
    // The question before a batch that switches alarms off, while it is open.
    QDialog *batchConfirmDialog() const { return _batchConfirm; }
    QDialog *successDialog() const { return _successDialog; }
    // The tile of the device at `index`, while one is shown.
    QWidget *tileAt(qsizetype index) const { return index >= 0 && index < _tiles.size() ? _tiles.at(index) : nullptr; }

signals:
    // The host took a change to every sensor (batch limits): the device
    // list should be read again.
    void deviceListStale();

private:
    // "一键撤防": the disarm dialog while armed.
    void _showDefenseDialog();
    // The disarm dialog's confirm: the minutes chosen, then the command.
    void _startDefense();
    // "立即恢复".
    void _restoreDefense();

    QWidget *buildDefenseCard();
    QWidget *buildBatchCard();
    QWidget *buildDeviceCard();
    void updateDefense();
    void updateBatchFields();
    // Shows the sensors' alarm switches as the device list holds them; a
    // switch the operator has changed keeps the operator's choice unless
    // `force`.
    void readSiteSwitches(bool force = false);
    void switchesMayHaveChanged(qsizetype index);
    static quint8 switchBits(const DeviceDetailCustom &entry);
    void confirmBatch(const BatchLimits &limits, const AlarmSwitchOffs &offs);
    void rebuildTiles();
    void updateTile(qsizetype index);
    void showSuccessDialog(int minutes);
    void _showSnackBar(const QString &text);
    QCoro::Task<void> sendBatch(BatchLimits limits);
    QCoro::Task<void> sendRename(QString deviceId, QString newName, QString orgName);

    AppContext _context;
    DeviceManagementApi _api;
    DefenseController *_defense;

    // defense section
    QLabel *_badge = nullptr;
    QLabel *_remaining = nullptr;
    QLabel *_defenseNote = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_disarm = nullptr;
    QPushButton *_restore = nullptr;
    QString _selectedDuration;
    QString _customMinutes;
    QPointer<QDialog> _defenseDialog;
    QPointer<QDialog> _successDialog;

    // batch section
    // Tri-state while the sensors disagree: "partly" means leave each
    // sensor's own switch as it is.
    QCheckBox *_tempSwitch = nullptr;
    QCheckBox *_humiditySwitch = nullptr;
    QLabel *_tempSwitchState = nullptr;
    QLabel *_humiditySwitchState = nullptr;
    // What each switch showed from the device list; only a switch moved away
    // from it is sent.
    Qt::CheckState _tempShown = Qt::PartiallyChecked;
    Qt::CheckState _humidityShown = Qt::PartiallyChecked;
    QPointer<QDialog> _batchConfirm;
    // The sensors' switches as last counted, and each entry's two switch
    // bits to tell a changed switch from a new reading.
    SiteAlarmSwitches _site;
    QList<quint8> _switchBits;
    QLineEdit *_tempMin = nullptr;
    QLineEdit *_tempMax = nullptr;
    QLineEdit *_humidityMin = nullptr;
    QLineEdit *_humidityMax = nullptr;
    QPushButton *_batchButton = nullptr;
    bool _batchSending = false;

    // device list
    QScrollArea *_deviceScroll = nullptr;
    QWidget *_deviceGrid = nullptr;
    QList<QWidget *> _tiles;
    // What each tile shows: a pushed sample changes the entry's values, never
    // these, and should not cost a tile update.
    struct TileText
    {
        QString name, id, address, org;
        bool operator==(const TileText &) const = default;
    };
    QList<TileText> _tileTexts;
    QPointer<QDialog> _editDialog;
};

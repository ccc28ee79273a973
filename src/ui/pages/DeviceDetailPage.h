#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QHBoxLayout>
#include <QFrame>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "app/AppContext.h"
#include "bean/DeviceDetail.h"
#include "bean/DeviceDetailCustom.h"
#include "detail/DeviceDetailApi.h"
#include "history/HistoryController.h"
#include "util/OrderedJson.h"

class HistoricalTrendChart;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

// The full-window page of one device: who it is, its live values, its
// limits, and its history page by page as a chart or a table.
class DeviceDetailPage : public QWidget
{
    Q_OBJECT
public:
    // The live list's property write (device id, property map).
    using PropertyWriter = std::function<void(const QString &, const OrderedJsonObject &)>;

    DeviceDetailPage(const AppContext &context, const DeviceDetail &device, const DeviceDetailCustom &entry,
                     PropertyWriter writer, QWidget *parent, HistoryController::Clock clock = {});
    ~DeviceDetailPage() override;

    HistoryController &history() const { return *_history; }
    // The shared entry as it is now (the copy taken at opening when the
    // list no longer holds the device).
    DeviceDetailCustom entry() const;
    const DeviceDetail &device() const { return _device; }
    QString titleText() const;
    QString currentTemperatureText() const { return _currentTemp; }
    QString currentHumidityText() const { return _currentHumi; }
    // The running status row as shown: (caption, value) of each column.
    QList<std::pair<QString, QString>> runningStatus() const;
    int viewChoice() const { return _viewChoice; }
    void setViewChoice(int choice);
    QString limitText(int which) const;   // 0 temp max, 1 temp min, 2 humi max, 3 humi min
    void setLimitTexts(const QString &tempMax, const QString &tempMin, const QString &humiMax, const QString &humiMin);

    // The dialog open on the page, if any.
    QDialog *openDialog() const { return _dialog; }
    HistoricalTrendChart *trendChart() const;
    QWidget *historyView() const { return _historyView; }
    QPushButton *settingsButton() const { return _settingsButton; }
    QPushButton *refreshButton() const { return _refreshButton; }
    QPushButton *pagingButton(const QString &objectName) const;
    QLabel *counterLabel() const { return _counter; }
    QLabel *nameLabel() const { return _name; }
    QLabel *onlineBadge() const { return _onlineBadge; }

    // --- operations -----------------------------------------------------
    void refreshDeviceState();
    // The Refresh button: the cloud read again, or on the LAN the device's
    // entry fetched afresh from the host's device list.
    void onRefreshClicked();
    void restoreAlarmSwitches();
    void placeQueryActions();
    void setHostUnreachable(bool unreachable);
    void onQueryFailed(bool unreachable);
    QWidget *buildFailureNotice(QWidget *parent);
    // Trims, ignores an empty name, shows the new name at once and sends it.
    void submitNewName(const QString &typed);
    QCoro::Task<void> changeDeviceName(QString deviceId, QString newName, QString orgName);
    void exportHistoricalData();
    void printHistoricalData();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _onSettingsButtonClick();
    void _saveTemperatureHumiditySettings();
    void _showEditDeviceNameDialog();
    void _showQueryConfigDialog();
    void _selectDateTime(bool start);

    QCoro::Task<void> readProperties();
    QCoro::Task<void> readEntryLan();
    void showReadings(const QList<detail::LiveReading> &readings);
    void updateEntry(const std::function<void(DeviceDetailCustom &)> &change);
    void showDialog(QDialog *dialog);
    void buildUi();
    void retranslate();
    void refreshIdentity();
    void refreshRunningStatus();
    void refreshPaging();
    void rebuildHistoryView();
    QWidget *buildHistoricalDataTable(QWidget *parent);
    void onEntryChanged(qsizetype index);
    void applyEntryValues();
    void onPictureLoaded(const QString &url);
    bool isTempHumi() const;
    bool onLan() const;

    AppContext _context;
    DeviceDetail _device;
    DeviceDetailCustom _entryAtOpening;
    PropertyWriter _writer;
    HistoryController *_history;

    QString _tempMaxText, _tempMinText, _humiMaxText, _humiMinText;
    // The alarm switches as the settings dialog found them: the dialog
    // shows a flip on the card at once, and puts it back when nothing is sent.
    bool _tempSwitchAtOpen = false, _humiSwitchAtOpen = false;
    QString _currentTemp, _currentHumi;
    int _viewChoice = 0;

    QPointer<QDialog> _dialog;
    bool _hostUnreachable = false;
    bool _queryFailed = false;   // while the history view is rebuilt after a failed query
    QWidget *_queryBar = nullptr;
    QHBoxLayout *_queryBarTop = nullptr;
    QWidget *_queryActions = nullptr;
    QLabel *_title = nullptr;
    QToolButton *_back = nullptr;
    QLabel *_instanceBand = nullptr;
    QLabel *_statusBand = nullptr;
    QLabel *_picture = nullptr;
    QPixmap _placeholder;
    QVariantAnimation *_fade = nullptr;
    QLabel *_name = nullptr;
    QToolButton *_pencil = nullptr;
    QLabel *_productName = nullptr;
    QLabel *_categoryBadge = nullptr;
    QLabel *_onlineBadge = nullptr;
    QPushButton *_settingsButton = nullptr;
    QPushButton *_refreshButton = nullptr;
    QLabel *_tempCaption = nullptr;
    QLabel *_humiCaption = nullptr;
    QLabel *_tempValue = nullptr;
    QLabel *_humiValue = nullptr;
    QFrame *_status = nullptr;
    QHBoxLayout *_statusRow = nullptr;
    // The running status columns, (caption, value); the first two are the
    // temperature and humidity columns.
    QList<std::pair<QLabel *, QLabel *>> _statusColumns;
    bool _refreshing = false;
    QLabel *_historyHeading = nullptr;
    QPushButton *_startChip = nullptr;
    QPushButton *_endChip = nullptr;
    QPushButton *_prev = nullptr;
    QPushButton *_next = nullptr;
    QPushButton *_first = nullptr;
    QPushButton *_last = nullptr;
    QLabel *_counter = nullptr;
    QPushButton *_query = nullptr;
    QPushButton *_print = nullptr;
    QPushButton *_export = nullptr;
    QWidget *_tabs = nullptr;
    QToolButton *_chartTab = nullptr;
    QToolButton *_tableTab = nullptr;
    QVBoxLayout *_historyBox = nullptr;
    QWidget *_historyView = nullptr;
};

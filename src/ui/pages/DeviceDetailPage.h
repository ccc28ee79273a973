#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/AppContext.h"
#include "bean/DeviceDetail.h"
#include "bean/DeviceDetailCustom.h"
#include "history/HistoryController.h"
#include "util/OrderedJson.h"
#include "widgets/CoveringPage.h"

class DeviceEntry;
class DeviceHistoryPanel;
class DeviceIdentityCard;
class DeviceLimitsEditor;
class DeviceLiveStatus;
class HistoricalTrendChart;
class QLabel;
class QPushButton;
class QToolButton;

// The full-window page of one device: who it is, its live values, its
// limits, and its history page by page as a chart or a table. The page is
// the frame: it builds the parts (detailviews/), wires them to the shared
// entry, the host and the live list's writer, and opens their dialogs one
// at a time. The host is asked through the core's DeviceDetailApi and
// HistoryController only.
class DeviceDetailPage : public CoveringPage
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

    DeviceIdentityCard *identityCard() const { return _identity; }
    DeviceLiveStatus *liveStatus() const { return _live; }
    DeviceHistoryPanel *historyPanel() const { return _historyPanel; }

    // --- what the parts show, for tests and screenshots -----------------
    QString currentTemperatureText() const;
    QString currentHumidityText() const;
    // The running status row as shown: (caption, value) of each column.
    QList<std::pair<QString, QString>> runningStatus() const;
    int viewChoice() const;
    void setViewChoice(int choice);
    // The dialog open on the page, if any.
    QDialog *openDialog() const { return _dialog; }
    HistoricalTrendChart *trendChart() const;
    QWidget *historyView() const;
    QPushButton *settingsButton() const;
    QPushButton *refreshButton() const;
    QPushButton *pagingButton(const QString &objectName) const;
    QLabel *counterLabel() const;
    QLabel *nameLabel() const;
    QLabel *onlineBadge() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildFrame();
    void retranslate();
    void refreshIdentity();
    void setHostUnreachable(bool unreachable);
    void onEntryChanged(qsizetype index);
    void showDialog(QDialog *dialog);
    bool onLan() const;

    // Live values: over the cloud a property read; on the LAN the entry the
    // pushed samples keep current, or on Refresh the host's list afresh.
    void refreshDeviceState();
    void onRefreshClicked();
    QCoro::Task<void> readProperties();
    QCoro::Task<void> readEntryLan();

    void showRenameDialog();
    // Trims, ignores an empty name, shows the new name at once and sends it.
    void submitNewName(const QString &typed);
    QCoro::Task<void> changeDeviceName(QString deviceId, QString newName, QString orgName);

    AppContext _context;
    DeviceDetail _device;
    HistoryController *_history;
    DeviceEntry *_entry;
    DeviceLimitsEditor *_limits;

    QPointer<QDialog> _dialog;
    bool _hostUnreachable = false;
    bool _refreshing = false;
    QLabel *_title = nullptr;
    QToolButton *_back = nullptr;
    DeviceIdentityCard *_identity = nullptr;
    DeviceLiveStatus *_live = nullptr;
    DeviceHistoryPanel *_historyPanel = nullptr;
};

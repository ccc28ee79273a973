#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QWidget>

#include "bean/PushRecord.h"
#include "push/PushRecordModel.h"

class AlarmCenter;
class QListView;
class QLabel;
class DeviceStore;

// The push record list opened from the tool bar, as it was when the page
// opened; a back button closes it. Devices are named from `devices` (the
// context's device list); without one a record shows its address number.
// Its alarms are acknowledged in `alarms` (the window's); without one the
// page offers no acknowledgement.
class PushRecordPage : public QWidget
{
    Q_OBJECT
public:
    explicit PushRecordPage(const QList<PushRecord> &records, const DeviceStore *devices = nullptr,
                            AlarmCenter *alarms = nullptr, QWidget *parent = nullptr);

    QString titleText() const;
    QListView *listView() const { return _list; }
    PushRecordModel *model() const { return _model; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *_title;
    QListView *_list = nullptr;
    PushRecordModel *_model;
};

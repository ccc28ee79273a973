#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "bean/TimeRange.h"
#include "management/DeviceManagementApi.h"

class DeviceStore;
class Session;

// The alarm-disable periods of one infrared intrusion sensor. Every change
// sends the whole list to the host; the device's description (the host's
// copy) changes only when the host confirms, and when it refuses, the list
// goes back to that copy so the screen shows what the host holds.
class TimeRangeController : public QObject
{
    Q_OBJECT
public:
    // `session`: an answer that comes after the route moved on belongs to
    // the previous host and is not written into the (new host's) store.
    TimeRangeController(ApiService &api, DeviceStore &devices, Session &session, QString deviceId,
                        QString fallbackDescription, QObject *parent = nullptr);

    const QString &deviceId() const { return _deviceId; }
    const QList<TimeRange> &ranges() const { return _ranges; }
    // A send is out; changes wait for its answer.
    bool busy() const { return _busy; }
    // Set when the stored text could not be read whole (what came before the
    // fault is shown).
    bool storedTextDamaged() const { return _damaged; }

    bool isFull() const { return _ranges.size() >= timeranges::kMaxRanges; }
    bool overlaps(const TimeRange &candidate, qsizetype except = -1) const;

    enum class Change { Sent, Busy, Full, Overlap, NoSuchPeriod };
    Change add(const TimeRange &range);
    Change edit(qsizetype index, const TimeRange &range);
    Change remove(qsizetype index);

    // Re-reads the device's stored description.
    void reload();

signals:
    void changed();
    // The host took the list.
    void saved();
    // The host refused the list or could not be reached; the list shown is
    // the host's copy again.
    void sendFailed(const QString &message);

private:
    Change _send(QList<TimeRange> ranges);
    QCoro::Task<void> _sendTask(QString text);
    QString _storedDescription() const;
    void _show(const QString &text);

    DeviceManagementApi _api;
    DeviceStore *_devices;
    Session *_session;
    QString _deviceId;
    QString _fallbackDescription;
    QList<TimeRange> _ranges;
    bool _busy = false;
    bool _damaged = false;
};

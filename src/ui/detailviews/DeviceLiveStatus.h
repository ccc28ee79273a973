#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>

#include "bean/DeviceDetailCustom.h"
#include "detail/DeviceDetailApi.h"

class QFrame;
class QHBoxLayout;
class QLabel;

// "Running Status" on the detail page: a column per live value, caption
// over value. On the LAN each kind shows what its entry holds for it; over
// the cloud the row is the temperature and humidity last read.
class DeviceLiveStatus : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceLiveStatus(QWidget *parent = nullptr);

    // The LAN: the entry's own readings for its kind.
    void showEntry(const DeviceDetailCustom &current);
    // A reading of the host's list made on request; the entry is left as
    // the pushed samples keep it.
    void showReadings(const QList<detail::LiveReading> &readings);
    // The cloud: a value the read did not bring keeps the last one; read
    // with nothing in it, the row is shown again in the current language.
    void showCloudValues(const detail::LiveValues &latest);
    void retranslate();

    QString currentTemperatureText() const { return _currentTemp; }
    QString currentHumidityText() const { return _currentHumi; }
    // The row as shown: (caption, value) of each column.
    QList<std::pair<QString, QString>> runningStatus() const;

private:
    void addColumn(const QString &valueName);

    QLabel *_band = nullptr;
    QFrame *_status = nullptr;
    QHBoxLayout *_statusRow = nullptr;
    // (caption, value); the row grows to the most columns a kind has had
    // and hides the ones the current kind does not use.
    QList<std::pair<QLabel *, QLabel *>> _columns;
    QString _currentTemp, _currentHumi;
};

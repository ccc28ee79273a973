/*
 * Builds the running-status row, a band over a frame of caption and value columns, starting with a
 * temperature and a humidity column. showEntry and showCloudValues both end in showReadings, which
 * grows the row when more readings arrive than columns exist and hides the surplus. The last
 * temperature and humidity texts are kept in fields, filled from the entry only for the
 * temperature and humidity kind and from each cloud read that brings them, so a partial cloud read
 * still shows both values.
 */
#include "detailviews/DeviceLiveStatus.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "detailviews/DetailWidgets.h"
#include "device/DeviceKinds.h"
#include "theme/Theme.h"

DeviceLiveStatus::DeviceLiveStatus(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _band = detailviews::band(this);
    column->addWidget(_band);
    _status = new QFrame(this);
    _status->setObjectName(QStringLiteral("runningStatus"));
    theme::setRole(_status, "cardBody");
    _statusRow = new QHBoxLayout(_status);
    _statusRow->setContentsMargins(20, 14, 20, 14);
    // These two keep fixed object names; later columns are named by index, so a third is
    // "liveValue2".
    addColumn(QStringLiteral("temperatureValue"));
    addColumn(QStringLiteral("humidityValue"));
    column->addWidget(_status);
}

void DeviceLiveStatus::addColumn(const QString &valueName)
{
    auto *box = new QVBoxLayout();
    box->setSpacing(4);
    QLabel *caption = detailviews::plainLabel(_status);
    caption->setAlignment(Qt::AlignCenter);
    theme::setRole(caption, "statusCaption");
    QLabel *value = detailviews::plainLabel(_status, valueName);
    value->setAlignment(Qt::AlignCenter);
    theme::setRole(value, "statusValue");
    box->addWidget(caption);
    box->addWidget(value);
    _statusRow->addLayout(box, 1);
    _columns.append(std::make_pair(caption, value));
}

void DeviceLiveStatus::retranslate()
{
    _band->setText(globals::tr("运行状态", "Running Status"));
}

QList<std::pair<QString, QString>> DeviceLiveStatus::runningStatus() const
{
    QList<std::pair<QString, QString>> shown;
    for (const auto &[caption, value] : _columns) {
        // A hidden column is left over from a kind with more readings, so it is not reported.
        if (!value->isHidden())
            shown.append(std::make_pair(caption->text(), value->text()));
    }
    return shown;
}

void DeviceLiveStatus::showReadings(const QList<detail::LiveReading> &readings)
{
    // Columns are only ever added: three readings after two columns add "liveValue2", and a later
    // pair of readings hides it again.
    while (_columns.size() < readings.size())
        addColumn(QStringLiteral("liveValue%1").arg(_columns.size()));
    for (qsizetype i = 0; i < _columns.size(); ++i) {
        const bool shown = i < readings.size();
        _columns.at(i).first->setVisible(shown);
        _columns.at(i).second->setVisible(shown);
        if (!shown)
            continue;
        _columns.at(i).first->setText(readings.at(i).caption);
        _columns.at(i).second->setText(readings.at(i).value);
    }
}

void DeviceLiveStatus::showEntry(const DeviceDetailCustom &current)
{
    // Each kind shows what its entry holds for it, as its card does: the
    // zeros of a smoke detector's entry are no temperature.
    if (devicekinds::runningViewKind(current.deviceDetail.productId, current.deviceDetail.id, current.productType)
        == devicekinds::RunningViewKind::TemperatureHumidity) {
        const detail::LiveValues values = detail::liveValuesOfEntry(current);
        _currentTemp = values.temperature;
        _currentHumi = values.humidity;
    }
    showReadings(detail::liveReadingsOfEntry(current));
}

void DeviceLiveStatus::showCloudValues(const detail::LiveValues &latest)
{
    // An empty value means the read did not bring it, so the previous text stays.
    if (!latest.temperature.isEmpty())
        _currentTemp = latest.temperature;
    if (!latest.humidity.isEmpty())
        _currentHumi = latest.humidity;
    // Nothing received yet reads as a dash rather than a bare unit.
    const QString temp = (_currentTemp.isEmpty() ? QStringLiteral("--") : _currentTemp) + QStringLiteral(" ℃");
    const QString humi = (_currentHumi.isEmpty() ? QStringLiteral("--") : _currentHumi) + QStringLiteral(" %");
    // Captions are translated at each call, so even a read with no values redraws the row in the
    // current language.
    showReadings({{globals::tr("温度", "Temperature"), temp}, {globals::tr("湿度", "Humidity"), humi}});
}

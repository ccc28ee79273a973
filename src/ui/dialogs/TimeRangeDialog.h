#pragma once

#include <QDialog>
#include <QPointer>
#include <QTime>

#include <functional>

#include "app/AppContext.h"
#include "bean/DeviceDetail.h"
#include "bean/TimeRange.h"

class NumberWheel;
class QLabel;
class QPushButton;
class QScrollArea;
class TimeRangeController;

// The add and edit dialogs of one period: four wheels (start and end hour
// and minute) and OK. OK only reports the period; the caller decides
// whether it may be kept, and closes the dialog when it is.
class PeriodDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Add, Edit };
    PeriodDialog(Mode mode, const TimeRange &initial, QWidget *parent = nullptr);

    Mode mode() const { return _mode; }
    TimeRange period() const;
    NumberWheel *startHour() const { return _startHour; }
    NumberWheel *startMinute() const { return _startMinute; }
    NumberWheel *endHour() const { return _endHour; }
    NumberWheel *endMinute() const { return _endMinute; }

signals:
    void confirmed(const TimeRange &period);

private:
    Mode _mode;
    NumberWheel *_startHour;
    NumberWheel *_startMinute;
    NumberWheel *_endHour;
    NumberWheel *_endMinute;
};

// The daily periods in which one infrared intrusion sensor raises no alarm.
// Every add, edit and delete sends the whole list to the host at once.
class TimeRangeDialog : public QDialog
{
    Q_OBJECT
public:
    TimeRangeDialog(AppContext context, const DeviceDetail &device, QWidget *parent = nullptr);
    ~TimeRangeDialog() override;

    TimeRangeController &controller() const { return *_controller; }
    // The time of day a new period starts from; tests fix it.
    void setTimeSource(std::function<QTime()> now) { _now = std::move(now); }

    void removeTimes(qsizetype index);

    // The rows as shown ("08:30  ~  12:00"), or the empty text.
    QStringList rowTexts() const;
    // The add or edit dialog while it is open.
    PeriodDialog *periodDialog() const { return _periodDialog; }

private:
    // "+ 添加时间段": the add dialog, unless five periods are set.
    void _selectTimeRange();
    void _editTimeRange(qsizetype index);

    void openPeriodDialog(PeriodDialog::Mode mode, const TimeRange &initial, qsizetype index);
    void onConfirmed(PeriodDialog *dialog, const TimeRange &period, qsizetype index);
    void rebuildList();
    void retranslate();

    TimeRangeController *_controller;
    std::function<QTime()> _now;
    QLabel *_title;
    QLabel *_deviceName;
    QPushButton *_add;
    QScrollArea *_list;
    QLabel *_status;
    QPushButton *_close;
    QString _failure;   // the last refusal, shown until the next change
    QPointer<PeriodDialog> _periodDialog;
};

#pragma once

#include <QDate>
#include <QDialog>
#include <QTime>

class QCalendarWidget;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// The dialogs of the device detail page. Each is window-modal, opened with
// open(), and tells its outcome through a signal; none sends anything itself.

// Temperature and humidity limits and alarm switches. The four texts belong
// to the caller (the detail page's limits editor): every edit is written back
// at once, so what was typed into a cancelled dialog is there again the next
// time.
class TempHumiSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    TempHumiSettingsDialog(QString *tempMax, QString *tempMin, QString *humiMax, QString *humiMin, bool tempSwitch,
                           bool humiSwitch, QWidget *parent);

    QLineEdit *tempMaxField() const { return _tempMax; }
    QLineEdit *tempMinField() const { return _tempMin; }
    QLineEdit *humiMaxField() const { return _humiMax; }
    QLineEdit *humiMinField() const { return _humiMin; }
    QCheckBox *tempSwitch() const { return _tempSwitch; }
    QCheckBox *humiSwitch() const { return _humiSwitch; }
    QPushButton *saveButton() const { return _save; }
    QPushButton *cancelButton() const { return _cancel; }

signals:
    void tempSwitchToggled(bool on);
    void humiSwitchToggled(bool on);
    void saveRequested();

private:
    QLineEdit *_tempMax, *_tempMin, *_humiMax, *_humiMin;
    QCheckBox *_tempSwitch, *_humiSwitch;
    QPushButton *_save, *_cancel;
};

class RenameDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    RenameDeviceDialog(const QString &name, QWidget *parent);
    QLineEdit *nameField() const { return _field; }
    QPushButton *saveButton() const { return _save; }

signals:
    void saveRequested(const QString &typed);

private:
    QLineEdit *_field;
    QPushButton *_save;
};

class QuerySettingsDialog : public QDialog
{
    Q_OBJECT
public:
    QuerySettingsDialog(int pageSize, int totalPages, QWidget *parent);
    QLineEdit *pageSizeField() const { return _pageSize; }
    QLineEdit *totalPagesField() const { return _totalPages; }
    QPushButton *confirmButton() const { return _confirm; }

signals:
    void confirmed(const QString &pageSizeText, const QString &totalPagesText);

private:
    QLineEdit *_pageSize, *_totalPages;
    QPushButton *_confirm;
};

// A date between 2000-01-01 and 2101-01-01.
class DatePickerDialog : public QDialog
{
    Q_OBJECT
public:
    DatePickerDialog(const QDate &initial, QWidget *parent);
    QCalendarWidget *calendar() const { return _calendar; }
    QPushButton *okButton() const { return _ok; }
signals:
    void picked(const QDate &date);

private:
    QCalendarWidget *_calendar;
    QPushButton *_ok;
};

class TimePickerDialog : public QDialog
{
    Q_OBJECT
public:
    TimePickerDialog(const QTime &initial, QWidget *parent);
    QTimeEdit *timeEdit() const { return _time; }
    QPushButton *okButton() const { return _ok; }
signals:
    void picked(const QTime &time);

private:
    QTimeEdit *_time;
    QPushButton *_ok;
};

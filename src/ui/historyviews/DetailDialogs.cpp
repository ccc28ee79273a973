/*
 * Builds the five dialogs of the device detail page on the frame from gatewaydialog::setUpDialog,
 * with dialogkit fields and buttons. Each constructor lays out its inputs and connects Cancel to
 * reject(). Its confirm button runs a handler that reads the entered value, closes the dialog with
 * accept() and emits a signal carrying that value. The limits dialog also writes every keystroke
 * into caller-owned strings through limitField, and forwards its two alarm switches as signals the
 * moment they toggle. Every caption is picked by globals::tr from a Chinese and an English text.
 */
#include "historyviews/DetailDialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/GatewayListWidgets.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"

namespace {

// A limit field: digits and one decimal point, as a number pad without sign.
QLineEdit *limitField(QVBoxLayout *layout, const QString &caption, const QString &objectName, QString *text,
                      QWidget *parent)
{
    QLineEdit *field = dialogkit::addField(layout, caption, objectName, QString(), parent);
    // The pattern allows digits with at most one point and no sign, so "12.5", "12." and ".5" are
    // accepted while "-3" and "1.2.3" are refused; an empty field and a lone point also pass.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), field));
    // The stored text is shown first and the write-back connected after, so setting up the field
    // does not write into the caller's string.
    field->setText(*text);
    // The lambda writes through the caller's pointer on every change, whether the dialog is later
    // saved or cancelled; it is disconnected when the field is destroyed, but the string must stay
    // alive as long as the dialog does.
    QObject::connect(field, &QLineEdit::textChanged, field, [text](const QString &value) { *text = value; });
    return field;
}

QCheckBox *switchRow(QVBoxLayout *layout, const QString &caption, const QString &objectName, bool on, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(objectName);
    // A track with its knob, as on the cards: a bare coloured bar did not
    // read as a switch.
    theme::setRole(box, "switch");
    box->setChecked(on);
    // Right-to-left places the caption at the left and the switch at the right edge of its row.
    box->setLayoutDirection(Qt::RightToLeft);
    layout->addWidget(box);
    return box;
}

} // namespace

TempHumiSettingsDialog::TempHumiSettingsDialog(QString *tempMax, QString *tempMin, QString *humiMax, QString *humiMin,
                                               bool tempSwitch, bool humiSwitch, QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(this, QStringLiteral("tempHumiSettingsDialog"),
                                                     globals::tr("温湿度阈值设置", "Temperature & Humidity Settings"), 400,
                                                     QMargins(22, 18, 22, 16), 8);
    layout->addWidget(gatewaydialog::sectionCaption(globals::tr("温度设置", "Temperature Settings"), this));
    _tempMax = limitField(layout, globals::tr("温度上限 (°C)", "Upper Limit (°C)"), QStringLiteral("tempMaxField"), tempMax, this);
    _tempMin = limitField(layout, globals::tr("温度下限 (°C)", "Lower Limit (°C)"), QStringLiteral("tempMinField"), tempMin, this);
    _tempSwitch = switchRow(layout, globals::tr("温度报警", "Temperature Alarm"), QStringLiteral("tempSwitch"), tempSwitch, this);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    theme::setRole(divider, "rule");
    layout->addWidget(divider);
    layout->addWidget(gatewaydialog::sectionCaption(globals::tr("湿度设置", "Humidity Settings"), this));
    _humiMax = limitField(layout, globals::tr("湿度上限 (%)", "Upper Limit (%)"), QStringLiteral("humiMaxField"), humiMax, this);
    _humiMin = limitField(layout, globals::tr("湿度下限 (%)", "Lower Limit (%)"), QStringLiteral("humiMinField"), humiMin, this);
    _humiSwitch = switchRow(layout, globals::tr("湿度报警", "Humidity Alarm"), QStringLiteral("humiSwitch"), humiSwitch, this);

    _cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr("取消", "Cancel"), this);
    _save = dialogkit::primaryButton(QStringLiteral("saveButton"), globals::tr("保存", "Save"), this);
    dialogkit::addButtonRow(layout, _cancel, _save);
    // Toggles go out at once, independent of Save or Cancel.
    connect(_tempSwitch, &QCheckBox::toggled, this, &TempHumiSettingsDialog::tempSwitchToggled);
    connect(_humiSwitch, &QCheckBox::toggled, this, &TempHumiSettingsDialog::humiSwitchToggled);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] {
        // The dialog is accepted before saveRequested goes out, so receivers run with it already
        // closed; by then the limit texts are already in the caller's strings.
        accept();
        emit saveRequested();
    });
}

RenameDeviceDialog::RenameDeviceDialog(const QString &name, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(this, QStringLiteral("renameDeviceDialog"),
                                                     globals::tr("修改设备名称", "Edit Device Name"), 380,
                                                     QMargins(20, 18, 20, 16), 10);
    _field = dialogkit::addField(layout, globals::tr("设备名称", "Device Name"), QStringLiteral("nameField"), QString(), this);
    _field->setText(name);
    // Names are capped at 128 characters; a longer initial name set above is cut to that length
    // too.
    _field->setMaxLength(128);
    _field->setFocus();
    auto *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr("取消", "Cancel"), this);
    _save = dialogkit::primaryButton(QStringLiteral("saveButton"), globals::tr("保存", "Save"), this);
    dialogkit::addButtonRow(layout, cancel, _save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] {
        // The text is copied before the signal, and the signal goes out before accept(), the
        // reverse of the limits dialog, so receivers run while this dialog is still open.
        const QString typed = _field->text();
        emit saveRequested(typed);
        accept();
    });
}

QuerySettingsDialog::QuerySettingsDialog(int pageSize, int totalPages, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(this, QStringLiteral("querySettingsDialog"),
                                                     globals::tr("查询配置", "Query Settings"), 360,
                                                     QMargins(20, 18, 20, 16), 10);
    // Neither field has a validator, so whatever was typed, empty or not a number, reaches
    // confirmed() as raw text.
    _pageSize = dialogkit::addField(layout, globals::tr("每页条数", "Page Size"), QStringLiteral("pageSizeField"),
                                        globals::tr("每页显示的记录数", "Records per page"), this);
    _pageSize->setText(QString::number(pageSize));
    _totalPages = dialogkit::addField(layout, globals::tr("总页数", "Total Pages"), QStringLiteral("totalPagesField"),
                                          globals::tr("查询的总页数", "Total number of pages"), this);
    _totalPages->setText(QString::number(totalPages));
    auto *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr("取消", "Cancel"), this);
    _confirm = dialogkit::primaryButton(QStringLiteral("confirmButton"), globals::tr("确认", "Confirm"), this);
    dialogkit::addButtonRow(layout, cancel, _confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // Both texts are read before accept() and emitted after it.
        const QString size = _pageSize->text();
        const QString pages = _totalPages->text();
        accept();
        emit confirmed(size, pages);
    });
}

DatePickerDialog::DatePickerDialog(const QDate &initial, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(this, QStringLiteral("datePickerDialog"),
                                                     globals::tr("选择日期", "Select date"), 380, QMargins(16, 14, 16, 14), 10);
    _calendar = new QCalendarWidget(this);
    // Dates outside 2000-01-01 to 2101-01-01 cannot be picked in the calendar.
    _calendar->setMinimumDate(QDate(2000, 1, 1));
    _calendar->setMaximumDate(QDate(2101, 1, 1));
    _calendar->setSelectedDate(initial);
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(_calendar);
    auto *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr("取消", "Cancel"), this);
    _ok = dialogkit::primaryButton(QStringLiteral("okButton"), globals::tr("确定", "OK"), this);
    dialogkit::addButtonRow(layout, cancel, _ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_ok, &QPushButton::clicked, this, [this] {
        const QDate date = _calendar->selectedDate();
        accept();
        emit picked(date);
    });
}

TimePickerDialog::TimePickerDialog(const QTime &initial, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(this, QStringLiteral("timePickerDialog"),
                                                     globals::tr("选择时间", "Select time"), 300, QMargins(20, 18, 20, 16), 10);
    // Seconds and milliseconds of the initial time are dropped, so the edit and the picked time
    // carry whole minutes, e.g. 09:41:37 becomes 09:41.
    _time = new QTimeEdit(QTime(initial.hour(), initial.minute()), this);
    _time->setDisplayFormat(QStringLiteral("HH:mm"));
    theme::setRole(_time, "bigField");
    layout->addWidget(_time);
    auto *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr("取消", "Cancel"), this);
    _ok = dialogkit::primaryButton(QStringLiteral("okButton"), globals::tr("确定", "OK"), this);
    dialogkit::addButtonRow(layout, cancel, _ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_ok, &QPushButton::clicked, this, [this] {
        // Read before accept(), emitted after, as in the date picker.
        const QTime time = _time->time();
        accept();
        emit picked(time);
    });
}

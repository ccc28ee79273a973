/*
 * Shows and edits the daily alarm-disable periods of one device. TimeRangeDialog owns a
 * TimeRangeController that holds the list and sends it to the host. The dialog redraws the whole
 * list whenever the controller reports changed, saved or sendFailed, and whenever the language
 * changes. Adding or editing opens a PeriodDialog whose OK only emits the period. onConfirmed
 * passes that period to the controller and closes the period dialog only when the change was sent
 * or the period no longer exists. While the controller is busy, the rows and the add button are
 * disabled.
 */
#include "dialogs/TimeRangeDialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "cards/CardWidgets.h"
#include "device/DeviceStore.h"
#include "dialogs/GatewayListWidgets.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"
#include "management/TimeRangeController.h"
#include "net/ApiService.h"
#include "widgets/NumberWheel.h"

namespace {

// This is the height limit in pixels for the period list; past it, the list scrolls instead of
// growing.
constexpr int kListMaxHeight = 220;

// A tap on a period row opens its edit dialog.
class RowTap : public QObject
{
public:
    // The callback is invoked with the filter's parent, the row frame, as its context.
    RowTap(std::function<void()> onTap, QObject *parent) : QObject(parent), _onTap(std::move(onTap)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a left-button release counts as a tap; returning true stops the release from
        // reaching the row.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Deferred: what it opens may rebuild the list and delete this row.
            QMetaObject::invokeMethod(parent(), _onTap, Qt::QueuedConnection);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _onTap;
};

// Hour and minute wheels side by side: "HH : mm".
QHBoxLayout *wheelPair(NumberWheel *hour, NumberWheel *minute, QWidget *parent)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(hour);
    row->addWidget(dialogkit::label(QStringLiteral(" : "), QStringLiteral("wheelColon"), parent));
    row->addWidget(minute);
    return row;
}

} // namespace

// ---------------------------------------------------------------------------

PeriodDialog::PeriodDialog(Mode mode, const TimeRange &initial, QWidget *parent)
    : QDialog(parent), _mode(mode), _startHour(new NumberWheel(0, 23, this)), _startMinute(new NumberWheel(0, 59, this)),
      _endHour(new NumberWheel(0, 23, this)), _endMinute(new NumberWheel(0, 59, this))
{
    // Add mode is wider and puts both wheel pairs on one line around "至". Edit mode is narrower
    // and gives start and end their own captioned rows.
    const bool adding = mode == Mode::Add;
    QVBoxLayout *layout = dialogkit::setUp(this, adding ? QStringLiteral("addPeriodDialog") : QStringLiteral("editPeriodDialog"),
                                             adding ? globals::tr("添加禁用时段", "Add Disabled Period") : globals::tr("修改时间段", "Edit Period"),
                                             adding ? 420 : 360);
    _startHour->setObjectName(QStringLiteral("startHourWheel"));
    _startMinute->setObjectName(QStringLiteral("startMinuteWheel"));
    _endHour->setObjectName(QStringLiteral("endHourWheel"));
    _endMinute->setObjectName(QStringLiteral("endMinuteWheel"));
    // The wheels start from the initial range. For an add, that range has the current minute as
    // both start and end, so at 14:05 all four wheels show 14 and 05.
    _startHour->setValue(initial.startHour());
    _startMinute->setValue(initial.startMinute());
    _endHour->setValue(initial.endHour());
    _endMinute->setValue(initial.endMinute());

    if (adding) {
        layout->addWidget(dialogkit::label(globals::tr("设置开始时间 ~ 结束时间", "Set Start Time ~ End Time"),
                                             QStringLiteral("fieldCaption"), this));
        auto *wheels = new QHBoxLayout();
        wheels->addStretch(1);
        wheels->addLayout(wheelPair(_startHour, _startMinute, this));
        QLabel *to = dialogkit::label(globals::tr("至", "to"), QStringLiteral("toLabel"), this);
        to->setContentsMargins(14, 0, 14, 0);
        wheels->addWidget(to);
        wheels->addLayout(wheelPair(_endHour, _endMinute, this));
        wheels->addStretch(1);
        layout->addLayout(wheels);
    } else {
        const auto addRow = [&](const QString &caption, NumberWheel *hour, NumberWheel *minute) {
            layout->addWidget(dialogkit::label(caption, QStringLiteral("fieldCaption"), this));
            auto *row = new QHBoxLayout();
            row->addStretch(1);
            row->addLayout(wheelPair(hour, minute, this));
            row->addStretch(1);
            layout->addLayout(row);
        };
        addRow(globals::tr("开始时间", "Start Time"), _startHour, _startMinute);
        addRow(globals::tr("结束时间", "End Time"), _endHour, _endMinute);
    }

    QPushButton *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr("取消", "Cancel"), this);
    QPushButton *ok = dialogkit::primaryButton(QStringLiteral("okButton"), globals::tr("确定", "OK"), this);
    dialogkit::addButtonRow(layout, cancel, ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK only emits; the dialog stays open until its caller closes it. Since primaryButton makes
    // OK the default button, Enter emits too.
    connect(ok, &QPushButton::clicked, this, [this] { emit confirmed(period()); });
}

TimeRange PeriodDialog::period() const
{
    // The period is read from the wheels at each call, so it reflects whatever the user has
    // scrolled to.
    return TimeRange::fromHoursMinutes(_startHour->value(), _startMinute->value(), _endHour->value(), _endMinute->value());
}

// ---------------------------------------------------------------------------

TimeRangeDialog::TimeRangeDialog(AppContext context, const DeviceDetail &device, QWidget *parent)
    : QDialog(parent),
      _controller(new TimeRangeController(*context.api, *context.devices, *context.session, device.id, device.description.value_or(QString()), this)),
      _now([] { return QTime::currentTime(); })
{
    // An empty title is passed here; the title label is looked up by object name so retranslate
    // can fill in its text.
    QVBoxLayout *layout = dialogkit::setUp(this, QStringLiteral("timeRangeDialog"), QString(), 440);
    _title = findChild<QLabel *>(QStringLiteral("dialogTitle"));
    _deviceName = dialogkit::label(device.name, QStringLiteral("deviceName"), this);
    theme::setRole(_deviceName, "muted");
    layout->addWidget(_deviceName);

    _add = dialogkit::primaryButton(QStringLiteral("addRangeButton"), QString(), this);
    // This undoes the default that primaryButton sets, so Enter in this dialog does not open the
    // add dialog.
    _add->setDefault(false);
    _add->setAutoDefault(false);
    _add->setMinimumHeight(38);
    layout->addWidget(_add);

    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("rangeList"));
    // A resizable widget lets the row body take the full width; with the horizontal bar off, long
    // rows never scroll sideways.
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setMaximumHeight(kListMaxHeight);
    theme::setRole(_list, "listBox");
    layout->addWidget(_list);

    _status = dialogkit::label(QString(), QStringLiteral("statusText"), this);
    _status->setWordWrap(true);
    _status->hide();
    layout->addWidget(_status);

    _close = dialogkit::button(QStringLiteral("closeButton"), QString(), this);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(_close);
    layout->addLayout(row);

    connect(_add, &QPushButton::clicked, this, &TimeRangeDialog::_selectTimeRange);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    // A plain change only redraws the list. saved clears the last refusal, and sendFailed keeps
    // its message as the status until the next change clears it.
    connect(_controller, &TimeRangeController::changed, this, &TimeRangeDialog::rebuildList);
    connect(_controller, &TimeRangeController::saved, this, [this] {
        _failure.clear();
        rebuildList();
    });
    connect(_controller, &TimeRangeController::sendFailed, this, [this](const QString &message) {
        _failure = message;
        rebuildList();
        globals::showSnackBar(SnackBarRequest{message, 0, SnackTone::Red}, this);
    });
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // retranslate ends by calling rebuildList, so this call also draws the first list.
    retranslate();
}

TimeRangeDialog::~TimeRangeDialog() = default;

void TimeRangeDialog::retranslate()
{
    const QString title = globals::tr("⏰ 报警禁用时段设置", "⏰ Alarm Disable Period");
    setWindowTitle(title);
    _title->setText(title);
    _add->setText(globals::tr("+ 添加时间段", "+ Add Range"));
    _close->setText(globals::tr("关闭", "Close"));
    rebuildList();
}

QStringList TimeRangeDialog::rowTexts() const
{
    QStringList texts;
    // findChildren searches the whole body. When there are no range rows, the empty-state text is
    // returned; before any body exists, the list is empty.
    const auto labels = _list->widget() ? _list->widget()->findChildren<QLabel *>(QStringLiteral("rangeText")) : QList<QLabel *>();
    for (QLabel *label : labels)
        texts.append(label->text());
    if (texts.isEmpty()) {
        if (auto *empty = _list->widget() ? _list->widget()->findChild<QLabel *>(QStringLiteral("emptyText")) : nullptr)
            texts.append(empty->text());
    }
    return texts;
}

void TimeRangeDialog::rebuildList()
{
    // busy is read once, so the rows, the add button and the status all agree for this redraw.
    const bool busy = _controller->busy();
    // A fresh body is built on every call, and the old one is deleted when it is swapped out
    // below.
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("rangeListBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    const QList<TimeRange> &ranges = _controller->ranges();
    if (ranges.isEmpty()) {
        QLabel *empty = dialogkit::label(globals::tr("暂无禁用时段", "No disabled period"), QStringLiteral("emptyText"), body);
        empty->setAlignment(Qt::AlignCenter);

        column->addWidget(empty);
    }
    // Each row captures its index i. This stays correct because every controller change rebuilds
    // all rows.
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        auto *rowFrame = new QFrame(body);
        rowFrame->setObjectName(QStringLiteral("rangeRow"));
        theme::setRole(rowFrame, "listRow");
        rowFrame->setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        rowFrame->setEnabled(!busy);
        auto *row = new QHBoxLayout(rowFrame);
        row->setContentsMargins(10, 6, 4, 6);
        auto *clock = new QLabel(rowFrame);
        clock->setPixmap(cardicons::pixmap(cardicons::Icon::Schedule, 18, theme::color(theme::Role::AccentHover)));
        row->addWidget(clock);
        QLabel *text = dialogkit::label(ranges.at(i).displayText(), QStringLiteral("rangeText"), rowFrame);
        theme::setRole(text, "listRowText");
        row->addWidget(text, 1);
        auto *remove = new QToolButton(rowFrame);
        remove->setObjectName(QStringLiteral("deleteRangeButton"));
        remove->setIcon(gatewaydialog::icon(gatewaydialog::Glyph::Delete, theme::color(theme::Role::Alarm), 18));
        remove->setIconSize(QSize(18, 18));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(globals::tr("删除", "Delete"));
        row->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, i] { removeTimes(i); });
        // The filter is parented to the row frame, so it is destroyed along with that row.
        rowFrame->installEventFilter(new RowTap([this, i] { _editTimeRange(i); }, rowFrame));
        column->addWidget(rowFrame);
    }
    column->addStretch(1);
    // takeWidget hands back the previous body, or null on the first call, and it is deleted here
    // together with its rows and filters.
    delete _list->takeWidget();
    _list->setWidget(body);
    // The box grows with its rows up to its limit, then scrolls.
    _list->setFixedHeight(qMin(kListMaxHeight, body->sizeHint().height() + 4));

    _add->setEnabled(!busy);
    QString status;
    const char *tone = "muted";
    // Saving has priority over the last failure, which has priority over unreadable stored text;
    // with none of these, the status line is hidden.
    if (busy) {
        status = globals::tr("正在保存到主机…", "Saving to the host…");
    } else if (!_failure.isEmpty()) {
        status = _failure + globals::tr("。列表为主机当前保存的时段。", ". The list shows what the host holds.");
        tone = "alarmText";
    } else if (_controller->storedTextDamaged()) {
        status = globals::tr("主机保存的时段无法完整读取，仅显示可读取的部分。",
                     "The host's stored periods could not be read in full; only the readable ones are shown.");
        tone = "warningText";
    }
    _status->setText(status);
    theme::setRole(_status, tone);
    _status->setVisible(!status.isEmpty());
    // adjustSize resizes the dialog to fit the new list height and the status line.
    adjustSize();
}

void TimeRangeDialog::_selectTimeRange()
{
    // A full list is refused before any dialog opens. The controller can still answer Full when
    // the period is confirmed.
    if (_controller->isFull()) {
        globals::showSnackBar(SnackBarRequest{globals::tr("最多只能设置 5 个时间段", "Up to 5 time ranges allowed")}, this);
        return;
    }
    const QTime now = _now();
    // The current minute of the day is used, for example 09:30 gives 570; it becomes both ends of
    // the suggested range.
    const int minutes = now.hour() * 60 + now.minute();
    openPeriodDialog(PeriodDialog::Mode::Add, TimeRange{minutes, minutes}, -1);
}

void TimeRangeDialog::_editTimeRange(qsizetype index)
{
    // Taps with a stale index or during a save are ignored.
    if (index < 0 || index >= _controller->ranges().size() || _controller->busy())
        return;
    openPeriodDialog(PeriodDialog::Mode::Edit, _controller->ranges().at(index), index);
}

void TimeRangeDialog::removeTimes(qsizetype index)
{
    // The old refusal is cleared so that the status reflects this delete.
    _failure.clear();
    _controller->remove(index);
}

void TimeRangeDialog::openPeriodDialog(PeriodDialog::Mode mode, const TimeRange &initial, qsizetype index)
{
    // Only one period dialog is open at a time. _periodDialog is a QPointer, so it becomes null
    // once a closed dialog is deleted.
    if (_periodDialog)
        _periodDialog->close();
    auto *dialog = new PeriodDialog(mode, initial, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &PeriodDialog::confirmed, this,
            [this, dialog, index](const TimeRange &period) { onConfirmed(dialog, period, index); });
    _periodDialog = dialog;
    // open() shows the dialog window-modally and returns at once; the result arrives through
    // confirmed.
    dialog->open();
}

void TimeRangeDialog::onConfirmed(PeriodDialog *dialog, const TimeRange &period, qsizetype index)
{
    // The mode is taken from the dialog itself; index matters only for an edit.
    const bool adding = dialog->mode() == PeriodDialog::Mode::Add;
    _failure.clear();
    const TimeRangeController::Change change = adding ? _controller->add(period) : _controller->edit(index, period);
    switch (change) {
    case TimeRangeController::Change::Sent:
    case TimeRangeController::Change::NoSuchPeriod:
        // Because of WA_DeleteOnClose, closing here also deletes the period dialog.
        dialog->close();
        return;
    case TimeRangeController::Change::Overlap:
        // The snack bar is shown over the period dialog, which stays open so the user can change
        // the times.
        globals::showSnackBar(SnackBarRequest{globals::tr("时间段不可重叠", "Time ranges cannot overlap"), adding ? 1000 : 0,
                                              SnackTone::Orange},
                              dialog);
        return;
    case TimeRangeController::Change::Full:
        globals::showSnackBar(SnackBarRequest{globals::tr("最多只能设置 5 个时间段", "Up to 5 time ranges allowed")}, dialog);
        return;
    case TimeRangeController::Change::Busy:
        globals::showSnackBar(SnackBarRequest{globals::tr("正在保存，请稍候", "Saving, please wait")}, dialog);
        return;
    }
}

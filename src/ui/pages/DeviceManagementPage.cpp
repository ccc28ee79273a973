/*
 * Builds the device management page from three cards. The first mirrors DefenseController and
 * drives disarm and restore. The second sends temperature and humidity limits, and optionally
 * alarm switches, to every sensor at once. The third is a grid of tiles, one per DeviceStore
 * entry, each with a dialog for name and organization. Store signals keep the page current: a
 * replaced list rebuilds the tiles and recounts switches, while a changed entry redraws one tile
 * and recounts only when that entry's switch bits moved. Each dialog kind has its own pointer, so
 * opening one closes the previous one of that kind. Host writes are coroutines that copy the api
 * and check a QPointer after awaiting.
 */
#include "pages/DeviceManagementPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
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
#include "management/DefenseController.h"
#include "widgets/PlainText.h"

namespace {

// Six equal columns, 110-pixel tiles and a 500-pixel list. The list scrolls instead of growing the
// page. kNoticeMs is the snack bar duration _showSnackBar uses.
constexpr int kTilesPerRow = 6;
constexpr int kTileSpacing = 8;
constexpr int kTileHeight = 110;
constexpr int kDeviceGridHeight = 500;
constexpr int kNoticeMs = 2000;

QFrame *card(const QString &objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    theme::setRole(frame, "card");
    return frame;
}

QLabel *plainLabel(const QString &text, const QString &objectName, QWidget *parent)
{
    return dialogkit::label(text, objectName, parent);
}

// The input hint only steers on-screen keyboards and no validator is set. The text reaches
// batchlimits::validate as typed, at most 32 characters.
QLineEdit *limitField(const QString &objectName, const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setFixedWidth(130);
    field->setMaxLength(32);
    return field;
}

QPushButton *actionButton(const QString &text, const QString &objectName, const char *role, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    theme::setRole(button, role);
    return button;
}

// ElidedLabel shortens text to the width it gets. Together with the tile's Ignored size policy,
// this keeps long names from widening a column.
ElidedLabel *tileLine(QWidget *parent, const QString &objectName, const QColor &color, int pixelSize, bool bold)
{
    auto *label = new ElidedLabel(QString(), parent);
    label->setObjectName(objectName);
    label->setColor(color);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

// _selectedDuration starts at the first duration option, so durationOptions() must not be empty.
DeviceManagementPage::DeviceManagementPage(AppContext &context, QWidget *parent)
    : QWidget(parent), _context(context), _api(*context.api), _defense(new DefenseController(*context.api, this)),
      _selectedDuration(defense::durationOptions().first())
{
    setObjectName(QStringLiteral("DeviceManagementPage"));
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QLabel *title = plainLabel(QStringLiteral("设备管理"), QStringLiteral("pageTitle"), this);
    title->setFixedHeight(56);
    title->setContentsMargins(20, 0, 20, 0);
    theme::setRole(title, "headerTitle");
    layout->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pageBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("pageBodyContent"));
    theme::setRole(body, "page");
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildDefenseCard());
    column->addWidget(buildBatchCard());
    column->addWidget(buildDeviceCard());
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    connect(_defense, &DefenseController::changed, this, &DeviceManagementPage::updateDefense);
    connect(_defense, &DefenseController::disarmConfirmed, this, &DeviceManagementPage::showSuccessDialog);
    connect(_defense, &DefenseController::restored, this, [this] { _showSnackBar(QStringLiteral("✅ 已恢复布防")); });
    connect(_defense, &DefenseController::commandFailed, this, [this](const QString &message) {
        globals::showSnackBar(SnackBarRequest{message, 0, SnackTone::Red}, this);
    });

    // The store is dereferenced with no check, so this page needs _context.devices to be set.
    DeviceStore &store = *_context.devices;
    // Qt calls slots in connection order. On a replaced list the tiles are rebuilt first, then the
    // switches are recounted.
    connect(&store, &DeviceStore::listReplaced, this, &DeviceManagementPage::rebuildTiles);
    connect(&store, &DeviceStore::entryChanged, this, &DeviceManagementPage::updateTile);
    // A card's switch or a list read again changes what the sensors hold.
    connect(&store, &DeviceStore::listReplaced, this, [this] { readSiteSwitches(); });
    connect(&store, &DeviceStore::entryChanged, this, &DeviceManagementPage::switchesMayHaveChanged);
    // At construction the switches are read with force, because there is no operator choice yet to
    // keep. updateDefense draws the controller's current state before load() starts the first
    // read.
    rebuildTiles();
    readSiteSwitches(true);
    updateDefense();

    _defense->load();
}

DeviceManagementPage::~DeviceManagementPage() = default;

// A caption between two rules that each stretch by 1, so the caption sits centred on the card's
// width.
QWidget *DeviceManagementPage::getLineView(const QString &caption, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("lineView"));
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    const auto line = [view] {
        auto *rule = new QFrame(view);
        rule->setFixedHeight(1);
        theme::setRole(rule, "rule");
        return rule;
    };
    row->addWidget(line(), 1);
    QLabel *text = plainLabel(caption, QStringLiteral("lineCaption"), view);
    theme::setRole(text, "caption");
    row->addWidget(text);
    row->addWidget(line(), 1);
    return view;
}

// --- defense --------------------------------------------------------------------

QWidget *DeviceManagementPage::buildDefenseCard()
{
    QFrame *frame = card(QStringLiteral("defenseCard"), this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(6);
    auto *row = new QHBoxLayout();
    row->setSpacing(12);
    QLabel *caption = plainLabel(QStringLiteral("报警撤布防："), QStringLiteral("defenseCaption"), frame);
    theme::setRole(caption, "cardTitle");
    row->addWidget(caption);
    _badge = plainLabel(QString(), QStringLiteral("defenseBadge"), frame);
    row->addWidget(_badge);
    _remaining = plainLabel(QString(), QStringLiteral("remainingText"), frame);
    theme::setRole(_remaining, "alarmEmphasis");
    row->addWidget(_remaining);
    row->addStretch(1);

    _retry = actionButton(QStringLiteral("重试"), QStringLiteral("retryButton"),
                          "outlineButton",
                          frame);
    row->addWidget(_retry);

    _disarm = actionButton(QStringLiteral("一键撤防"), QStringLiteral("disarmButton"),
                           "warningButton",
                           frame);
    row->addWidget(_disarm);

    _restore = actionButton(QStringLiteral("立即恢复"), QStringLiteral("restoreButton"),
                            "textButton",
                            frame);
    row->addWidget(_restore);
    column->addLayout(row);

    _defenseNote = plainLabel(QString(), QStringLiteral("defenseNote"), frame);
    _defenseNote->setWordWrap(true);
    column->addWidget(_defenseNote);

    connect(_disarm, &QPushButton::clicked, this, &DeviceManagementPage::_showDefenseDialog);
    connect(_restore, &QPushButton::clicked, this, &DeviceManagementPage::_restoreDefense);
    // Retry calls the controller's load directly. updateDefense shows the button only in the
    // Unknown state and disables it while busy.
    connect(_retry, &QPushButton::clicked, _defense, &DefenseController::load);
    return frame;
}

void DeviceManagementPage::updateDefense()
{
    // The badge text and its theme role follow the state. Loading and Unknown keep the plain
    // "badge" role.
    const DefenseController::State state = _defense->state();
    QString badge;
    const char *tone = "badge";
    switch (state) {
    case DefenseController::State::Loading:
        badge = QStringLiteral("⏳ 正在读取");
        break;
    case DefenseController::State::Unknown:
        badge = QStringLiteral("❔ 状态未知");
        break;
    case DefenseController::State::Armed:
        badge = QStringLiteral("✅ 已布防");
        tone = "okBadge";
        break;
    case DefenseController::State::Disarmed:
        badge = QStringLiteral("⏸ 撤防中");
        tone = "warningBadge";
        break;
    }
    _badge->setText(badge);
    theme::setRole(_badge, tone);

    // The countdown shows only while disarmed with at least one second left; 0 seconds hides it.
    const bool counting = state == DefenseController::State::Disarmed && _defense->remainingSeconds() >= 1;
    _remaining->setText(counting ? QStringLiteral("剩余：") + defense::formatCountDown(_defense->remainingSeconds()) : QString());
    _remaining->setVisible(counting);

    QString note;
    const char *noteTone = "note";
    // While the controller waits on the host, a note says so, except in Loading, where the badge
    // already says it is reading. In Unknown, the note gives the controller's reason in the alarm
    // tone.
    if (_defense->busy() && state != DefenseController::State::Loading) {
        note = QStringLiteral("正在等待主机确认…");
    } else if (state == DefenseController::State::Unknown) {
        note = QStringLiteral("无法读取主机的撤布防状态（") + _defense->unknownReason()
               + QStringLiteral("），将自动重试。");
        noteTone = "alarmNote";
    }
    _defenseNote->setText(note);
    theme::setRole(_defenseNote, noteTone);
    _defenseNote->setVisible(!note.isEmpty());

    _retry->setVisible(state == DefenseController::State::Unknown);
    _retry->setEnabled(!_defense->busy());
    _disarm->setEnabled(_defense->canDisarm());
    _restore->setEnabled(_defense->canRestore());
}

void DeviceManagementPage::_showDefenseDialog()
{
    // Any state but Armed, Loading and Unknown included, gets the same "already disarmed" notice
    // and no dialog.
    if (_defense->state() != DefenseController::State::Armed) {
        _showSnackBar(QStringLiteral("当前已撤防"));
        return;
    }
    if (_defenseDialog)
        _defenseDialog->close();
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = dialogkit::setUp(dialog, QStringLiteral("defenseDialog"), QStringLiteral("一键撤防"), 400);

    QLabel *info = plainLabel(QStringLiteral("💡 撤防期间仅禁用声光报警器，报警业务正常运行"), QStringLiteral("defenseInfo"), dialog);
    info->setWordWrap(true);
    theme::setRole(info, "warningNotice");
    layout->addWidget(info);

    layout->addWidget(plainLabel(QStringLiteral("撤防时长"), QStringLiteral("fieldCaption"), dialog));
    auto *combo = new QComboBox(dialog);
    combo->setObjectName(QStringLiteral("durationCombo"));
    combo->addItems(defense::durationOptions());
    // _selectedDuration and _customMinutes are page members, so the dialog reopens with the
    // operator's last choice and minutes.
    combo->setCurrentText(_selectedDuration);
    layout->addWidget(combo);

    QLabel *customCaption = plainLabel(QStringLiteral("请输入分钟数"), QStringLiteral("fieldCaption"), dialog);
    layout->addWidget(customCaption);
    auto *custom = new QLineEdit(dialog);
    custom->setObjectName(QStringLiteral("customMinutesField"));
    custom->setPlaceholderText(QStringLiteral("例如：20"));
    custom->setInputMethodHints(Qt::ImhDigitsOnly);
    // Nine digits stay below int's maximum of 2147483647.
    custom->setMaxLength(9);
    custom->setText(_customMinutes);
    layout->addWidget(custom);

    const auto showCustom = [customCaption, custom](bool shown) {
        customCaption->setVisible(shown);
        custom->setVisible(shown);
    };
    showCustom(_selectedDuration == defense::customOption());
    // The connection's context is the dialog, so it ends when the dialog is deleted. adjustSize
    // lets the dialog shrink or grow as the custom field hides or shows.
    connect(combo, &QComboBox::currentTextChanged, dialog, [this, dialog, showCustom](const QString &option) {
        _selectedDuration = option;
        showCustom(option == defense::customOption());
        dialog->adjustSize();
    });
    connect(custom, &QLineEdit::textChanged, this, [this](const QString &text) { _customMinutes = text; });

    QPushButton *cancel = dialogkit::button(QStringLiteral("cancelButton"), QStringLiteral("取消"), dialog);
    QPushButton *confirm = dialogkit::primaryButton(QStringLiteral("confirmButton"), QStringLiteral("确认撤防"), dialog);
    theme::setRole(confirm, "warningButton");
    dialogkit::addButtonRow(layout, cancel, confirm);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // _startDefense reads only the page members filled while the dialog was open. Closing the
    // dialog first leaves nothing that depends on its widgets.
    connect(confirm, &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        _startDefense();
    });
    _defenseDialog = dialog;
    dialog->open();
}

void DeviceManagementPage::_startDefense()
{
    // minutesFor turns the chosen option, or the typed minutes for the custom option, into a
    // number. nullopt means the input is not usable and nothing is sent.
    const std::optional<int> minutes = defense::minutesFor(_selectedDuration, _customMinutes);
    if (!minutes) {
        _showSnackBar(QStringLiteral("请输入有效分钟数"));
        return;
    }
    _defense->disarm(*minutes);
}

void DeviceManagementPage::_restoreDefense()
{
    _defense->restore();
}

// Shown on the controller's disarmConfirmed with the minutes the host confirmed; a second
// confirmation replaces the open dialog.
void DeviceManagementPage::showSuccessDialog(int minutes)
{
    if (_successDialog)
        _successDialog->close();
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = dialogkit::setUp(dialog, QStringLiteral("successDialog"), QStringLiteral("✅ 撤防成功"), 380);
    // This restyles the label named dialogTitle that dialogkit::setUp put under the dialog.
    theme::setRole(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle")), "warningTitle");
    QLabel *text = plainLabel(QStringLiteral("已撤防 ") + QString::number(minutes)
                                  + QStringLiteral(" 分钟\n\n撤防期间声光报警器禁用，设备报警与推送正常运行。"),
                              QStringLiteral("successText"), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    QPushButton *ok = dialogkit::primaryButton(QStringLiteral("okButton"), QStringLiteral("确定"), dialog);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    _successDialog = dialog;
    dialog->open();
}

// --- batch limits ----------------------------------------------------------------

namespace {

// What a switch will do, beside it: the operator sees the sensors' state
// and whether pressing the button changes it.
QString switchStateText(const AlarmSwitchCount &count, Qt::CheckState shown, Qt::CheckState state)
{
    // A box the operator moved away from the shown state says what pressing the button will do.
    // Otherwise it describes the sensors: none counted, all on, all off, or mixed. A mixed result
    // reads, for example, "3 of 5 on; unchanged".
    if (state != shown) {
        return state == Qt::Checked ? globals::tr(QStringLiteral("将全部开启"), QStringLiteral("will switch on"))
                                    : globals::tr(QStringLiteral("将全部关闭"), QStringLiteral("will switch off"));
    }
    if (count.sensors == 0)
        return globals::tr(QStringLiteral("设备列表未读取，保持不变"), QStringLiteral("device list not read; unchanged"));
    if (count.allOn())
        return globals::tr(QStringLiteral("%1 个传感器均已开启"), QStringLiteral("on for all %1 sensors")).arg(count.sensors);
    if (count.allOff())
        return globals::tr(QStringLiteral("%1 个传感器均已关闭"), QStringLiteral("off for all %1 sensors")).arg(count.sensors);
    return globals::tr(QStringLiteral("%1/%2 个开启，保持不变"), QStringLiteral("%1 of %2 on; unchanged"))
        .arg(count.on)
        .arg(count.sensors);
}

// Checks allOn before allOff, and anything else is partial. A partial state becomes a tristate box
// in readSiteSwitches.
Qt::CheckState stateOf(const AlarmSwitchCount &count)
{
    if (count.allOn())
        return Qt::Checked;
    if (count.allOff())
        return Qt::Unchecked;
    return Qt::PartiallyChecked;
}

// Only a move from the shown state to a definite state is sent. Example: shown partial, box now
// Checked, gives true. Box equal to shown, or returned to partial, gives nullopt, and the host's
// switch is left alone.
std::optional<bool> changedTo(const QCheckBox *box, Qt::CheckState shown)
{
    const Qt::CheckState state = box->checkState();
    if (state == shown || state == Qt::PartiallyChecked)
        return std::nullopt;
    return state == Qt::Checked;
}

// "将关闭 12 个传感器的温度报警和 3 个传感器的湿度报警。"
QString switchOffText(const AlarmSwitchOffs &offs)
{
    // Each alarm is named only when it is being switched off. Without a known site the wording
    // says every sensor and gives no count; the English text is singular for exactly one sensor.
    QStringList cn, en;
    const auto add = [&](bool off, int count, const char *cnAlarm, const char *enAlarm) {
        if (!off)
            return;
        if (offs.unknownSite) {
            cn << QStringLiteral("所有温湿度传感器的") + QString::fromUtf8(cnAlarm);
            en << QStringLiteral("the ") + QLatin1String(enAlarm) + QStringLiteral(" on every sensor of the host");
            return;
        }
        cn << QStringLiteral(" %1 个传感器的").arg(count) + QString::fromUtf8(cnAlarm);
        en << QStringLiteral("the ") + QLatin1String(enAlarm) + (count == 1 ? QStringLiteral(" on 1 sensor") : QStringLiteral(" on %1 sensors").arg(count));
    };
    add(offs.temperatureOff, offs.temperature, "温度报警", "temperature alarm");
    add(offs.humidityOff, offs.humidity, "湿度报警", "humidity alarm");
    QString text = globals::tr(QStringLiteral("将关闭") + cn.join(QStringLiteral("和")) + QStringLiteral("。"),
                               QStringLiteral("This switches off ") + en.join(QStringLiteral(" and ")) + QStringLiteral("."));
    if (offs.unknownSite)
        text += globals::tr(QStringLiteral("设备列表尚未读取，无法得知受影响的数量。"),
                            QStringLiteral(" The device list has not been read, so how many is not known."));
    text += globals::tr(QStringLiteral("\n\n关闭后，这些传感器超出上下限时不再报警，直到重新开启。"),
                        QStringLiteral("\n\nThose sensors will raise no alarm outside their limits until the alarm is switched on again."));
    return text;
}

} // namespace

QWidget *DeviceManagementPage::buildBatchCard()
{
    QFrame *frame = card(QStringLiteral("batchCard"), this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 12, 20, 16);
    column->setSpacing(12);
    column->addWidget(getLineView(QStringLiteral("温湿度上下限批量设置"), frame));
    // The section writes every sensor at once; say so before the operator
    // presses the button, not after.
    QLabel *scope = plainLabel(QStringLiteral("上下限将应用到所有温湿度传感器，四个上下限都需填写；报警开关显示传感器当前的状态，未改动的开关不会发送。"),
                               QStringLiteral("batchScope"), frame);
    scope->setWordWrap(true);
    theme::setRole(scope, "muted");
    column->addWidget(scope);

    // The lambda binds the member pointers by reference, so each call fills the page's fields.
    // Object names come from the key, e.g. "tempSwitch", "tempSwitchState", "tempMinField" and
    // "humidityMaxField".
    const auto addRow = [&](const QString &caption, QCheckBox *&toggle, QLabel *&stateText, QLineEdit *&low,
                            QLineEdit *&high, const QString &lowCaption, const QString &highCaption, const QString &key) {
        auto *row = new QHBoxLayout();
        row->setSpacing(12);
        toggle = new QCheckBox(caption, frame);
        toggle->setObjectName(key + QStringLiteral("Switch"));
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setFixedWidth(96);
        row->addWidget(toggle);
        stateText = plainLabel(QString(), key + QStringLiteral("SwitchState"), frame);
        theme::setRole(stateText, "muted");
        stateText->setMinimumWidth(170);
        row->addWidget(stateText);
        row->addWidget(plainLabel(lowCaption, QStringLiteral("fieldCaption"), frame));
        low = limitField(key + QStringLiteral("MinField"), lowCaption, frame);
        row->addWidget(low);
        row->addSpacing(12);
        row->addWidget(plainLabel(highCaption, QStringLiteral("fieldCaption"), frame));
        high = limitField(key + QStringLiteral("MaxField"), highCaption, frame);
        row->addWidget(high);
        row->addStretch(1);
        column->addLayout(row);
        // Each click on a switch redraws both state texts, so the "will switch on/off" wording
        // follows the box at once.
        connect(toggle, &QCheckBox::stateChanged, this, &DeviceManagementPage::updateBatchFields);
    };
    addRow(QStringLiteral("温度报警"), _tempSwitch, _tempSwitchState, _tempMin, _tempMax, QStringLiteral("最低温度"),
           QStringLiteral("最高温度"), QStringLiteral("temp"));
    addRow(QStringLiteral("湿度报警"), _humiditySwitch, _humiditySwitchState, _humidityMin, _humidityMax,
           QStringLiteral("最低湿度"), QStringLiteral("最高湿度"), QStringLiteral("humidity"));

    _batchButton = actionButton(QStringLiteral("批量修改"), QStringLiteral("batchButton"),
                                "primaryButton",
                                frame);
    auto *buttonRow = new QHBoxLayout();
    buttonRow->addStretch(1);
    buttonRow->addWidget(_batchButton);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    connect(_batchButton, &QPushButton::clicked, this, &DeviceManagementPage::validateInput);
    return frame;
}

// Pushed samples change entries many times a second; only a changed
// switch is worth counting the whole list again.
void DeviceManagementPage::switchesMayHaveChanged(qsizetype index)
{
    // The recount is skipped only when the index is in both the store and the cache and the bits
    // are unchanged. An index of -1, or one past the cache because the list grew, always recounts.
    const DeviceStore &store = *_context.devices;
    if (index >= 0 && index < store.size() && index < _switchBits.size() && _switchBits.at(index) == switchBits(store.at(index)))
        return;
    readSiteSwitches();
}

quint8 DeviceManagementPage::switchBits(const DeviceDetailCustom &entry)
{
    // The temperature switch is bit 1 and the humidity switch is bit 2. For example, temperature
    // on and humidity off gives 1, and both on gives 3.
    return quint8((entry.isAlarmTempSwitch ? 1 : 0) | (entry.isAlarmHumiSwitch ? 2 : 0));
}

void DeviceManagementPage::readSiteSwitches(bool force)
{
    const DeviceStore &store = *_context.devices;
    // The cache is refilled before counting, so later entryChanged comparisons in
    // switchesMayHaveChanged use the current list.
    _switchBits.resize(store.size());
    for (qsizetype i = 0; i < store.size(); ++i)
        _switchBits[i] = switchBits(store.at(i));
    _site = batchlimits::siteSwitches(store);
    const SiteAlarmSwitches &site = _site;
    const auto read = [force](QCheckBox *box, Qt::CheckState &shown, const AlarmSwitchCount &count) {
        // A switch the operator moved keeps the operator's choice.
        if (!force && box->checkState() != shown)
            return;
        shown = stateOf(count);
        // Blocking signals keeps stateChanged from running updateBatchFields while the box is set
        // up; the call at the end redraws once.
        QSignalBlocker quiet(box);
        // Tristate is on only while the sensors are mixed, so the operator can click back to
        // partial. changedTo treats partial as "send nothing".
        box->setTristate(shown == Qt::PartiallyChecked);
        box->setCheckState(shown);
    };
    read(_tempSwitch, _tempShown, site.temperature);
    read(_humiditySwitch, _humidityShown, site.humidity);
    updateBatchFields();
}

// The limits are sent whatever the switches say, so they stay editable.
void DeviceManagementPage::updateBatchFields()
{
    for (QLineEdit *field : {_tempMin, _tempMax, _humidityMin, _humidityMax}) {
        field->setReadOnly(false);
    }
    _tempSwitchState->setText(switchStateText(_site.temperature, _tempShown, _tempSwitch->checkState()));
    _humiditySwitchState->setText(switchStateText(_site.humidity, _humidityShown, _humiditySwitch->checkState()));
}

void DeviceManagementPage::validateInput()
{
    // Clicks while a batch is being sent are ignored; the button is also disabled then.
    if (_batchSending)
        return;
    BatchLimits limits;
    limits.tempMin = _tempMin->text();
    limits.tempMax = _tempMax->text();
    limits.humidityMin = _humidityMin->text();
    limits.humidityMax = _humidityMax->text();
    limits.tempAlarmEnabled = changedTo(_tempSwitch, _tempShown);
    limits.humidityAlarmEnabled = changedTo(_humiditySwitch, _humidityShown);
    // validate returns the message to show when the limits are not usable. Nothing is sent in that
    // case.
    if (const std::optional<QString> error = batchlimits::validate(limits)) {
        _showSnackBar(*error);
        return;
    }
    // When any alarm would be switched off, the operator is asked first. Otherwise the batch goes
    // out at once.
    const AlarmSwitchOffs offs = batchlimits::switchOffs(limits, _site);
    if (offs.any()) {
        confirmBatch(limits, offs);
        return;
    }
    sendBatch(limits);
}

// Switching an alarm off on many sensors at once is asked first, naming
// how many lose which alarm: nothing is sent unless the operator agrees.
void DeviceManagementPage::confirmBatch(const BatchLimits &limits, const AlarmSwitchOffs &offs)
{
    // Any earlier confirmation still open is closed, so only the latest limits can be confirmed.
    if (_batchConfirm)
        _batchConfirm->close();
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = dialogkit::setUp(dialog, QStringLiteral("batchConfirmDialog"),
                                           globals::tr(QStringLiteral("关闭报警？"), QStringLiteral("Switch alarms off?")), 440);
    theme::setRole(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle")), "warningTitle");
    QLabel *text = plainLabel(switchOffText(offs), QStringLiteral("batchConfirmText"), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    // Cancel carries the primary style and the switch-off action the danger style.
    QPushButton *cancel = dialogkit::primaryButton(QStringLiteral("cancelButton"), globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), dialog);
    QPushButton *confirm = dialogkit::dangerButton(QStringLiteral("confirmButton"),
                                                   globals::tr(QStringLiteral("关闭报警并保存"), QStringLiteral("Switch off and save")), dialog);
    dialogkit::addButtonRow(layout, cancel, confirm);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The lambda captures the limits by value, so the dialog sends what was validated even if the
    // fields change meanwhile.
    connect(confirm, &QPushButton::clicked, this, [this, dialog, limits] {
        dialog->accept();
        sendBatch(limits);
    });
    _batchConfirm = dialog;
    dialog->open();
}

QCoro::Task<void> DeviceManagementPage::sendBatch(BatchLimits limits)
{
    // The limits are a by-value parameter and the api is copied, so the coroutine owns everything
    // it needs across the await. The QPointer tells whether the page still exists afterwards.
    QPointer<DeviceManagementPage> self(this);
    DeviceManagementApi api = _api;
    _batchSending = true;
    _batchButton->setEnabled(false);
    _batchButton->setText(QStringLiteral("提交中…"));
    const DeviceManagementApi::WriteOutcome outcome =
        co_await api.batchTemperatureAndHumidityUpperAndLowerLimitModification(limits);
    // If the page was closed during the send, nothing is touched.
    if (!self)
        co_return;
    _batchSending = false;
    _batchButton->setEnabled(true);
    _batchButton->setText(QStringLiteral("批量修改"));
    if (outcome.accepted()) {
        // The host holds the switches sent; they are what the form shows
        // until the list read again says otherwise.
        if (limits.tempAlarmEnabled) {
            // Only a switch that was sent is updated. changedTo only sends a Checked or Unchecked
            // box, so the new shown state is definite and tristate can be dropped.
            _tempShown = _tempSwitch->checkState();
            _tempSwitch->setTristate(false);
        }
        if (limits.humidityAlarmEnabled) {
            _humidityShown = _humiditySwitch->checkState();
            _humiditySwitch->setTristate(false);
        }
        updateBatchFields();
        _showSnackBar(QStringLiteral("批量设置成功"));
        // The host has every sensor's new limits now; the cards still show
        // the old ones until the list is read again.
        emit deviceListStale();
        co_return;
    }
    // Refused means the host said no. Any other failure is reported as no answer, and the form
    // keeps what was typed.
    SnackBarRequest failure;
    failure.text = (outcome.kind == DeviceManagementApi::WriteOutcome::Kind::Refused ? QStringLiteral("批量设置失败：主机拒绝（")
                                                                                       : QStringLiteral("批量设置失败：主机无应答（"))
                   + outcome.detail + QStringLiteral("）");
    failure.tone = SnackTone::Red;
    globals::showSnackBar(failure, this);
}

// --- device list -------------------------------------------------------------------

QWidget *DeviceManagementPage::buildDeviceCard()
{
    QFrame *frame = card(QStringLiteral("deviceCard"), this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 12, 20, 16);
    column->setSpacing(10);
    column->addWidget(getLineView(QStringLiteral("设备列表"), frame));
    _deviceScroll = new QScrollArea(frame);
    _deviceScroll->setObjectName(QStringLiteral("deviceList"));
    _deviceScroll->setWidgetResizable(true);
    _deviceScroll->setFrameShape(QFrame::NoFrame);
    _deviceScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tile grid itself is placed into this scroll area by rebuildTiles.
    _deviceScroll->setFixedHeight(kDeviceGridHeight);
    column->addWidget(_deviceScroll);
    return frame;
}

void DeviceManagementPage::rebuildTiles()
{
    // The old tiles are children of the old grid. Clearing both lists here lets the old grid and
    // its tiles be dropped together at the end.
    _tiles.clear();
    _tileTexts.clear();
    _deviceGrid = new QWidget();
    _deviceGrid->setObjectName(QStringLiteral("deviceGrid"));
    theme::setRole(_deviceGrid, "cardBody");
    auto *grid = new QGridLayout(_deviceGrid);
    grid->setContentsMargins(0, 0, 4, 0);
    grid->setSpacing(kTileSpacing);
    // Equal stretch on the six columns, with the tiles' Ignored width, gives every column the same
    // width whatever the text.
    for (int c = 0; c < kTilesPerRow; ++c)
        grid->setColumnStretch(c, 1);

    const DeviceStore &store = *_context.devices;
    for (qsizetype i = 0; i < store.size(); ++i) {
        auto *tile = new QFrame(_deviceGrid);
        tile->setObjectName(QStringLiteral("deviceTile"));
        tile->setFixedHeight(kTileHeight);
        // Width Ignored and minimum 0 let each column shrink to its share; the labels elide
        // instead.
        tile->setMinimumWidth(0);
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        theme::setRole(tile, "tile");
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 8, 4, 8);
        row->setSpacing(4);
        auto *lines = new QVBoxLayout();
        lines->setSpacing(3);
        lines->addWidget(tileLine(tile, QStringLiteral("tileName"), theme::color(theme::Role::Text), 14, true));
        lines->addWidget(tileLine(tile, QStringLiteral("tileId"), theme::color(theme::Role::MutedText), 12, false));
        lines->addWidget(tileLine(tile, QStringLiteral("tileNumber"), theme::color(theme::Role::MutedText), 12, false));
        lines->addWidget(tileLine(tile, QStringLiteral("tileOrg"), theme::color(theme::Role::MutedText), 12, false));
        lines->addStretch(1);
        row->addLayout(lines, 1);
        auto *edit = new QToolButton(tile);
        edit->setObjectName(QStringLiteral("editButton"));
        edit->setIcon(gatewaydialog::icon(gatewaydialog::Glyph::Edit, theme::color(theme::Role::AccentHover), 18));
        edit->setIconSize(QSize(18, 18));
        edit->setAutoRaise(true);
        edit->setCursor(Qt::PointingHandCursor);
        edit->setToolTip(QStringLiteral("修改设备信息"));
        row->addWidget(edit, 0, Qt::AlignTop);
        // The tile of a device, not of a position: the list may be replaced.
        const QString deviceId = store.at(i).deviceDetail.id;
        connect(edit, &QToolButton::clicked, this, [this, deviceId] { openEditDialog(_context.devices->indexOf(deviceId)); });
        // Row i / 6, column i % 6. For example, device 13 goes to row 2, column 1.
        grid->addWidget(tile, int(i / kTilesPerRow), int(i % kTilesPerRow));
        _tiles.append(tile);
        // A placeholder keeps _tileTexts aligned with _tiles by index before updateTile fills it.
        _tileTexts.append(TileText{});
        updateTile(i);
    }
    // With no devices, one label spans all six columns of row 0.
    if (store.size() == 0) {
        QLabel *empty = plainLabel(QStringLiteral("暂无设备"), QStringLiteral("emptyText"), _deviceGrid);
        empty->setAlignment(Qt::AlignCenter);

        grid->addWidget(empty, 0, 0, 1, kTilesPerRow);
    }
    // The row after the last tile row takes the spare height. For example, 13 devices give (13 +
    // 5) / 6 = 3; with 0 devices it is row 0, the empty label's row.
    grid->setRowStretch(int((store.size() + kTilesPerRow - 1) / kTilesPerRow), 1);
    // takeWidget hands the old grid back to the page, which deletes it along with its tiles. On
    // the first build there is no widget yet.
    delete _deviceScroll->takeWidget();
    _deviceScroll->setWidget(_deviceGrid);
}

void DeviceManagementPage::updateTile(qsizetype index)
{
    QWidget *tile = tileAt(index);
    const DeviceStore &store = *_context.devices;
    // A tile that does not exist or an index past the store's end is skipped. Entries that change
    // before a rebuild can arrive here.
    if (!tile || index >= store.size())
        return;
    const DeviceDetail &detail = store.at(index).deviceDetail;
    TileText text{detail.name, detail.id, detail.address,
                  detail.orgName && !detail.orgName->isEmpty() ? *detail.orgName : QStringLiteral("-")};
    // Pushed samples fire entryChanged often. When name, id, number and organization are
    // unchanged, the labels are not touched.
    if (text == _tileTexts.at(index))
        return;
    auto *name = tile->findChild<ElidedLabel *>(QStringLiteral("tileName"));
    name->setText(text.name);
    tile->setToolTip(plaintext::toolTip(text.name));
    name->setToolTip(plaintext::toolTip(text.name));
    tile->findChild<ElidedLabel *>(QStringLiteral("tileId"))->setText(QStringLiteral("ID: ") + text.id);
    tile->findChild<ElidedLabel *>(QStringLiteral("tileNumber"))->setText(QStringLiteral("编号: ") + text.address);
    tile->findChild<ElidedLabel *>(QStringLiteral("tileOrg"))->setText(QStringLiteral("所属: ") + text.org);
    _tileTexts[index] = std::move(text);
}

void DeviceManagementPage::openEditDialog(qsizetype index)
{
    const DeviceStore &store = *_context.devices;
    if (index < 0 || index >= store.size())
        return;
    // The detail is copied, so the dialog's start values and id do not follow later store changes.
    const DeviceDetail detail = store.at(index).deviceDetail;
    if (_editDialog)
        _editDialog->close();
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = dialogkit::setUp(dialog, QStringLiteral("editDeviceDialog"), QStringLiteral("修改设备信息"), 400);
    QLineEdit *name = dialogkit::addField(layout, QStringLiteral("设备名称"), QStringLiteral("nameField"),
                                            QStringLiteral("请输入设备名称"), dialog);
    name->setText(detail.name);
    QLineEdit *org = dialogkit::addField(layout, QStringLiteral("组织名称（安全员名称）"), QStringLiteral("orgField"),
                                           QStringLiteral("请输入组织名称"), dialog);
    org->setText(detail.orgName.value_or(QString()));
    QPushButton *cancel = dialogkit::button(QStringLiteral("cancelButton"), QStringLiteral("取消"), dialog);
    QPushButton *ok = dialogkit::primaryButton(QStringLiteral("okButton"), QStringLiteral("确定"), dialog);
    dialogkit::addButtonRow(layout, cancel, ok);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const QString deviceId = detail.id;
    // Both fields are read before accept, which closes a dialog that deletes itself on close. The
    // id is captured as text, not as an index into the list.
    connect(ok, &QPushButton::clicked, this, [this, dialog, name, org, deviceId] {
        const QString newName = name->text();
        const QString orgName = org->text();
        dialog->accept();
        changeDeviceName(deviceId, newName, orgName);
    });
    _editDialog = dialog;
    dialog->open();
}

void DeviceManagementPage::changeDeviceName(QString deviceId, QString newName, QString orgName)
{
    DeviceStore &store = *_context.devices;
    const qsizetype index = store.indexOf(deviceId);
    // An id no longer in the store changes nothing, and nothing is sent.
    if (index < 0)
        return;
    // Shown at once and kept whatever the host answers: a reply that went
    // missing does not prove the host kept the old name.
    store.updateEntry(deviceId, [&](DeviceDetailCustom &entry) {
        entry.deviceDetail.name = newName;
        // An empty organization field keeps the stored organization. sendRename still passes the
        // empty text on.
        if (!orgName.isEmpty())
            entry.deviceDetail.orgName = orgName;
    });
    sendRename(deviceId, newName, orgName);
}

QCoro::Task<void> DeviceManagementPage::sendRename(QString deviceId, QString newName, QString orgName)
{
    QPointer<DeviceManagementPage> self(this);
    DeviceManagementApi api = _api;
    const DeviceManagementApi::WriteOutcome outcome = co_await api.changeDeviceNameInGreendaoLan(deviceId, newName, orgName);
    // Nothing is shown on success or when the page is gone. The store keeps the new name either
    // way.
    if (outcome.accepted() || !self)
        co_return;
    // Failed is reported as no answer; every other failed kind as a refusal. In both cases the
    // host's detail text goes in brackets.
    const QString why = outcome.kind == DeviceManagementApi::WriteOutcome::Kind::Failed ? QStringLiteral("主机无应答（")
                                                                                           : QStringLiteral("主机拒绝（");
    SnackBarRequest failure;
    failure.text = QStringLiteral("设备信息修改失败：") + why + outcome.detail + QStringLiteral("）");
    failure.tone = SnackTone::Red;
    globals::showSnackBar(failure, this);
}

void DeviceManagementPage::_showSnackBar(const QString &text)
{
    // The page's ordinary notices last kNoticeMs, 2000 ms, in the default tone.
    globals::showSnackBar(SnackBarRequest{text, kNoticeMs}, this);
}

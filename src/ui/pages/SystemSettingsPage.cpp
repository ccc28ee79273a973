/*
 * Builds the system settings page. It is a scrolling column with a reread button, a host status
 * line, a card of three collapsible sections, and a card of password, restart-plan and system-info
 * rows. A SystemSettingsController made from the context's api and push sender holds the settings;
 * the page forwards each edit to it and redraws in _sync whenever it emits changed. _sync also
 * enables every control in _hostControls only while the host's settings are known. Sections open
 * one at a time by animating maximumHeight, and the controller rereads the host when the page is
 * shown or the application becomes active.
 */
#include "pages/SystemSettingsPage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "cards/CardWidgets.h"
#include "settings/SystemSettingsController.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"

namespace {

// Both colours are computed once during static initialisation, so later theme changes do not reach
// them.
const QColor kAccent = theme::color(theme::Role::AccentHover);
const QColor kGrey = theme::color(theme::Role::MutedText);

// The page's look is in the theme's sheet under its object name.

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A dynamic "class" property that the theme sheet can match.
    label->setProperty("class", QStringLiteral("rowLabel"));
    return label;
}

ToggleSwitch *bigSwitch(QWidget *parent)
{
    auto *toggle = new ToggleSwitch(parent);
    // Every switch on the page, including those on sensor cards, gets this fixed 48×26 size.
    toggle->setFixedSize(48, 26);
    return toggle;
}

// Style sheets evaluate property selectors at polish time, so after a property such as "open" or
// "tone" changes, the widget must be unpolished and polished again to pick up the new rules.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The arrow of a section header: down when closed ("expand"), up when open.
QIcon arrowIcon(bool open, const QColor &color)
{
    // The base chevron points right; a 90° turn makes it point down and -90° makes it point up.
    QPixmap base = Icons::pixmap(Icons::Name::ChevronRight, color, 20);
    QTransform turn;
    turn.rotate(open ? -90 : 90);
    return QIcon(base.transformed(turn, Qt::SmoothTransformation));
}

} // namespace

SystemSettingsPage::SystemSettingsPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , _controller(new SystemSettingsController(*context.api, context.sendPushText, this))
{
    setObjectName(QStringLiteral("systemSettingsPage"));
    setAttribute(Qt::WA_StyledBackground);

    auto *scroll = new QScrollArea(this);
    // The whole page scrolls; the content follows the viewport's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(14);

    auto *titleRow = new QHBoxLayout();
    auto *title = new QLabel(QStringLiteral("系统设置"), content);
    title->setObjectName(QStringLiteral("pageTitle"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    _reread = new QPushButton(QStringLiteral("重新读取"), content);
    _reread->setObjectName(QStringLiteral("reread"));
    _reread->setIcon(Icons::icon(Icons::Name::Refresh, kAccent, 18));
    connect(_reread, &QPushButton::clicked, _controller, &SystemSettingsController::refresh);
    titleRow->addWidget(_reread);
    column->addLayout(titleRow);

    _status = new QLabel(content);
    _status->setObjectName(QStringLiteral("hostStatus"));
    _status->setTextFormat(Qt::PlainText);   // carries the host's own words
    _status->setWordWrap(true);
    column->addWidget(_status);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("card"));
    card->setMaximumWidth(900);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 8, 20, 12);
    cardLayout->setSpacing(0);
    // Each id string keys _sections, the arrow and body object names, and the icon table in
    // _drawSection, so a new section needs an entry in each.
    cardLayout->addWidget(_buildSection(QStringLiteral("hostComm"), QStringLiteral("主机通讯设置"), _buildHostComm()));
    cardLayout->addWidget(_buildSection(QStringLiteral("deviceAccess"), QStringLiteral("接入设备设置"), _buildDeviceAccess()));
    cardLayout->addWidget(_buildSection(QStringLiteral("netUpload"), QStringLiteral("网口上传设置"), _buildNetUpload()));
    column->addWidget(card);

    auto *rows = new QFrame(content);
    rows->setObjectName(QStringLiteral("card"));
    rows->setMaximumWidth(900);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(20, 12, 20, 12);
    rowsLayout->setSpacing(12);
    rowsLayout->addWidget(_buildPasswordRow());
    rowsLayout->addWidget(_buildRestartRow());
    rowsLayout->addWidget(_buildSystemInfoRow());
    column->addWidget(rows);
    column->addStretch();

    // Every controller change redraws the whole page through _sync.
    connect(_controller, &SystemSettingsController::changed, this, &SystemSettingsPage::_sync);
    // Settings may have changed elsewhere while the console was in the background.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            _controller->refresh();
    });
    // The page is drawn once from the controller's initial state, and then the controller is
    // started.
    _sync();
    _controller->start();
}

SystemSettingsPage::~SystemSettingsPage() = default;

void SystemSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the operator comes to this page it shows what the host holds now.
    if (!event->spontaneous())
        _controller->refresh();
}

void SystemSettingsPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A password shown stays on screen no longer than the operator is here.
    if (!event->spontaneous() && !_passwordHidden)
        togglePasswordShown();
}

void SystemSettingsPage::togglePasswordShown()
{
    // Flips the flag and redraws; _sync then chooses between the mask and the password text.
    _passwordHidden = !_passwordHidden;
    _sync();
}

// --- sections ---------------------------------------------------------------------------------

QWidget *SystemSettingsPage::_buildSection(const QString &id, const QString &title, QWidget *content)
{
    // Wraps content in a section: a header button with an arrow label, a collapsible body, and a
    // rule beneath. The Section is registered under id for toggleSection and _drawSection.
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Section s;
    s.header = new QToolButton(section);
    s.header->setObjectName(QStringLiteral("sectionHeader"));
    s.header->setProperty("sectionId", id);
    s.header->setText(title);
    s.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    s.header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    s.header->setCursor(Qt::PointingHandCursor);
    s.header->setIconSize(QSize(20, 20));
    // The id is captured by value, so the lambda still works after this function returns.
    connect(s.header, &QToolButton::clicked, this, [this, id] { toggleSection(id); });

    auto *headerRow = new QHBoxLayout();
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(s.header, 1);
    auto *arrow = new QLabel(section);
    // _drawSection later finds the arrow by this name, so each id must be unique on the page.
    arrow->setObjectName(QStringLiteral("sectionArrow_") + id);
    headerRow->addWidget(arrow);
    layout->addLayout(headerRow);

    s.body = new QWidget(section);
    s.body->setObjectName(QStringLiteral("sectionBody_") + id);
    auto *bodyLayout = new QVBoxLayout(s.body);
    bodyLayout->setContentsMargins(28, 0, 4, 12);
    bodyLayout->addWidget(content);
    // A body starts closed: hidden and capped at height 0. toggleSection animates the cap from
    // here.
    s.body->setMaximumHeight(0);
    s.body->hide();
    layout->addWidget(s.body);

    // The animation drives the body's maximumHeight property and is parented to the page.
    s.animation = new QPropertyAnimation(s.body, "maximumHeight", this);
    s.animation->setDuration(SectionAnimationMs);
    s.animation->setEasingCurve(QEasingCurve::InOutCubic);
    // When an opening run ends, the cap is lifted so the body can grow with its content. When a
    // closing run ends, the body is hidden, so it takes no space and its controls cannot take
    // focus.
    connect(s.animation, &QPropertyAnimation::finished, this, [this, id] {
        const Section &done = _sections[id];
        if (_expanded == id)
            done.body->setMaximumHeight(QWIDGETSIZE_MAX);   // let it follow its content (entries added)
        else
            done.body->hide();
    });

    auto *line = new QFrame(section);
    line->setFrameShape(QFrame::HLine);
    theme::setRole(line, "rule");
    layout->addWidget(line);

    _sections.insert(id, s);
    _drawSection(id);
    return section;
}

void SystemSettingsPage::toggleSection(const QString &id)
{
    // An unknown id is ignored, so _expanded only ever holds a registered id or an empty string.
    if (!_sections.contains(id))
        return;
    const QString previous = _expanded;
    // Say hostComm is open and deviceAccess is clicked: previous becomes hostComm and _expanded
    // becomes deviceAccess, so the loop closes one and opens the other. Clicking deviceAccess
    // again leaves _expanded empty; the loop skips the empty string and closes deviceAccess.
    _expanded = previous == id ? QString() : id;
    for (const QString &changed : {previous, _expanded}) {
        if (changed.isEmpty())
            continue;
        Section &s = _sections[changed];
        const bool open = _expanded == changed;
        // Stopping first lets a click during an animation restart from the body's current height.
        s.animation->stop();
        // The body must be visible for the opening run and for the closing run to be seen, even if
        // a finished close had hidden it.
        s.body->show();
        const int full = s.body->sizeHint().height();
        // A close starts from the current height, capped at the full height, so a half-open body
        // shrinks from where it stands; an open always starts from 0. The full height is measured
        // from sizeHint each time.
        s.animation->setStartValue(open ? 0 : qMin(s.body->height(), full));
        s.animation->setEndValue(open ? full : 0);
        s.animation->start();
        _drawSection(changed);
    }
}

void SystemSettingsPage::_drawSection(const QString &id)
{
    const Section &s = _sections[id];
    // The header icon colour, the "open" property and the arrow all follow whether this id is the
    // one expanded.
    const bool open = _expanded == id;
    static const QHash<QString, Icons::Name> icons = {
        {QStringLiteral("hostComm"), Icons::Name::Lan},
        {QStringLiteral("deviceAccess"), Icons::Name::Devices},
        {QStringLiteral("netUpload"), Icons::Name::Router},
    };
    s.header->setIcon(Icons::icon(icons.value(id), open ? kAccent : kGrey, 20));
    // The "open" property feeds the style sheet, hence the repolish.
    s.header->setProperty("open", open);
    repolish(s.header);
    if (auto *arrow = findChild<QLabel *>(QStringLiteral("sectionArrow_") + id))
        arrow->setPixmap(arrowIcon(open, open ? kAccent : kGrey).pixmap(20, 20));
}

// --- contents ---------------------------------------------------------------------------------

QWidget *SystemSettingsPage::_switchRow(const QString &label, SettingSwitch which)
{
    // Builds a labelled switch row. The toggle is stored in _switches under its setting and in
    // _hostControls, so _sync sets both its checked and enabled state.
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(rowLabel(label, row));
    layout->addStretch();
    auto *toggle = bigSwitch(row);
    static const QHash<int, QString> names = {
        {int(SettingSwitch::ModbusSockets), QStringLiteral("switchModbus")},
        {int(SettingSwitch::LanPassthrough), QStringLiteral("switchLanPassthrough")},
        {int(SettingSwitch::LinkageAlarmDisabled), QStringLiteral("switchLinkage")},
        {int(SettingSwitch::LinuxAutoSetup), QStringLiteral("switchAutoSetup")},
        {int(SettingSwitch::EnablePassword), QStringLiteral("switchEnablePassword")},
    };
    // A setting missing from the table gets an empty object name.
    toggle->setObjectName(names.value(int(which)));
    // Only user clicks reach the controller; _sync sets the checked state with signals blocked, so
    // a redraw never writes back.
    connect(toggle, &ToggleSwitch::clicked, this, [this, which](bool on) { _controller->setSwitch(which, on); });
    layout->addWidget(toggle);
    _switches.insert(int(which), toggle);
    _hostControls.append(toggle);
    return row;
}

QWidget *SystemSettingsPage::_buildHostComm()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_switchRow(QStringLiteral("启用TCP透传服务器"), SettingSwitch::ModbusSockets));
    layout->addWidget(_switchRow(QStringLiteral("启用HTTP通道管理"), SettingSwitch::LanPassthrough));
    return box;
}

QWidget *SystemSettingsPage::_buildDeviceAccess()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *row = new QWidget(box);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 6, 0, 6);
    rowLayout->addWidget(rowLabel(QStringLiteral("传感器轮询周期"), row));
    rowLayout->addStretch();
    _polling = new QLineEdit(row);
    _polling->setObjectName(QStringLiteral("pollingInput"));
    _polling->setPlaceholderText(QStringLiteral("秒"));
    _polling->setFixedWidth(120);
    _polling->setAlignment(Qt::AlignRight);
    _polling->setInputMethodHints(Qt::ImhDigitsOnly);
    // The six-character limit and digits-only hint restrict input on the field's side; validation
    // and its message come from the controller's pollingError.
    _polling->setMaxLength(6);
    auto *unit = new QLabel(QStringLiteral("秒"), row);
    unit->setProperty("class", QStringLiteral("rowLabel"));
    rowLayout->addWidget(_polling);
    rowLayout->addWidget(unit);
    layout->addWidget(row);
    // Written once the entry is finished (Enter, leaving the field, or a pause), never per keystroke.
    connect(_polling, &QLineEdit::textEdited, _controller, &SystemSettingsController::editPollingText);
    connect(_polling, &QLineEdit::editingFinished, _controller, &SystemSettingsController::commitPollingText);
    // The polling field is a host control, disabled until the host's settings are known.
    _hostControls.append(_polling);

    _pollingError = new QLabel(box);
    _pollingError->setObjectName(QStringLiteral("pollingError"));
    _pollingError->setAlignment(Qt::AlignRight);
    // Hidden until the controller reports an error; _sync shows or hides it on every redraw.
    _pollingError->hide();
    layout->addWidget(_pollingError);

    layout->addWidget(_switchRow(QStringLiteral("核身联动报警撤防10分钟"), SettingSwitch::LinkageAlarmDisabled));
    layout->addWidget(_switchRow(QStringLiteral("WEB服务器自启动"), SettingSwitch::LinuxAutoSetup));
    return box;
}

QWidget *SystemSettingsPage::_buildNetUpload()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(rowLabel(QStringLiteral("传感器网口配置"), box));
    auto *cards = new QWidget(box);
    // _syncSensorCards appends cards to this layout, parented to its widget.
    _sensorCards = new QVBoxLayout(cards);
    _sensorCards->setContentsMargins(0, 0, 0, 0);
    _sensorCards->setSpacing(8);
    layout->addWidget(cards);
    auto *add = new QPushButton(QStringLiteral("＋ 添加传感器配置"), box);
    add->setObjectName(QStringLiteral("addSensorNet"));
    // The new card appears only after the controller emits changed and _sync rebuilds the cards.
    connect(add, &QPushButton::clicked, _controller, &SystemSettingsController::addSensorNet);
    layout->addWidget(add, 0, Qt::AlignLeft);
    return box;
}

QWidget *SystemSettingsPage::_buildPasswordRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rowLabel(QStringLiteral("密码设置"), row));
    layout->addSpacing(24);
    layout->addWidget(rowLabel(QStringLiteral("启用密码"), row));
    auto *toggle = bigSwitch(row);
    // The password switch is built here rather than through _switchRow, but it is registered the
    // same way so _sync handles it.
    toggle->setObjectName(QStringLiteral("switchEnablePassword"));
    connect(toggle, &ToggleSwitch::clicked, this,
            [this](bool on) { _controller->setSwitch(SettingSwitch::EnablePassword, on); });
    _switches.insert(int(SettingSwitch::EnablePassword), toggle);
    _hostControls.append(toggle);
    layout->addWidget(toggle);
    layout->addSpacing(24);
    // The box starts masked; _sync decides its text from then on.
    _passwordBox = new QPushButton(QString::fromUtf8(kPasswordMask), row);
    _passwordBox->setObjectName(QStringLiteral("passwordBox"));
    _passwordBox->setFixedWidth(200);
    _passwordBox->setCursor(Qt::PointingHandCursor);
    _passwordBox->setToolTip(QStringLiteral("点击修改密码"));
    connect(_passwordBox, &QPushButton::clicked, this, &SystemSettingsPage::openPasswordDialog);
    _hostControls.append(_passwordBox);
    layout->addWidget(_passwordBox);
    _revealPassword = new QToolButton(row);
    _revealPassword->setObjectName(QStringLiteral("revealPassword"));
    _revealPassword->setAutoRaise(true);
    _revealPassword->setCursor(Qt::PointingHandCursor);
    _revealPassword->setIconSize(QSize(22, 22));
    connect(_revealPassword, &QToolButton::clicked, this, &SystemSettingsPage::togglePasswordShown);
    _hostControls.append(_revealPassword);
    layout->addWidget(_revealPassword);
    layout->addStretch();
    return row;
}

QWidget *SystemSettingsPage::_buildRestartRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rowLabel(QStringLiteral("重启计划"), row));
    layout->addStretch();
    auto *choose = new QPushButton(QStringLiteral("选择重启次数"), row);
    choose->setObjectName(QStringLiteral("restartPlan"));
    connect(choose, &QPushButton::clicked, this, &SystemSettingsPage::openRestartSheet);
    layout->addWidget(choose);
    return row;
}

QWidget *SystemSettingsPage::_buildSystemInfoRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rowLabel(QStringLiteral("系统信息"), row));
    layout->addStretch();
    auto *open = new QPushButton(QStringLiteral("配置系统信息"), row);
    open->setObjectName(QStringLiteral("systemInfo"));
    open->setIcon(Icons::icon(Icons::Name::ChevronRight, kAccent, 16));
    // Right-to-left direction places the chevron after the text.
    open->setLayoutDirection(Qt::RightToLeft);
    connect(open, &QPushButton::clicked, this, &SystemSettingsPage::openSystemInfoDialog);
    // Not one of the host controls: it needs only the push connection, not
    // the settings record.
    layout->addWidget(open);
    return row;
}

// --- dialogs ----------------------------------------------------------------------------------

void SystemSettingsPage::openPasswordDialog()
{
    // A new dialog is made on each call and deleted when closed; open() is window-modal and
    // returns at once.
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("passwordDialog"));
    dialog->setWindowTitle(QStringLiteral("修改密码"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QStringLiteral("修改密码"), dialog);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    auto *input = new QLineEdit(dialog);
    input->setObjectName(QStringLiteral("newPasswordInput"));
    input->setEchoMode(QLineEdit::Password);
    input->setPlaceholderText(QStringLiteral("输入新密码"));
    // Prefilled with the controller's pending new password, so reopening the dialog shows what was
    // entered before.
    input->setText(_controller->state().newPassword);
    layout->addWidget(input);
    auto *buttons = new QDialogButtonBox(dialog);
    auto *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    auto *confirm = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Confirm hands the text to the controller and closes; cancel leaves the controller untouched.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, input] {
        _controller->setPassword(input->text());
        dialog->accept();
    });
    dialog->open();
}

void SystemSettingsPage::openRestartSheet()
{
    // While a sheet is still open, further clicks do nothing.
    if (_restartSheet)
        return;
    QWidget *window = this->window();
    // A frameless dialog parented to the top-level window rather than the page, so it can span the
    // window.
    auto *sheet = new QDialog(window, Qt::FramelessWindowHint | Qt::Dialog);
    _restartSheet = sheet;
    sheet->setObjectName(QStringLiteral("restartSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    // One button per plan from SettingsApi::restartPlans; picking one sends it to the controller
    // and closes the sheet.
    for (const QString &plan : SettingsApi::restartPlans()) {
        auto *choice = new QPushButton(plan, sheet);
        choice->setObjectName(QStringLiteral("restartChoice"));
        connect(choice, &QPushButton::clicked, sheet, [this, sheet, plan] {
            _controller->chooseRestartPlan(plan);
            sheet->accept();
        });
        layout->addWidget(choice);
    }
    // A sheet with only choices can be left only by choosing: a way out.
    auto *divider = new QFrame(sheet);
    divider->setFrameShape(QFrame::HLine);
    theme::setRole(divider, "rule");
    layout->addWidget(divider);
    auto *cancel = new QPushButton(QStringLiteral("取消"), sheet);
    cancel->setObjectName(QStringLiteral("restartCancel"));
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    layout->addWidget(cancel);
    sheet->adjustSize();
    const QRect area = window->geometry();
    // Spans the window's full width at its bottom. bottom() is the last pixel row, hence the +1:
    // for a window at top 0 and 800 px high, bottom is 799, so a 200 px sheet starts at 600.
    sheet->setGeometry(area.left(), area.bottom() - sheet->height() + 1, area.width(), sheet->height());
    sheet->open();
}

void SystemSettingsPage::openSystemInfoDialog()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("systemInfoDialog"));
    dialog->setWindowTitle(QStringLiteral("配置系统信息"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QStringLiteral("配置系统信息"), dialog);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    // Captures layout and dialog by reference; it is used only inside this function.
    const auto field = [&](const QString &label, const QString &name, const QString &value) {
        layout->addWidget(new QLabel(label, dialog));
        auto *input = new QLineEdit(value, dialog);
        input->setObjectName(name);
        input->setMaxLength(200);
        layout->addWidget(input);
        return input;
    };
    auto *templateId = field(QStringLiteral("远程告警模板ID"), QStringLiteral("templateIdInput"),
                             _controller->state().remoteAlarmTemplateId);
    auto *company = field(QStringLiteral("公司名称"), QStringLiteral("companyNameInput"), _controller->state().companyName);
    // textEdited fires only for the operator's edits, not for setText. Each keystroke goes to the
    // controller as typed, and Save then asks it to send them.
    connect(templateId, &QLineEdit::textEdited, _controller, &SystemSettingsController::setRemoteAlarmTemplateId);
    connect(company, &QLineEdit::textEdited, _controller, &SystemSettingsController::setCompanyName);
    auto *buttons = new QDialogButtonBox(dialog);
    auto *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    auto *save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    save->setObjectName(QStringLiteral("save"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The result of saveSystemInfo decides whether the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog] {
        // Stays open when the push connection could not take the commands.
        if (_controller->saveSystemInfo())
            dialog->accept();
    });
    dialog->open();
}

// --- drawing ----------------------------------------------------------------------------------

void SystemSettingsPage::_sync()
{
    using HostState = SystemSettingsController::HostState;
    const HostState host = _controller->hostState();
    // Stale counts as known: the last values read are still shown and still editable.
    const bool known = host == HostState::Loaded || host == HostState::Stale;
    QString tone;
    QString text;
    switch (host) {
    case HostState::Reading:
        tone = QStringLiteral("info");
        text = QStringLiteral("正在读取主机设置…");
        break;
    case HostState::Unreadable:
        tone = QStringLiteral("error");
        text = QStringLiteral("无法读取主机设置：") + _controller->readError()
               + QStringLiteral("。以下设置未知，暂不能修改；请检查与主机的连接后点击“重新读取”。");
        break;
    case HostState::Stale:
        tone = QStringLiteral("error");
        text = QStringLiteral("无法刷新主机设置：") + _controller->readError() + QStringLiteral("。以下为 ")
               + _controller->lastReadAt().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" 读取的值。");
        break;
    case HostState::Loaded:
        tone = QStringLiteral("ok");
        text = QStringLiteral("主机设置读取于 ") + _controller->lastReadAt().toString(QStringLiteral("HH:mm:ss"))
               + (_controller->isBusy() ? QStringLiteral("（正在同步…）") : QString());
        break;
    }
    _status->setText(text);
    // Only a change of tone triggers a repolish, so ordinary redraws do not restyle the label.
    if (_status->property("tone").toString() != tone) {
        _status->setProperty("tone", tone);
        repolish(_status);
    }

    // While the host is Reading or Unreadable, every host control is disabled.
    for (QWidget *control : std::as_const(_hostControls))
        control->setEnabled(known);
    // Always eight bullets while hidden: the box tells neither the password nor its length.
    // No password and no protection: nothing to hide, and bullets would
    // claim a password that does not exist.
    const bool noPassword = known && _controller->state().newPassword.isEmpty()
                            && !_controller->switchValue(SettingSwitch::EnablePassword);
    // The text is chosen in this order: empty when the settings are known, no new password is
    // pending and protection is off; the mask when hidden or unknown; otherwise the password, with
    // each & doubled so the button shows it rather than making a mnemonic.
    _passwordBox->setText(noPassword ? QString()
                          : _passwordHidden || !known
                              ? QString::fromUtf8(kPasswordMask)
                              : QString(_controller->state().newPassword).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The eye icon and tool tip show the current state and name the action a click performs.
    _revealPassword->setIcon(Icons::icon(_passwordHidden ? Icons::Name::EyeOff : Icons::Name::Eye, kAccent, 22));
    _revealPassword->setToolTip(_passwordHidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    for (auto it = _switches.begin(); it != _switches.end(); ++it) {
        // Blocking signals keeps setChecked from emitting, so redrawing never echoes a value back
        // to the controller.
        QSignalBlocker block(it.value());
        // With the host unknown, every switch shows off.
        it.value()->setChecked(known && _controller->switchValue(SettingSwitch(it.key())));
    }
    // Nothing is shown for a period that was never read.
    const QString period = known ? _controller->pollingText() : QString();
    // Setting the text only when it differs keeps the cursor and selection in place while the
    // operator types and redraws run.
    if (_polling->text() != period)
        _polling->setText(period);
    _pollingError->setText(_controller->pollingError());
    _pollingError->setVisible(!_controller->pollingError().isEmpty());
    // The sensor cards are redrawn last, from the same controller state.
    _syncSensorCards();
}

void SystemSettingsPage::_syncSensorCards()
{
    const QList<SensorNetConfig> &entries = _controller->state().sensorNets;
    // With as many cards as entries, only the enabled toggles are refreshed; the IP and port
    // fields keep what the operator typed.
    if (_sensorCardWidgets.size() == entries.size()) {
        for (int i = 0; i < entries.size(); ++i) {
            QWidget *card = _sensorCardWidgets.at(i);
            if (auto *toggle = card->findChild<ToggleSwitch *>()) {
                QSignalBlocker block(toggle);
                toggle->setChecked(entries.at(i).enabled);
            }
        }
        return;
    }
    // Entries are only ever appended: build the new cards, keep the others.
    for (int i = int(_sensorCardWidgets.size()); i < entries.size(); ++i) {
        const SensorNetConfig &entry = entries.at(i);
        auto *card = new QFrame(_sensorCards->parentWidget());
        card->setObjectName(QStringLiteral("sensorCard"));
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(14, 10, 14, 10);
        // The title shows the entry's id, while edits address the entry by its position i.
        auto *title = new QLabel(QStringLiteral("传感器 ") + QString::number(entry.id), card);
        theme::setRole(title, "cardTitle");
        layout->addWidget(title);
        auto *fields = new QHBoxLayout();
        fields->addWidget(new QLabel(QStringLiteral("IP地址"), card));
        auto *ip = new QLineEdit(entry.ip, card);
        ip->setObjectName(QStringLiteral("sensorIp"));
        ip->setMaxLength(64);
        fields->addWidget(ip, 2);
        fields->addSpacing(12);
        fields->addWidget(new QLabel(QStringLiteral("端口"), card));
        auto *port = new QLineEdit(QString::number(entry.port), card);
        port->setObjectName(QStringLiteral("sensorPort"));
        port->setMaxLength(6);
        port->setInputMethodHints(Qt::ImhDigitsOnly);
        fields->addWidget(port, 1);
        layout->addLayout(fields);
        auto *switchRow = new QHBoxLayout();
        switchRow->addWidget(new QLabel(QStringLiteral("启用网口上传"), card));
        switchRow->addStretch();
        auto *toggle = bigSwitch(card);
        toggle->setObjectName(QStringLiteral("sensorEnabled"));
        toggle->setChecked(entry.enabled);
        switchRow->addWidget(toggle);
        layout->addLayout(switchRow);

        // Each lambda captures its card's index, so every card edits the entry at its own
        // position.
        connect(ip, &QLineEdit::textEdited, _controller, [this, i](const QString &text) { _controller->setSensorNetIp(i, text); });
        connect(port, &QLineEdit::textEdited, _controller,
                [this, i](const QString &text) { _controller->setSensorNetPort(i, text); });
        connect(toggle, &ToggleSwitch::clicked, _controller, [this, i](bool on) { _controller->setSensorNetEnabled(i, on); });
        _sensorCards->addWidget(card);
        // _sensorCardWidgets tracks the cards in entry order, which the count check above relies
        // on.
        _sensorCardWidgets.append(card);
    }
}

#include "window/TitleBar.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include "app/Globals.h"
#include "management/DefenseController.h"
#include "theme/DialogKit.h"
#include "widgets/Icons.h"
#include "widgets/PlainText.h"
#include "theme/Theme.h"

namespace {

// Most room kept for the title and the host before the tools give up
// their labels.
constexpr int kTitleRoom = 460;
constexpr int kHostRoom = 280;
// What the style adds to a labelled tool beyond the estimate below.
constexpr int kSlack = 32;

// A label that keeps its whole text (text(), tooltip) but draws what fits,
// ending in "…": a long host name never widens the window.
class ElidingLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

} // namespace

TitleBar::TitleBar(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(60);
    // The bar fits itself into the window's width; it never asks for more.
    setMinimumWidth(480);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(10);

    _globe = new QLabel(this);
    _globe->setObjectName(QStringLiteral("globe"));
    _globe->setPixmap(Icons::pixmap(Icons::Name::Globe, theme::color(theme::Role::Text), 28));
    layout->addWidget(_globe);
    _title = new ElidingLabel(this);
    _title->setTextFormat(Qt::PlainText);   // the system name comes from the host
    _title->setObjectName(QStringLiteral("title"));
    layout->addWidget(_title);

    _badge = new QFrame(this);
    _badge->setObjectName(QStringLiteral("channelBadge"));
    _badge->setAttribute(Qt::WA_StyledBackground);
    _badge->setFixedHeight(26);
    auto *badgeLayout = new QHBoxLayout(_badge);
    badgeLayout->setContentsMargins(10, 3, 12, 3);
    badgeLayout->setSpacing(5);
    _badgeIcon = new QLabel(_badge);
    _badgeText = new QLabel(_badge);
    _badgeText->setObjectName(QStringLiteral("channelBadgeText"));
    _badgeText->setTextFormat(Qt::PlainText);
    badgeLayout->addWidget(_badgeIcon);
    badgeLayout->addWidget(_badgeText);
    layout->addWidget(_badge);
    _hostLabel = new ElidingLabel(this);
    _hostLabel->setObjectName(QStringLiteral("hostLabel"));
    _hostLabel->setTextFormat(Qt::PlainText);   // names come from the operator and the host
    layout->addWidget(_hostLabel);
    _defenseBadge = new QLabel(this);
    _defenseBadge->setObjectName(QStringLiteral("defenseBadge"));
    _defenseBadge->setTextFormat(Qt::PlainText);
    _defenseBadge->setFixedHeight(26);
    theme::setRole(_defenseBadge, "warningBadge");
    _defenseBadge->hide();
    layout->addWidget(_defenseBadge);
    layout->addStretch(1);

    _toolGroup = new QFrame(this);
    _toolGroup->setObjectName(QStringLiteral("toolGroup"));
    auto *tools = new QHBoxLayout(_toolGroup);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);

    _alarms = toolButton(QStringLiteral("toolAlarms"));
    _alarms->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(_alarms, &QToolButton::clicked, this, &TitleBar::alarmMenuRequested);

    _gateways = toolButton(QStringLiteral("toolGateways"));
    _gateways->setIcon(Icons::icon(Icons::Name::Router, theme::color(theme::Role::Text)));
    connect(_gateways, &QToolButton::clicked, this, &TitleBar::gatewaysRequested);

    _channel = toolButton(QStringLiteral("toolChannel"));
    connect(_channel, &QToolButton::clicked, this, &TitleBar::channelRequested);

    _pushSwitch = toolButton(QStringLiteral("toolPushSwitch"));
    _pushSwitch->setIcon(Icons::icon(Icons::Name::Bell, theme::color(theme::Role::Text)));
    connect(_pushSwitch, &QToolButton::clicked, this, &TitleBar::_pushClicked);

    _pushStatus = new QLabel(_toolGroup);
    _pushStatus->setObjectName(QStringLiteral("toolPushStatus"));
    _pushStatus->setFixedHeight(32);
    _pushStatus->setTextFormat(Qt::RichText);   // our own dot and words only
    tools->addWidget(_pushStatus);

    _records = toolButton(QStringLiteral("toolRecords"));
    _records->setIcon(Icons::icon(Icons::Name::List, theme::color(theme::Role::Text)));
    connect(_records, &QToolButton::clicked, this, &TitleBar::recordsRequested);

    _restartHost = toolButton(QStringLiteral("toolRestartHost"));
    _restartHost->setIcon(Icons::icon(Icons::Name::Power, theme::color(theme::Role::Text)));
    connect(_restartHost, &QToolButton::clicked, this, &TitleBar::restartHostRequested);

    _restartWeb = toolButton(QStringLiteral("toolRestartWeb"));
    _restartWeb->setIcon(Icons::icon(Icons::Name::Refresh, theme::color(theme::Role::Text)));
    connect(_restartWeb, &QToolButton::clicked, this, &TitleBar::restartWebRequested);
    _labelledTools = {_gateways, _channel, _pushSwitch, _records, _restartHost, _restartWeb};

    _fullscreen = toolButton(QStringLiteral("toolFullscreen"));
    _fullscreen->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(_fullscreen, &QToolButton::clicked, this, &TitleBar::fullscreenRequested);

    _language = toolButton(QStringLiteral("toolLanguage"));
    _language->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _languageMenu = new QMenu(_language);
    _languageMenu->setObjectName(QStringLiteral("languageMenu"));
    auto *group = new QActionGroup(_languageMenu);
    const std::pair<const char *, const char *> languages[] = {{"中文", "CN"}, {"English", "EN"}};
    for (const auto &[label, value] : languages) {
        QAction *action = _languageMenu->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(value));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { emit languageChosen(action->data().toString()); });
    }
    connect(_languageMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *action : _languageMenu->actions())
            action->setChecked(action->data().toString() == globals::language());
    });
    _language->setMenu(_languageMenu);
    _language->setPopupMode(QToolButton::InstantPopup);

    layout->addWidget(_toolGroup);
    showFullscreen(false);
    retranslate();
}

QToolButton *TitleBar::toolButton(const QString &objectName)
{
    auto *button = new QToolButton(_toolGroup);
    button->setObjectName(objectName);
    button->setFixedHeight(32);
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    _toolGroup->layout()->addWidget(button);
    return button;
}

void TitleBar::showHost(const TitleBarHost &host)
{
    _title->setText(host.title);
    _title->setToolTip(plaintext::toolTip(host.title));
    _hostLabel->setText(host.hostLabel);
    _hostLabel->setToolTip(plaintext::toolTip(host.hostLabel));
    _cloud = host.cloud;
    if (host.cloud) {
        QString text = globals::tr(QStringLiteral("互联网"), QStringLiteral("Internet"));
        if (!host.cloudGatewayId.isEmpty())
            text += QStringLiteral(" (") + host.cloudGatewayId + QStringLiteral(")");
        // Without a cloud address nothing goes out over this channel: the
        // badge says so instead of claiming a working channel.
        if (!host.cloudConfigured)
            text += QStringLiteral(" · ") + globals::tr(QStringLiteral("未配置云平台地址"), QStringLiteral("no cloud address configured"));
        _badgeText->setText(text);
        _badgeIcon->setPixmap(Icons::pixmap(Icons::Name::CloudFilled, theme::color(theme::Role::Text), 16));
        _badge->setProperty("channel", QStringLiteral("cloud"));
        _badge->setProperty("tone", host.cloudConfigured ? QStringLiteral("accent") : QStringLiteral("alarm"));
    } else {
        _badgeText->setText(globals::tr(QStringLiteral("局域网"), QStringLiteral("LAN")));
        _badgeIcon->setPixmap(Icons::pixmap(Icons::Name::Lan, theme::color(theme::Role::Text), 16));
        _badge->setProperty("channel", QStringLiteral("lan"));
        _badge->setProperty("tone", QStringLiteral("ok"));
    }
    _badge->style()->unpolish(_badge);
    _badge->style()->polish(_badge);
    retranslate();
}

void TitleBar::showAlarms(int count, const QString &problem)
{
    _alarmCount = count;
    _alarmProblem = problem;
    QString text = count > 0 ? globals::tr(QStringLiteral("报警 %1"), QStringLiteral("Alarms %1")).arg(count)
                             : globals::tr(QStringLiteral("报警"), QStringLiteral("Alarms"));
    if (!problem.isEmpty())
        text = QStringLiteral("⚠ ") + text;
    QString tip = count > 0 ? globals::tr(QStringLiteral("%1 条未确认报警"), QStringLiteral("%1 unacknowledged alarms")).arg(count)
                            : globals::tr(QStringLiteral("没有未确认的报警"), QStringLiteral("No unacknowledged alarms"));
    if (!problem.isEmpty())
        tip += QLatin1Char('\n') + problem;
    _alarms->setText(text);
    _alarms->setToolTip(tip);
    _alarms->setIcon(Icons::icon(Icons::Name::Bell, theme::color(theme::Role::Text)));
    const bool alarm = count > 0;
    const bool hasProblem = !problem.isEmpty();
    if (_alarms->property("alarm").toBool() != alarm || _alarms->property("problem").toBool() != hasProblem) {
        _alarms->setProperty("alarm", alarm);
        _alarms->setProperty("problem", hasProblem);
        _alarms->style()->unpolish(_alarms);
        _alarms->style()->polish(_alarms);
    }
    fitTools();
}

void TitleBar::retranslate()
{
    const auto label = [](QToolButton *button, const QString &text) {
        button->setText(text);
        button->setToolTip(text);
    };
    showAlarms(_alarmCount, _alarmProblem);
    label(_gateways, globals::tr(QStringLiteral("网关列表"), QStringLiteral("Gateways")));
    label(_channel, _cloud ? globals::tr(QStringLiteral("互联网"), QStringLiteral("Internet"))
                           : globals::tr(QStringLiteral("互联网通道"), QStringLiteral("Internet Channel")));
    _channel->setIcon(Icons::icon(_cloud ? Icons::Name::CloudFilled : Icons::Name::Cloud, theme::color(theme::Role::Text)));
    _pushSwitch->setText(globals::tr(QStringLiteral("推送"), QStringLiteral("Push")));
    _pushSwitch->setToolTip(globals::tr(QStringLiteral("推送通知"), QStringLiteral("Push notifications")));
    label(_records, globals::tr(QStringLiteral("推送记录"), QStringLiteral("Records")));
    label(_restartHost, globals::tr(QStringLiteral("重启主机"), QStringLiteral("Restart Host")));
    label(_restartWeb, globals::tr(QStringLiteral("重启Web"), QStringLiteral("Restart Web")));
    const bool english = globals::language() == QLatin1String("EN");
    _language->setText(english ? QStringLiteral("EN") : QStringLiteral("中"));
    _language->setToolTip(globals::tr(QStringLiteral("语言"), QStringLiteral("Language")));
    fitTools();
}

void TitleBar::showPush(bool enabled, bool online, bool known)
{
    _pushOn = enabled;
    _pushSwitch->setProperty("on", enabled);
    _pushSwitch->style()->unpolish(_pushSwitch);
    _pushSwitch->style()->polish(_pushSwitch);
    _pushSwitch->setChecked(enabled);

    const QString colour = theme::hex(online ? theme::Role::Ok : theme::Role::Alarm);
    QString label;
    QString tip;
    if (!enabled && known) {
        // Not a connection fault: the host's push server is off, for every
        // console. Say what that means and the way back.
        label = globals::tr(QStringLiteral("推送已关闭：收不到报警"),
                            QStringLiteral("Push off: no alarms"));
        tip = globals::tr(QStringLiteral("主机的推送服务已关闭，所有控制台都收不到报警推送。点击“推送”重新开启。"),
                          QStringLiteral("The host's push server is off: no console receives alarm pushes. Press Push to switch it back on."));
    } else {
        label = online ? globals::tr(QStringLiteral("已连接"), QStringLiteral("Online"))
                       : globals::tr(QStringLiteral("已断开"), QStringLiteral("Offline"));
        // Like every labelled tool, the pill repeats its label as tooltip.
        tip = label;
    }
    _pushDot = QStringLiteral("<span style=\"color:%1;font-size:16px;\">●</span>").arg(colour);
    _pushFull = _pushDot + QStringLiteral("&nbsp;") + label.toHtmlEscaped();
    _pushStatus->setText(_pushFull);
    _pushStatus->setToolTip(tip);
    _pushStatus->setProperty("isOnline", online);
    _pushStatus->setProperty("pushOff", !enabled);
    _pushStatus->style()->unpolish(_pushStatus);
    _pushStatus->style()->polish(_pushStatus);
    fitTools();
}

// Switching push on is harmless; switching it off silences alarm pushes for
// every console of the host, so it is asked first.
void TitleBar::_pushClicked()
{
    if (!_pushOn) {
        emit pushToggleRequested();
        return;
    }
    if (_pushConfirm)
        _pushConfirm->close();
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = dialogkit::setUp(dialog, QStringLiteral("pushConfirmDialog"),
                                           globals::tr(QStringLiteral("关闭报警推送？"), QStringLiteral("Switch alarm push off?")), 440);
    theme::setRole(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle")), "warningTitle");
    QLabel *text = dialogkit::label(
        globals::tr(QStringLiteral("这会关闭主机的推送服务：所有控制台（不只是本机）都将收不到报警推送，直到有人重新开启。"),
                    QStringLiteral("This switches the host's push server off: every console, not only this one, stops receiving "
                                   "alarm pushes until someone switches it back on.")),
        QStringLiteral("pushConfirmText"), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    QPushButton *cancel = dialogkit::primaryButton(QStringLiteral("cancelButton"), globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), dialog);
    QPushButton *confirm = dialogkit::dangerButton(QStringLiteral("confirmButton"),
                                                   globals::tr(QStringLiteral("关闭推送"), QStringLiteral("Switch push off")), dialog);
    dialogkit::addButtonRow(layout, cancel, confirm);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        // Still on? Another path may have switched it meanwhile.
        if (_pushOn)
            emit pushToggleRequested();
    });
    _pushConfirm = dialog;
    dialog->open();
}

void TitleBar::watchDefense(DefenseController *defense)
{
    if (_defense)
        disconnect(_defense, nullptr, this, nullptr);
    _defense = defense;
    if (defense) {
        connect(defense, &DefenseController::changed, this, &TitleBar::_showDefense);
        connect(defense, &QObject::destroyed, this, &TitleBar::_showDefense, Qt::QueuedConnection);
    }
    _showDefense();
}

// Only a state read back from the host is marked; loading or unknown shows
// nothing here (the device management page says why).
void TitleBar::_showDefense()
{
    const bool disarmed = _defense && _defense->state() == DefenseController::State::Disarmed;
    if (!disarmed) {
        _defenseBadge->hide();
        fitTools();
        return;
    }
    const qint64 endMs = _defense->endMs();
    QString text = globals::tr(QStringLiteral("已撤防"), QStringLiteral("Disarmed"));
    QString tip = globals::tr(QStringLiteral("声光报警器已禁用；设备报警与推送照常。可在 设备管理 中立即恢复布防。"),
                              QStringLiteral("Audible-visual alarms are off; device alarms and pushes go on. Re-arm from Device "
                                             "Management."));
    if (endMs > 0) {
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(endMs);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(_defense->now());
        const QString format = end.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm");
        text += globals::tr(QStringLiteral(" 至 "), QStringLiteral(" until ")) + end.toString(format);
    }
    _defenseBadge->setText(text);
    _defenseBadge->setToolTip(tip);
    _defenseBadge->show();
    fitTools();
}

void TitleBar::showFullscreen(bool on)
{
    _fullscreen->setIcon(Icons::icon(on ? Icons::Name::FullscreenExit : Icons::Name::Fullscreen, theme::color(theme::Role::Text)));
    _fullscreen->setToolTip(on ? globals::tr(QStringLiteral("退出全屏"), QStringLiteral("Exit fullscreen"))
                               : globals::tr(QStringLiteral("全屏"), QStringLiteral("Fullscreen")));
    _fullscreen->setProperty("on", on);
    _fullscreen->style()->unpolish(_fullscreen);
    _fullscreen->style()->polish(_fullscreen);
}

void TitleBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitTools();
}

// The host's name and address are what the operator reads first: they keep
// their whole width (up to a bound) and the title gives way first. The tools
// keep their labels while the bar has room for them, dropping the least used
// first (labels stay as tooltips), so a longer language never makes the
// window wider.
void TitleBar::fitTools()
{
    // Measured with its words; they go last, after every tool's label.
    if (!_pushFull.isEmpty() && _pushStatus->text() != _pushFull)
        _pushStatus->setText(_pushFull);
    const QFontMetrics hostMetrics(_hostLabel->font());
    const int hostWidth = qMin(hostMetrics.horizontalAdvance(_hostLabel->text()) + 4, kHostRoom);
    if (_hostLabel->minimumWidth() != hostWidth)
        _hostLabel->setMinimumWidth(hostWidth);
    const QFontMetrics titleMetrics(_title->font());
    const int titleWidth = qMin(titleMetrics.horizontalAdvance(_title->text()) + 4, kTitleRoom);

    const int spacing = static_cast<QHBoxLayout *>(_toolGroup->layout())->spacing();
    int iconsOnly = _pushStatus->sizeHint().width();
    QList<int> labelExtra;
    for (QToolButton *tool : {_alarms, _gateways, _channel, _pushSwitch, _records, _restartHost, _restartWeb, _fullscreen, _language}) {
        iconsOnly += spacing;
        if (!_labelledTools.contains(tool)) {
            iconsOnly += tool->sizeHint().width();
            continue;
        }
        // icon alone: 18 px and the style's 12 px padding on each side
        iconsOnly += 18 + 24 + 2;
        labelExtra << QFontMetrics(tool->font()).horizontalAdvance(tool->text()) + 6;
    }
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int layoutSpacing = static_cast<QHBoxLayout *>(layout())->spacing();
    const int fixed = margins.left() + margins.right() + _globe->sizeHint().width() + _badge->sizeHint().width()
                      + (_defenseBadge->isHidden() ? 0 : _defenseBadge->sizeHint().width() + layoutSpacing)
                      + layoutSpacing * 4 + hostWidth + titleWidth + iconsOnly + kSlack;

    // Labels go in this order when room runs out: records first, the
    // gateway list last.
    static const int dropOrder[] = {3, 5, 4, 2, 1, 0};   // indexes into _labelledTools
    QList<bool> labelled(_labelledTools.size(), true);
    int need = fixed;
    for (int extra : std::as_const(labelExtra))
        need += extra;
    for (int index : dropOrder) {
        if (need <= width())
            break;
        labelled[index] = false;
        need -= labelExtra.at(index);
    }
    // Still too narrow on screen: the push state keeps its coloured dot and
    // says its words in the tooltip, rather than being squeezed to a stray
    // letter (a bar not yet shown has no width worth judging).
    if (isVisible() && need > width() && !_pushDot.isEmpty())
        _pushStatus->setText(_pushDot);
    bool compact = false;
    for (qsizetype i = 0; i < _labelledTools.size(); ++i) {
        const Qt::ToolButtonStyle style = labelled.at(i) ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
        if (_labelledTools.at(i)->toolButtonStyle() != style)
            _labelledTools.at(i)->setToolButtonStyle(style);
        compact = compact || !labelled.at(i);
    }
    _compact = compact;
}

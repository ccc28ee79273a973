/*
 * Shows the start-up password screen on top of a PasswordGateController that decides whether the
 * host requires a password and whether an entered one matches. The constructors build the widgets
 * and connect the gate's stateChanged to _onStateChanged, which chooses which controls show. The
 * gate's opened signal is connected to passed. retranslate rewrites every text from the gate's
 * state, problem and retry countdown; it runs on language changes, on state changes, after failed
 * entries and once a second while the gate waits to retry. Buttons let the operator retry, switch
 * to another saved host or open the all-hosts view, and a route change on the session makes the
 * gate ask again.
 */
#include "pages/PasswordPage.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "app/Session.h"
#include "dialogs/FleetDialog.h"
#include "dialogs/GatewaySwitchDialog.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"

namespace {
// The crossed eye is shown while the input is masked.
QIcon eyeIcon(bool crossed)
{
    return Icons::icon(crossed ? Icons::Name::EyeOff : Icons::Name::Eye, theme::color(theme::Role::MutedText), 16);
}

// With storage, the check goes through askHostGate with that storage; without it, the check asks
// the host directly through the API. Only the pointers are captured, so the context's objects must
// outlive the gate.
PasswordGateController::Check hostCheck(const AppContext &context)
{
    ApiService *api = context.api;
    if (PlatformStorage *storage = context.storage)
        return [api, storage] { return askHostGate(*api, *storage); };
    return [api] { return getPasswordConfigFromServer(*api); };
}

PasswordGateController::Memory memoryOf(const AppContext &context)
{
    Session *session = context.session;
    // The key lambda reads the session's route at each call, so after a host switch it yields the
    // new host's key; with no session it yields an empty QString.
    return {context.storage, [session] { return session ? gatememory::hostKey(session->route()) : QString(); }};
}

// Wraps a bare password into an answer with protection on and the config's system name.
PasswordConfig protectedBy(const QString &password, const AppConfig &config)
{
    PasswordConfig answer;
    answer.protection = PasswordConfig::Protection::On;
    answer.password = password;
    answer.systemName = config.systemName;
    return answer;
}
} // namespace

// Passes an empty Check, so the second constructor falls back to hostCheck.
PasswordPage::PasswordPage(const AppContext &context, const AppConfig &config, const QString &expectedPassword,
                           QWidget *parent)
    : PasswordPage(context, config, protectedBy(expectedPassword, config), {}, parent)
{
}

PasswordPage::PasswordPage(const AppContext &context, const AppConfig &config, const PasswordConfig &answer,
                           PasswordGateController::Check check, QWidget *parent)
    : QWidget(parent)
    , _context(context)
    , _config(config)
    , _gate(new PasswordGateController(answer, check ? std::move(check) : hostCheck(context), memoryOf(context), this))
{
    _build();
    connect(_gate, &PasswordGateController::stateChanged, this, &PasswordPage::_onStateChanged);
    connect(_gate, &PasswordGateController::opened, this, [this](const QString &systemName) {
        _config.systemName = systemName;
        emit passed(_config);
    });
    // Called once directly, so the first state shows without waiting for a change signal.
    _onStateChanged();
    if (_gate->state() == PasswordGateController::State::Open) {
        // Opened by the answer it was given; let the creator connect first.
        QTimer::singleShot(0, this, [this] { emit passed(_config); });
    }
}

void PasswordPage::_build()
{
    _heading = new QLabel(this);
    _input = new QLineEdit(this);
    _error = new QLabel(this);
    _confirm = new QPushButton(this);
    _status = new QLabel(this);
    _retry = new QPushButton(this);
    _switchHost = new QPushButton(this);
    _fleet = new QPushButton(this);
    _ticker = new QTimer(this);

    setObjectName(QStringLiteral("passwordPage"));
    setAutoFillBackground(true);
    _heading->setObjectName(QStringLiteral("heading"));
    _error->setObjectName(QStringLiteral("error"));
    _status->setObjectName(QStringLiteral("status"));
    _retry->setObjectName(QStringLiteral("retry"));
    _confirm->setObjectName(QStringLiteral("confirm"));
    _status->setTextFormat(Qt::PlainText);   // carries the host's own words
    _status->setWordWrap(true);
    _status->setAlignment(Qt::AlignCenter);
    _status->setFixedWidth(520);
    _input->setFixedWidth(280);
    _input->setEchoMode(QLineEdit::Password);
    // The eye sits inside the field; _hidden starts true, which matches the Password echo mode and
    // the crossed icon.
    _eye = _input->addAction(eyeIcon(true), QLineEdit::TrailingPosition);
    _confirm->setFixedSize(280, 48);
    _retry->setFixedSize(280, 48);
    _switchHost->setObjectName(QStringLiteral("switchHost"));
    _switchHost->setFixedSize(280, 40);
    _fleet->setObjectName(QStringLiteral("fleet"));
    _fleet->setFixedSize(280, 40);
    // Hidden until retranslate has an error to show.
    _error->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(_heading, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(_status, 0, Qt::AlignHCenter);
    layout->addWidget(_input, 0, Qt::AlignHCenter);
    layout->addWidget(_error, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(_confirm, 0, Qt::AlignHCenter);
    layout->addWidget(_retry, 0, Qt::AlignHCenter);
    layout->addWidget(_switchHost, 0, Qt::AlignHCenter);
    layout->addWidget(_fleet, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(_confirm, &QPushButton::clicked, this, &PasswordPage::verify);
    connect(_input, &QLineEdit::returnPressed, this, &PasswordPage::verify);
    connect(_eye, &QAction::triggered, this, &PasswordPage::toggleMask);
    // Retry asks the gate at once instead of waiting for its countdown.
    connect(_retry, &QPushButton::clicked, this, [this] { _gate->checkNow(); });
    // A dead configured host must not trap the console: another saved host
    // can be chosen here, or from the view of all hosts, and the check goes
    // to it at once.
    connect(_context.session, &Session::routeChanged, this, [this] { _gate->hostChanged(); });
    connect(_switchHost, &QPushButton::clicked, this, [this] {
        auto *dialog = new GatewaySwitchDialog(_context, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setModal(true);
        dialog->open();
    });
    connect(_fleet, &QPushButton::clicked, this, &PasswordPage::openFleetView);
    // A one-second tick keeps the countdown in the status text current; _onStateChanged runs it
    // only in the two waiting states.
    _ticker->setInterval(1000);
    connect(_ticker, &QTimer::timeout, this, &PasswordPage::retranslate);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &PasswordPage::retranslate);
}

void PasswordPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _focusInputSoon();
}

QString PasswordPage::hostAwayNotice()
{
    return globals::tr(QStringLiteral("主机暂时无法连接，按上次确认的设置进入"),
                       QStringLiteral("The host cannot be reached right now; entered on its last confirmed setting"));
}

void PasswordPage::openFleetView()
{
    // No journal or push link exists before the main window: the view lists
    // the saved hosts with their links, and a row switches to its host.
    auto *dialog = new FleetDialog(_context, nullptr, nullptr, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
}

void PasswordPage::_focusInputSoon()
{
    // Let the operator type at once.
    QTimer::singleShot(100, this, [this] {
        if (_gate->state() == PasswordGateController::State::NeedsPassword)
            _input->setFocus(Qt::OtherFocusReason);
    });
}

void PasswordPage::_onStateChanged()
{
    using State = PasswordGateController::State;
    const State state = _gate->state();
    const bool asking = state == State::NeedsPassword;
    _input->setVisible(asking);
    _confirm->setVisible(asking);
    // The status shows whenever no password is asked, and also while asking if the gate reports
    // the host as away.
    _status->setVisible(!asking || _gate->hostAway());
    // Retry is offered only in the two states that keep the console locked behind a countdown.
    _retry->setVisible(state == State::Unknown || state == State::NoPasswordSet);
    // One site down never hides the others.
    _switchHost->setVisible(state != State::Open);
    _fleet->setVisible(state != State::Open);
    if (state == State::Unknown || state == State::NoPasswordSet)
        _ticker->start();
    else
        _ticker->stop();
    // Leaving the asking state drops any old error, so it does not come back when asking starts
    // again.
    if (!asking)
        _errorKind = Error::None;
    retranslate();
    // isVisible keeps the page from focusing before it is shown; showEvent covers that case.
    if (asking && isVisible())
        _focusInputSoon();
}

QString PasswordPage::errorText() const
{
    // Reported only while an error kind is set, whatever text the label still holds.
    return _errorKind != Error::None ? _error->text() : QString();
}

QString PasswordPage::statusText() const
{
    return _status->isVisibleTo(this) ? _status->text() : QString();
}

bool PasswordPage::isMasked() const
{
    return _hidden;
}

void PasswordPage::retranslate()
{
    using State = PasswordGateController::State;
    const QString name = _gate->systemName();
    // The gate's system name wins; the config's name is the fallback when the gate has none.
    setWindowTitle(name.isEmpty() ? _config.systemName : name);
    _input->setPlaceholderText(globals::tr(QStringLiteral("请输入密码"), QStringLiteral("Please enter password")));
    _confirm->setText(globals::tr(QStringLiteral("确认进入"), QStringLiteral("Confirm")));
    _retry->setText(globals::tr(QStringLiteral("立即重试"), QStringLiteral("Retry now")));
    _switchHost->setText(globals::tr(QStringLiteral("切换主机…"), QStringLiteral("Switch host…")));
    _fleet->setText(globals::tr(QStringLiteral("主机总览"), QStringLiteral("All hosts")));
    const QString retryIn = globals::tr(QStringLiteral("%1 秒后自动重试。"), QStringLiteral("Retrying in %1 s."))
                                .arg(_gate->secondsToRetry());
    // Example: a problem of "timeout" gives the away notice, " (timeout)", a newline, then the
    // still-trying line.
    const QString away = hostAwayNotice() + QStringLiteral(" (") + _gate->problem() + QStringLiteral(")\n")
                         + globals::tr(QStringLiteral("正在继续连接主机。"), QStringLiteral("Still trying to reach the host."));
    switch (_gate->state()) {
    case State::NeedsPassword:
    // Open shows the same heading and status as NeedsPassword.
    case State::Open:
        _heading->setText(globals::tr(QStringLiteral("请输入登录密码"), QStringLiteral("Please enter login password")));
        _status->setText(_gate->hostAway() ? away : QString());
        break;
    case State::Checking:
        _heading->setText(globals::tr(QStringLiteral("正在连接主机"), QStringLiteral("Contacting the host")));
        _status->setText(globals::tr(QStringLiteral("正在确认主机是否需要登录密码…"),
                                     QStringLiteral("Checking whether the host requires a login password…")));
        break;
    case State::Unknown:
        _heading->setText(globals::tr(QStringLiteral("无法确认登录密码设置"), QStringLiteral("Login protection unknown")));
        _status->setText(globals::tr(QStringLiteral("无法确认主机是否需要登录密码（%1），暂不能进入。"),
                                     QStringLiteral("Cannot tell whether the host requires a login password (%1); "
                                                    "the console stays locked."))
                             .arg(_gate->problem())
                         + QLatin1Char('\n') + retryIn);
        break;
    case State::NoPasswordSet:
        _heading->setText(globals::tr(QStringLiteral("主机未设置登录密码"), QStringLiteral("No login password set")));
        _status->setText(globals::tr(QStringLiteral("主机已启用登录密码，但密码为空，无法验证。"
                                                    "请在主机上设置密码或关闭密码保护。"),
                                     QStringLiteral("The host requires a login password but holds an empty one, so no "
                                                    "entry can be checked. Set a password on the host or switch the "
                                                    "protection off."))
                         + QLatin1Char('\n') + (_gate->hostAway() ? away + QLatin1Char('\n') : QString()) + retryIn);
        break;
    }
    switch (_errorKind) {
    case Error::None:
        _error->clear();
        break;
    case Error::Empty:
        _error->setText(globals::tr(QStringLiteral("请输入密码"), QStringLiteral("Please enter password")));
        break;
    case Error::Wrong:
        _error->setText(globals::tr(QStringLiteral("密码错误，请重新输入"), QStringLiteral("Wrong password, please try again")));
        break;
    }
    _error->setVisible(_errorKind != Error::None);
}

void PasswordPage::toggleMask()
{
    _hidden = !_hidden;
    _input->setEchoMode(_hidden ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(eyeIcon(_hidden));
}

void PasswordPage::verify()
{
    // Entries outside NeedsPassword, such as Return pressed while checking, are ignored.
    if (_gate->state() != PasswordGateController::State::NeedsPassword)
        return;
    switch (_gate->verify(_input->text()).outcome) {
    case PasswordVerdict::Outcome::Empty:
        _errorKind = Error::Empty;
        break;
    case PasswordVerdict::Outcome::Wrong:
        _errorKind = Error::Wrong;
        // A wrong entry is cleared so the next try starts empty; an empty entry leaves the field
        // as it is.
        _input->clear();
        break;
    case PasswordVerdict::Outcome::Accepted:
        _errorKind = Error::None;
        _input->clear();
        return;   // the gate has opened
    }
    // Shows the Empty or Wrong error that was just set.
    retranslate();
}

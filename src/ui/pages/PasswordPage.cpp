#include "pages/PasswordPage.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "app/PasswordGate.h"

namespace {
QIcon eyeIcon(bool crossed)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x90, 0xA4, 0xAE), 2.5));
    QPainterPath eye;
    eye.moveTo(3, 16);
    eye.quadTo(16, 3, 29, 16);
    eye.quadTo(16, 29, 3, 16);
    p.drawPath(eye);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    if (crossed)
        p.drawLine(QPointF(6, 26), QPointF(26, 6));
    return QIcon(pixmap);
}
} // namespace

PasswordPage::PasswordPage(const AppConfig &config, const QString &expectedPassword, QWidget *parent)
    : QWidget(parent)
    , _config(config)
    , _expected(expectedPassword)
    , _heading(new QLabel(this))
    , _input(new QLineEdit(this))
    , _error(new QLabel(this))
    , _confirm(new QPushButton(this))
{
    setObjectName(QStringLiteral("passwordPage"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "#passwordPage{background:#0f1724;} QLabel#heading{color:white;font-size:22px;font-weight:600;}"
        "QLineEdit{background:#1c2635;color:white;border:1px solid #37474f;border-radius:6px;padding:8px;font-size:15px;}"
        "QLabel#error{color:#ef5350;font-size:13px;}"
        "QPushButton{background:#2196F3;color:white;border:none;border-radius:6px;font-size:16px;}"
        "QPushButton:pressed{background:#1976D2;}"));
    _heading->setObjectName(QStringLiteral("heading"));
    _error->setObjectName(QStringLiteral("error"));
    _input->setFixedWidth(280);
    _input->setEchoMode(QLineEdit::Password);
    _eye = _input->addAction(eyeIcon(true), QLineEdit::TrailingPosition);
    _confirm->setFixedSize(280, 48);
    _error->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(_heading, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(_input, 0, Qt::AlignHCenter);
    layout->addWidget(_error, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(_confirm, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(_confirm, &QPushButton::clicked, this, &PasswordPage::verify);
    connect(_input, &QLineEdit::returnPressed, this, &PasswordPage::verify);
    connect(_eye, &QAction::triggered, this, &PasswordPage::toggleMask);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &PasswordPage::retranslate);
    retranslate();

    // Let the operator type at once.
    QTimer::singleShot(100, this, [this] { _input->setFocus(Qt::OtherFocusReason); });
}

QString PasswordPage::errorText() const
{
    return _error->isVisible() || _errorKind != Error::None ? _error->text() : QString();
}

bool PasswordPage::isMasked() const
{
    return _hidden;
}

void PasswordPage::retranslate()
{
    setWindowTitle(_config.systemName);
    _heading->setText(globals::tr(QStringLiteral("请输入登录密码"), QStringLiteral("Please enter login password")));
    _input->setPlaceholderText(globals::tr(QStringLiteral("请输入密码"), QStringLiteral("Please enter password")));
    _confirm->setText(globals::tr(QStringLiteral("确认进入"), QStringLiteral("Confirm")));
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
    switch (verifyPassword(_input->text(), _expected).outcome) {
    case PasswordVerdict::Outcome::Empty:
        _errorKind = Error::Empty;
        break;
    case PasswordVerdict::Outcome::Wrong:
        _errorKind = Error::Wrong;
        _input->clear();
        break;
    case PasswordVerdict::Outcome::Accepted:
        _errorKind = Error::None;
        _expected.clear();
        emit passed(_config);
        return;
    }
    retranslate();
}

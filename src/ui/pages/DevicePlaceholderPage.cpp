/*
 * Builds a near-opaque page that covers its parent widget and shows a kind-dependent title, the
 * device's name, and a line with its ID, number and what the coming page will offer, plus a Back
 * button that closes it. The constructor lays out the labels, then retranslate fills every text,
 * and it runs again on each language change. The page watches its parent through an event filter,
 * so each parent resize stretches it to the parent's full rect. The first geometry is left to
 * whoever creates it.
 */
#include "pages/DevicePlaceholderPage.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "theme/Theme.h"

DevicePlaceholderPage::DevicePlaceholderPage(Kind kind, const DeviceDetail &detail, QWidget *parent)
    : QWidget(parent), _kind(kind), _detail(detail)
{
    setObjectName(QStringLiteral("DevicePlaceholderPage"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(32, 24, 32, 24);
    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setCursor(Qt::PointingHandCursor);
    // The page is dark; the toolkit's light button would stand out of it.
    theme::setRole(_back, "button");
    connect(_back, &QPushButton::clicked, this, &QWidget::close);
    auto *top = new QHBoxLayout();
    top->addWidget(_back);
    top->addStretch();
    box->addLayout(top);
    box->addStretch();
    // Makes each of the three centred, wrapping, plain-text labels from one pixel size, weight and
    // palette colour; plain text keeps a device name that contains markup from being rendered as
    // rich text.
    const auto styled = [this](int px, bool bold, const QColor &color) {
        auto *l = new QLabel(this);
        QFont f = font();
        f.setPixelSize(px);
        f.setBold(bold);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    _title = styled(18, false, theme::color(theme::Role::MutedText));
    _name = styled(30, true, theme::color(theme::Role::Text));
    _name->setObjectName(QStringLiteral("deviceName"));
    _info = styled(14, false, theme::color(theme::Role::MutedText));
    box->addWidget(_title);
    box->addWidget(_name);
    box->addWidget(_info);
    box->addStretch();
    // Connecting with this page as the context drops the connection when the page is destroyed.
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // Fills the texts once now; the signal only covers later language switches.
    retranslate();
    // Without a parent there is nothing to follow, so no filter is installed and the page keeps
    // whatever geometry it is given.
    if (parent)
        parent->installEventFilter(this);
}

QString DevicePlaceholderPage::titleText() const
{
    // Only Kind::Ups gets the UPS title; every other kind gets the generic device title.
    return _kind == Kind::Ups ? globals::tr(QStringLiteral("UPS详情"), QStringLiteral("UPS details"))
                              : globals::tr(QStringLiteral("设备详情"), QStringLiteral("Device details"));
}

void DevicePlaceholderPage::retranslate()
{
    _back->setText(globals::tr(QStringLiteral("返回"), QStringLiteral("Back")));
    _title->setText(titleText());
    _name->setText(_detail.name);
    // Example: id "A1" and address "3" in English give "ID: A1    No. 3", then a newline, then the
    // coming line for this page's kind.
    _info->setText(QStringLiteral("ID: ") + _detail.id + QStringLiteral("    ")
                   + globals::tr(QStringLiteral("编号"), QStringLiteral("No.")) + QStringLiteral(" ") + _detail.address
                   + QStringLiteral("\n")
                   + (_kind == Kind::Ups
                          ? globals::tr(QStringLiteral("即将提供：UPS 的实时数值、限值、告警判断与告警记录"),
                                        QStringLiteral("Coming: the UPS's live values, limits, alarm checks and alarm log"))
                          : globals::tr(QStringLiteral("即将提供：历史数据的查询、表格、趋势图、导出与打印"),
                                        QStringLiteral("Coming: history queries, table, trend chart, export and print"))));
}

void DevicePlaceholderPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor ground = theme::color(theme::Role::Window);
    // Alpha 245 of 255 lets the covered window show through only faintly.
    ground.setAlpha(245);
    p.fillRect(rect(), ground);
}

bool DevicePlaceholderPage::eventFilter(QObject *watched, QEvent *event)
{
    // Keep covering the window when it is resized.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is passed on and never swallowed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

#include "window/SideMenu.h"

#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/Globals.h"
#include "widgets/Icons.h"
#include "window/PageRegistry.h"
#include "theme/Theme.h"

namespace {
const QColor kMenuIcon = theme::color(theme::Role::Text);
}

SideMenu::SideMenu(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("sideMenu"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(6);
    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    for (qsizetype i = 0; i < pageSlots().size(); ++i) {
        QToolButton *item = makeItem(QStringLiteral("menuItem%1").arg(i), pageSlots().at(i).icon);
        item->setCheckable(true);
        _group->addButton(item, static_cast<int>(i));
        _items << item;
    }
    connect(_group, &QButtonGroup::idClicked, this, &SideMenu::pageSelected);
    if (!_items.isEmpty())
        _items.first()->setChecked(true);

    _ipItem = makeItem(QStringLiteral("menuIpItem"), Icons::Name::Router);
    _ipItem->setMinimumHeight(52);
    connect(_ipItem, &QToolButton::clicked, this, &SideMenu::gatewaysRequested);
    _fleet = makeItem(QStringLiteral("menuFleet"), Icons::Name::List);
    connect(_fleet, &QToolButton::clicked, this, &SideMenu::fleetRequested);
    layout->addStretch(1);
    _about = makeItem(QStringLiteral("menuAbout"), Icons::Name::Info);
    connect(_about, &QToolButton::clicked, this, &SideMenu::aboutRequested);
    _toggle = makeItem(QStringLiteral("menuToggle"), Icons::Name::ChevronRight);
    connect(_toggle, &QToolButton::clicked, this, &SideMenu::toggle);

    _animation = new QVariantAnimation(this);
    _animation->setDuration(AnimationMs);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setFixedWidth(value.toInt()); });
    setFixedWidth(targetWidth());
}

QToolButton *SideMenu::makeItem(const QString &name, Icons::Name icon)
{
    auto *item = new QToolButton(this);
    item->setObjectName(name);
    item->setIcon(Icons::icon(icon, kMenuIcon));
    item->setIconSize(QSize(22, 22));
    item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    item->setMinimumHeight(44);
    item->setCursor(Qt::PointingHandCursor);
    layout()->addWidget(item);
    return item;
}

int SideMenu::targetWidth() const
{
    if (_collapsed)
        return CollapsedWidth;
    return globals::language() == QLatin1String("EN") ? ExpandedWidthEnglish : ExpandedWidthChinese;
}

void SideMenu::toggle()
{
    _collapsed = !_collapsed;
    retranslate(_lanAddress);
}

void SideMenu::setSelected(int index)
{
    if (index < 0 || index >= _items.size())
        return;
    _selected = index;
    _items.at(index)->setChecked(true);
}

void SideMenu::retranslate(const QString &lanAddress)
{
    _lanAddress = lanAddress;
    const Qt::ToolButtonStyle style = _collapsed ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        QToolButton *item = _items.at(i);
        const QString text = globals::tr(QString::fromUtf8(pageSlots().at(i).chinese), QString::fromUtf8(pageSlots().at(i).english));
        item->setText(text);
        item->setToolTip(_collapsed ? text : QString());
        item->setToolButtonStyle(style);
        item->setChecked(i == _selected);
    }
    const QString ipLabel = globals::tr(QStringLiteral("IP设置"), QStringLiteral("IP Settings"));
    _ipItem->setText(_collapsed ? ipLabel : ipLabel + QLatin1Char('\n') + lanAddress);
    _ipItem->setToolTip(_collapsed ? ipLabel : QString());
    _ipItem->setToolButtonStyle(style);
    const QString fleetText = globals::tr(QStringLiteral("主机总览"), QStringLiteral("All hosts"));
    _fleet->setText(fleetText);
    _fleet->setToolTip(_collapsed ? fleetText : QString());
    _fleet->setToolButtonStyle(style);
    const QString aboutText = globals::tr(QStringLiteral("关于"), QStringLiteral("About"));
    _about->setText(aboutText);
    _about->setToolTip(_collapsed ? aboutText : QString());
    _about->setToolButtonStyle(style);
    const QString toggleText = _collapsed ? globals::tr(QStringLiteral("展开菜单"), QStringLiteral("Expand Menu"))
                                          : globals::tr(QStringLiteral("收起菜单"), QStringLiteral("Collapse Menu"));
    _toggle->setText(toggleText);
    _toggle->setToolTip(_collapsed ? toggleText : QString());
    _toggle->setToolButtonStyle(style);
    _toggle->setIcon(Icons::icon(_collapsed ? Icons::Name::ChevronRight : Icons::Name::ChevronLeft, kMenuIcon));
    applyWidth();
}

void SideMenu::applyWidth()
{
    const int target = targetWidth();
    if (_animation->state() == QAbstractAnimation::Running) {
        if (_animation->endValue().toInt() == target)
            return;
        _animation->stop();
    }
    if (width() == target && minimumWidth() == target)
        return;
    _animation->setStartValue(minimumWidth());
    _animation->setEndValue(target);
    _animation->start();
}

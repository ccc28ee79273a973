/*
 * Shows the device's identity card on the detail page: a band, an 80-unit picture, a clickable
 * elided name with a rename pencil, the product name, category and online badges, and Settings and
 * Refresh buttons whose clicks go out as signals. showEntry is how content changes: it stores the
 * entry, refreshes texts and the badge tone, and asks the shared PictureLoader for the photo. The
 * placeholder shows first. When the photo is here, at once or through loaded, it cross-fades in
 * over 400 ms, and the fade runs once per card. retranslate and resizeEvent work again from the
 * stored entry.
 */
#include "detailviews/DeviceIdentityCard.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "detail/DeviceDetailApi.h"
#include "detailviews/DetailWidgets.h"
#include "device/DeviceKinds.h"
#include "historyviews/HistoryIcons.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"
#include "widgets/PlainText.h"


namespace {

// The loader caches pictures 60 units square; onPictureLoaded re-crops them to this side.
constexpr int kPictureSide = 80;

QPixmap identityPlaceholder(int size)
{
    // Drawn at twice the pixel count with ratio 2, e.g. 160x160 pixels for a side of 80, so it
    // paints as size by size logical units.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size, size), 12, 12);
    p.fillPath(path, theme::color(theme::Role::Raised));
    // The device mark is 60 percent of the side, e.g. 48 for 80, offset by 16 on each axis to
    // centre it.
    const int mark = size * 6 / 10;
    p.drawPixmap(QPointF((size - mark) / 2.0, (size - mark) / 2.0),
                 Icons::pixmap(Icons::Name::Device, theme::color(theme::Role::MutedText), mark));
    return pm;
}

// At t 0 only `from` shows and at t 1 only `to`; at 0.5 each is drawn at half opacity. Both are
// drawn into from's logical size, so `to` is scaled to fit it.
QPixmap crossFade(const QPixmap &from, const QPixmap &to, qreal t)
{
    QPixmap out(from.size());
    out.setDevicePixelRatio(from.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(QPointF(0, 0), from.deviceIndependentSize());
    p.setOpacity(1.0 - t);
    p.drawPixmap(target, from, QRectF(from.rect()));
    p.setOpacity(t);
    p.drawPixmap(target, to, QRectF(to.rect()));
    return out;
}

} // namespace

// The placeholder is painted once, with the theme colours at construction, and is reused as the
// start of the fade.
DeviceIdentityCard::DeviceIdentityCard(PictureLoader *pictures, QWidget *parent)
    : QWidget(parent)
    , _pictures(pictures)
    , _placeholder(identityPlaceholder(kPictureSide))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _band = detailviews::band(this);
    column->addWidget(_band);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("instanceCard"));
    theme::setRole(card, "cardBody");
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(20, 14, 20, 14);
    cardRow->setSpacing(16);
    _picture = detailviews::plainLabel(card, QStringLiteral("devicePicture"));
    _picture->setFixedSize(kPictureSide, kPictureSide);
    _picture->setPixmap(_placeholder);
    cardRow->addWidget(_picture);

    auto *identity = new QVBoxLayout();
    identity->setSpacing(6);
    auto *nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    _name = detailviews::plainLabel(card, QStringLiteral("deviceName"));
    theme::setRole(_name, "titleText");
    _name->setCursor(Qt::PointingHandCursor);
    _name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The filter turns a mouse release on the name into renameRequested, the same signal the
    // pencil sends.
    _name->installEventFilter(this);
    _pencil = new QToolButton(card);
    _pencil->setObjectName(QStringLiteral("renameButton"));
    _pencil->setIcon(historyicons::icon(historyicons::Name::Pencil, theme::color(theme::Role::AccentHover), 16));
    _pencil->setAutoRaise(true);
    _pencil->setCursor(Qt::PointingHandCursor);
    theme::setRole(_pencil, "iconButton");
    connect(_pencil, &QToolButton::clicked, this, &DeviceIdentityCard::renameRequested);
    nameRow->addWidget(_name);
    nameRow->addWidget(_pencil);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    _productName = detailviews::plainLabel(card, QStringLiteral("productName"));
    theme::setRole(_productName, "note");
    identity->addWidget(_productName);
    auto *badges = new QHBoxLayout();
    badges->setSpacing(8);
    _categoryBadge = detailviews::plainLabel(card, QStringLiteral("categoryBadge"));
    theme::setRole(_categoryBadge, "chip");
    _onlineBadge = detailviews::plainLabel(card, QStringLiteral("onlineBadge"));
    badges->addWidget(_categoryBadge);
    badges->addWidget(_onlineBadge);
    badges->addStretch();
    identity->addLayout(badges);
    cardRow->addLayout(identity, 1);

    auto *buttons = new QVBoxLayout();
    buttons->setSpacing(8);
    const auto actionButton = [card](const QString &objectName, const char *tone, const QIcon &icon) {
        auto *b = new QPushButton(card);
        b->setObjectName(objectName);
        b->setFixedSize(72, 36);
        b->setIcon(icon);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("tone", QString::fromLatin1(tone));
        theme::setRole(b, "actionButton");
        return b;
    };
    _settingsButton = actionButton(QStringLiteral("settingsButton"), "accent",
                                   Icons::icon(Icons::Name::Settings, theme::color(theme::Role::OnAccent), 16));
    _refreshButton = actionButton(QStringLiteral("refreshStateButton"), "ok",
                                  Icons::icon(Icons::Name::Refresh, theme::color(theme::Role::OnAccent), 16));
    connect(_settingsButton, &QPushButton::clicked, this, &DeviceIdentityCard::settingsRequested);
    connect(_refreshButton, &QPushButton::clicked, this, &DeviceIdentityCard::refreshRequested);
    buttons->addWidget(_settingsButton);
    buttons->addWidget(_refreshButton);
    cardRow->addLayout(buttons);
    column->addWidget(card);

    // Without a loader there is no connection, showEntry skips fetching, and the placeholder
    // stays.
    if (_pictures)
        connect(_pictures, &PictureLoader::loaded, this, &DeviceIdentityCard::onPictureLoaded);
}

void DeviceIdentityCard::retranslate()
{
    _band->setText(globals::tr("实例信息", "Example information"));
    _settingsButton->setText(globals::tr("设置", "Settings"));
    _refreshButton->setText(globals::tr("刷新", "Refresh"));
    // Runs showEntry again on the stored entry so the badge texts and the elided name follow the
    // new language.
    showEntry(_shown, _hostUnreachable);
}

void DeviceIdentityCard::showEntry(const DeviceDetailCustom &current, bool hostUnreachable)
{
    _shown = current;
    _hostUnreachable = hostUnreachable;
    showName();
    _productName->setText(current.deviceDetail.productName);
    _categoryBadge->setText(devicekinds::getProductTypeText(current.productType));
    // The state is what the host last said; while the host itself does not
    // answer, "online" would be a claim nobody can back.
    const bool online = detail::isOnline(current.deviceDetail.state) && !hostUnreachable;
    _onlineBadge->setText(hostUnreachable ? globals::tr("主机不可达", "Host unreachable")
                          : online        ? globals::tr("在线", "Online")
                                          : globals::tr("离线", "Offline"));
    _onlineBadge->setProperty("isOnline", online);
    _onlineBadge->setProperty("tone", hostUnreachable ? QStringLiteral("unknown")
                                      : online        ? QStringLiteral("ok")
                                                      : QStringLiteral("alarm"));
    theme::setRole(_onlineBadge, "stateBadge");   // and re-polished for the new tone
    const QString url = current.deviceDetail.photoUrl;
    // Only a loadable address with a loader present is asked for; otherwise the picture already
    // shown stays.
    if (PictureLoader::isLoadable(url) && _pictures) {
        // Asks for it when it is not here yet; `loaded` brings it.
        const QPixmap photo = _pictures->picture(url);
        if (!photo.isNull() && !_fade)
            onPictureLoaded(url);
    }
}

void DeviceIdentityCard::showName()
{
    const QString name = _shown.deviceDetail.name;
    // One line: room for the picture, the pencil and the two buttons.
    _name->setText(QFontMetrics(_name->font()).elidedText(name, Qt::ElideRight, qMax(160, width() - 320)));
    _name->setToolTip(plaintext::toolTip(name));
}

void DeviceIdentityCard::onPictureLoaded(const QString &url)
{
    // The loader is shared, so loaded fires for other pages' pictures too. Those, and any arrival
    // once a fade exists, are ignored.
    if (url != _shown.deviceDetail.photoUrl || _fade || !_pictures)
        return;
    // If the cache was cleared in the meantime, this call starts a new fetch and returns null, and
    // the next loaded for this address tries again.
    const QPixmap loaded = _pictures->picture(url);
    if (loaded.isNull())
        return;
    // The 60-unit cached pixmap is converted back to an image and re-cropped into an 80-unit
    // square with radius 12, matching the placeholder's corners.
    const QPixmap photo = roundedPicture(loaded.toImage(), kPictureSide, 12);
    _fade = new QVariantAnimation(this);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(400);
    // The photo is captured by value, and each step of the animation paints a freshly blended
    // pixmap over the label.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this, photo](const QVariant &v) {
        _picture->setPixmap(crossFade(_placeholder, photo, v.toReal()));
    });
    // _fade is parented to the card and never reset, which is what keeps later pictures from
    // starting a second fade.
    _fade->start();
}

bool DeviceIdentityCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _name && event->type() == QEvent::MouseButtonRelease)
        emit renameRequested();
    // The release is passed on, not consumed, so the label still receives it.
    return QWidget::eventFilter(watched, event);
}

void DeviceIdentityCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width changes the room for the name, so it is elided again.
    showName();
}

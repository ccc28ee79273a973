/*
 * Builds and updates one device card of the grid. The header (name, product label, alarm badge, ID
 * and number lines) and the picture are made once in the constructor; the running view, the bottom
 * strip and the offline cover are chosen by the entry's kinds and rebuilt only when the view key
 * changes. Each built view registers a refresher closure that reads _entry, so setEntry either
 * rebuilds or just runs the refreshers. User actions leave through the callbacks: switches change
 * the local entry and report it, buttons and taps hand on the device or the index.
 */
#include "cards/DeviceItem.h"

#include <QFrame>

#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "alarmviews/AlarmCenter.h"
#include "alarmviews/CardAlarmMarks.h"
#include "app/Globals.h"
#include "cards/CardWidgets.h"
#include "cards/PictureLoader.h"
#include "theme/Theme.h"
#include "widgets/PlainText.h"

using devicekinds::BottomViewKind;
using devicekinds::RunningViewKind;

namespace {

// Fixed card colours, used whatever theme colours the rest of the window takes.
const QColor kCardFill(0x10, 0x27, 0x4a);
const QColor kCardBorder(0x1f, 0x4a, 0x80);
const QColor kDim(0x9d, 0xb1, 0xcc);
const QColor kAlarmText(0xff, 0x6b, 0x6b);
const QColor kAlarmBorder(0xff, 0x3b, 0x3b);

// A reading the host flags, or one outside a limit pair that makes sense,
// must not look like an ordinary one.
QColor readingColor(double value, double min, double max, bool flagged)
{
    // A flag from the host wins over the limits.
    if (flagged)
        return kAlarmText;
    // Limits count only when max is above min and the value is finite: with 10 to 30, 31 turns
    // red; with 0 to 0 no limits apply and the value stays white.
    if (std::isfinite(value) && max > min && (value > max || value < min))
        return kAlarmText;
    return Qt::white;
}

QString reading(bool present, double value, const QString &unit)
{
    // An absent or non-finite reading shows a dash instead of a number.
    if (!present || !std::isfinite(value))
        return QStringLiteral("-");
    return devicekinds::formatRunningValue(value) + unit;
}

QFont pixelFont(const QFont &base, int px, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// Painted labels keep their colour whatever palette the grid hands down.
ElidedLabel *label(const QString &text, int px, const QColor &color, QWidget *parent,
                   QFont::Weight weight = QFont::Normal)
{
    auto *l = new ElidedLabel(text, parent);
    // Derived from the parent's font and set in pixels, so sizes match the fixed card geometry.
    l->setFont(pixelFont(parent->font(), px, weight));
    l->setColor(color);
    // Fixed height so rows of labels do not stretch vertically.
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

QLabel *iconLabel(cardicons::Icon icon, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Pixmaps come from the shared icon cache, so many cards share one rendering.
    l->setPixmap(cardicons::pixmap(icon, size));
    l->setFixedSize(size, size);
    return l;
}

QPixmap genericPicture()
{
    // In Qt's pixmap cache, which the application empties before it goes.
    const QString key = QStringLiteral("deviceitem/generic");
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        // 120 device pixels at ratio 2 make a 60 by 60 logical picture, the size of the picture
        // label; the drawing below is in logical units.
        const qreal dpr = 2.0;
        pm = QPixmap(120, 120);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::Role::AccentSoft));
        p.drawRoundedRect(QRectF(0, 0, 60, 60), 8, 8);
        // The device icon sits centred with a 12 px rim of the soft background around it.
        p.drawPixmap(QRectF(12, 12, 36, 36), cardicons::pixmap(cardicons::Icon::Device, 36), QRectF());
        p.end();
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

// The bottom strip of limits: switches only where there is room for them.
class LimitsStrip : public QWidget
{
public:
    using QWidget::QWidget;
    // Filled by limitsStrip; resizeEvent shows or hides them together.
    QList<QWidget *> switches;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // All switches appear or vanish together, so the limits text keeps the whole row on a
        // narrow card.
        const bool room = width() >= DeviceItem::SwitchesMinWidth;
        for (QWidget *s : switches)
            s->setVisible(room);
    }
};

// Dark veil over an offline card. It takes no clicks itself, so a tap on
// it reaches the card (and opens the device) while the controls beneath
// stay out of reach.
class OfflineCover : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // About two thirds opaque black: the values show through dimly.
        p.setBrush(QColor(0, 0, 0, 165));
        // The same 10 px radius as the card's outline, so the veil follows its rounded corners.
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

DeviceItem::DeviceItem(DeviceItemCallbacks callbacks, CardServices services, QWidget *parent)
    : QWidget(parent), _callbacks(std::move(callbacks)), _alarms(services.alarms), _pictures(services.pictures)
{
    // Not opaque: the card paints a rounded rectangle and its corners must let the grid show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(3);

    _title = new ElidedLabel(QString(), this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setFont(pixelFont(font(), 15, QFont::Bold));
    _kindLabel = new ElidedLabel(QString(), this);
    _kindLabel->setObjectName(QStringLiteral("productLabel"));
    _kindLabel->setFont(pixelFont(font(), 11));
    _kindLabel->setColor(kDim);
    _kindLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _kindLabel->setMaximumWidth(130);   // the operator's name keeps most of the row
    // A small red badge at 9 points, fixed at 64 by 26 and hidden until an alarm.
    _alarmBadge = new StatusBadge(QString(), StatusBadge::Tone::Red, this, 9);
    _alarmBadge->setObjectName(QStringLiteral("alarmBadge"));
    _alarmBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _alarmBadge->setFixedSize(64, 26);
    _alarmBadge->hide();
    _idLine = new ElidedLabel(QString(), this);
    _idLine->setObjectName(QStringLiteral("deviceId"));
    _idLine->setFont(pixelFont(font(), 11));
    _idLine->setColor(kDim);
    _numberLine = new ElidedLabel(QString(), this);
    _numberLine->setObjectName(QStringLiteral("number"));
    _numberLine->setFont(pixelFont(font(), 11));
    _numberLine->setColor(kDim);
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_kindLabel);
    titleRow->addWidget(_alarmBadge);
    root->addLayout(titleRow);
    root->addWidget(_idLine);
    root->addWidget(_numberLine);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, kCardBorder);
    divider->setPalette(dp);
    root->addSpacing(2);
    root->addWidget(divider);
    root->addSpacing(2);

    _middle = new QHBoxLayout();
    _middle->setSpacing(8);
    _picture = new QLabel(this);
    _picture->setObjectName(QStringLiteral("picture"));
    _picture->setFixedSize(60, 60);
    _middle->addWidget(_picture, 0, Qt::AlignVCenter);
    // Stretch 1: the middle row takes whatever height the header and bottom strip leave.
    root->addLayout(_middle, 1);

    // Empty here; rebuildViews adds the bottom strip of the current kind.
    _bottomHolder = new QVBoxLayout();
    _bottomHolder->setContentsMargins(0, 0, 0, 0);
    root->addLayout(_bottomHolder);

    if (_pictures)
        connect(_pictures, &PictureLoader::loaded, this, [this](const QString &url) {
            // The loader reports every finished picture; only the one this card currently shows is
            // applied, so a late load for a previous device is ignored.
            if (url == _pictureUrl)
                updatePicture();
        });
}

DeviceItem::~DeviceItem() = default;

DeviceItem::ViewKey DeviceItem::viewKeyOf(const DeviceDetailCustom &entry) const
{
    const DeviceDetail &d = entry.deviceDetail;
    // Holds everything that decides which widgets rebuildViews makes: both view kinds, offline
    // state, the language the captions were built in, and the product type that selects generic
    // columns. Readings are not part of it, so new values only refresh.
    ViewKey key;
    key.running = int(devicekinds::runningViewKind(d.productId, d.id, entry.productType));
    key.bottom = int(devicekinds::bottomViewKind(d.productId, d.id, entry.productType));
    key.offline = entry.isOffline();
    key.language = globals::language();
    key.category = entry.productType;
    return key;
}

void DeviceItem::setEntry(const DeviceDetailCustom &entry, qsizetype index)
{
    // The grid reuses cards: a card of the same kind may now show another device.
    const bool otherDevice = _entry.deviceDetail.id != entry.deviceDetail.id;
    // otherDevice compared against the previous entry, so it was taken before this overwrite.
    _entry = entry;
    _index = index;
    const DeviceDetail &d = _entry.deviceDetail;
    const bool english = globals::language() == QLatin1String("EN");

    // The operator's own name stays the title in every language; the
    // product label only sits beside it.
    _title->setText(_truncateName(d.name));
    // In English the product's name sits beside the title; in other languages it is empty and
    // hidden.
    _kindLabel->setText(english ? devicekinds::getEnName(d.productId) : QString());
    _kindLabel->setVisible(english && !_kindLabel->text().isEmpty());
    _idLine->setText(QStringLiteral("ID: ") + d.id);
    _numberLine->setText(globals::tr(QStringLiteral("编号"), QStringLiteral("No.")) + QStringLiteral(" ") + d.address);
    // The host's name, shown as written (it may look like markup).
    if (const QString tip = plaintext::toolTip(d.name); _title->toolTip() != tip)
        _title->setToolTip(tip);
    const bool alarm = _entry.anyAlarm();
    _alarmBadge->setText(globals::tr(QStringLiteral("告警"), QStringLiteral("ALARM")));
    // An offline card hides the alarm badge; its cover says Disconnected instead.
    _alarmBadge->setVisible(alarm && !_entry.isOffline());

    // The picture is looked up only when the URL changes or on the first bind, so repeated value
    // pushes cost no picture lookups.
    if (_pictureUrl != d.photoUrl || !_built) {
        _pictureUrl = d.photoUrl;
        updatePicture();
    }

    const ViewKey key = viewKeyOf(_entry);
    // A new view key rebuilds the views, which runs the refreshers; otherwise the existing views
    // only refresh from the new entry.
    if (!_built || key != _viewKey) {
        _viewKey = key;
        rebuildViews();
        update();
    } else {
        refreshValues();
        // Alarm marks are tied to a device ID, so a reused card attaches them again when it now
        // shows another device.
        if (otherDevice)
            CardAlarmMarks::attach(this, d.id, _running, _alarms);
    }
    // The card's own face changes only with its alarm edge; the views
    // repaint themselves where their values changed.
    const bool edge = alarm && !_entry.isOffline();
    if (edge != _alarmEdge) {
        _alarmEdge = edge;
        update();
    }
}

void DeviceItem::refreshValues()
{
    // Run in the order the views registered them; each reads the current _entry.
    for (const std::function<void()> &refresh : std::as_const(_refreshers))
        refresh();
}

void DeviceItem::rebuildViews()
{
    const DeviceDetail &d = _entry.deviceDetail;
    // Refreshers hold raw pointers into the views about to be discarded, so they go first.
    _refreshers.clear();
    // Old views go at once from the layout and the tree, but are freed
    // later: one of them may be the switch whose click brought us here.
    for (QPointer<QWidget> *old : {&_running, &_bottom, &_cover}) {
        // Any of the three may be null: a first build, or a card that was not offline, has nothing
        // there.
        if (*old) {
            (*old)->hide();
            (*old)->setParent(nullptr);
            (*old)->deleteLater();
        }
    }

    // The view registers its refreshers in _refreshers as it is made.
    _running = _getRunningView(d.productId, d.id, _entry.anyAlarm(), _entry.productType);
    if (_running->objectName().isEmpty())
        _running->setObjectName(QStringLiteral("runningView"));
    // The card's width is the grid's to decide: views give way rather than
    // widen the card.
    _running->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (_running->layout())
        _running->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Stretch 1 beside the fixed 60 px picture.
    _middle->addWidget(_running, 1);
    _running->show();

    _bottom = _getBottomView(d.productId, d.id, _entry);
    if (_bottom->objectName().isEmpty())
        _bottom->setObjectName(QStringLiteral("bottomView"));
    _bottom->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    if (_bottom->layout())
        _bottom->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Every bottom strip is 30 px high, so cards in a row line up.
    _bottom->setFixedHeight(30);
    _bottomHolder->addWidget(_bottom);
    _bottom->show();

    if (_entry.isOffline()) {
        // The cover keeps the pointer off the strip; disabling it keeps the
        // keyboard off too, so no switch under the cover can be flipped.
        _bottom->setEnabled(false);
        // Sized to the whole card and raised over every sibling; resizeEvent keeps it fitted.
        _cover = makeCover();
        _cover->setGeometry(rect());
        _cover->show();
        _cover->raise();
    }
    // Marked built before the refreshers run, so the next setEntry compares keys instead of
    // rebuilding.
    _built = true;
    refreshValues();
    // Alarm marks attach to the fresh running view; the old one is already gone.
    CardAlarmMarks::attach(this, d.id, _running, _alarms);
}

void DeviceItem::updatePicture()
{
    QPixmap pm;
    // Without a URL or a loader, or when the loader returns a null pixmap, the shared generic
    // picture is shown; the loaded signal calls this again later.
    if (!_pictureUrl.isEmpty() && _pictures)
        pm = _pictures->picture(_pictureUrl);
    _picture->setPixmap(pm.isNull() ? genericPicture() : pm);
}

QWidget *DeviceItem::_getRunningView(const QString &productId, const QString &deviceId, bool alarm,
                                     const QString &category)
{
    using Tone = StatusBadge::Tone;
    struct Look { QString alarmZh, alarmEn, normalZh, normalEn; Tone normalTone; };
    // A state badge follows the alarm flag in place.
    const auto stateBadge = [this](Look look) {
        auto *view = new StatusBadge(QString(), Tone::Red, this);
        _refreshers.append([this, view, look] {
            const bool on = _entry.anyAlarm();
            view->setText(on ? globals::tr(look.alarmZh, look.alarmEn) : globals::tr(look.normalZh, look.normalEn));
            view->setTone(on ? Tone::Red : look.normalTone);
        });
        return view;
    };
    Q_UNUSED(alarm);
    switch (devicekinds::runningViewKind(productId, deviceId, category)) {
    case RunningViewKind::TemperatureHumidity:
        return temperatureHumidityView();
    case RunningViewKind::Power:
        return stateBadge({QStringLiteral("市电断电"), QStringLiteral("POWER OFF"), QStringLiteral("市电正常"),
                           QStringLiteral("POWER NORMAL"), Tone::Blue});
    case RunningViewKind::Smoke:
        return stateBadge({QStringLiteral("烟雾报警"), QStringLiteral("SMOKE ALARM"), QStringLiteral("状态正常"),
                           QStringLiteral("SAFE"), Tone::Green});
    case RunningViewKind::WaterImmersion:
        return stateBadge({QStringLiteral("水浸报警"), QStringLiteral("WATER ALARM"), QStringLiteral("状态正常"),
                           QStringLiteral("SAFE"), Tone::Blue});
    case RunningViewKind::InfraredIntrusion: {
        StatusBadge *view = stateBadge({QStringLiteral("入侵报警"), QStringLiteral("INTRUSION ALARM"),
                                        QStringLiteral("状态正常"), QStringLiteral("SAFE"), Tone::Green});
        // A gentle blink draws the eye to an intrusion without shouting.
        QPointer<OpacityPulse> pulse;
        // The QPointer is captured by value in a mutable closure, so it persists across refreshes:
        // the pulse is made on the first alarm and reused after; it reads null once the pulse is
        // destroyed with the view.
        _refreshers.append([this, view, pulse]() mutable {
            if (_entry.anyAlarm()) {
                if (!pulse) {
                    // 0.6 low and 700 ms each way: slower and shallower than the value badge's
                    // pulse.
                    pulse = new OpacityPulse(view, 0.6, 700);
                    pulse->setObjectName(QStringLiteral("intrusionPulse"));
                }
                pulse->start();
            } else if (pulse) {
                pulse->stop();
            }
        });
        return view;
    }
    case RunningViewKind::AudibleVisual: {
        auto *view = new QWidget(this);
        auto *box = new QVBoxLayout(view);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(2);
        ElidedLabel *state = label(QString(), 28, Qt::white, view, QFont::Bold);
        state->setAlignment(Qt::AlignCenter);
        // Shrinks instead of eliding, so the state word is read whole down to 9 px.
        state->setShrinkToFit(true);
        ElidedLabel *caption = label(globals::tr(QStringLiteral("声光报警器"), QStringLiteral("Audible-visual Alarm")), 11,
                                kDim, view);
        caption->setAlignment(Qt::AlignCenter);
        box->addStretch();
        box->addWidget(state);
        box->addWidget(caption);
        box->addStretch();
        _refreshers.append([this, state] {
            const bool on = _entry.anyAlarm();
            state->setText(on ? globals::tr(QStringLiteral("报警"), QStringLiteral("ALARM"))
                              : globals::tr(QStringLiteral("正常"), QStringLiteral("SAFE")));
            state->setColor(on ? kAlarmText : QColor(Qt::white));
        });
        return view;
    }
    case RunningViewKind::Camera: {
        auto *view = new QWidget(this);
        auto *box = new QHBoxLayout(view);
        box->setContentsMargins(0, 0, 0, 0);
        auto *stream = new StreamView(view);
        stream->setObjectName(QStringLiteral("streamView"));
        stream->setSource(QUrl());   // nothing supplies a stream address
        box->addStretch();
        box->addWidget(stream, 0, Qt::AlignCenter);
        box->addStretch();
        return view;
    }
    case RunningViewKind::WindSpeed: {
        auto *view = new QWidget(this);
        auto *box = new QHBoxLayout(view);
        box->setContentsMargins(0, 0, 0, 0);
        box->addStretch();
        // A 26 px wind icon beside the value, centred by the stretches on both sides.
        box->addWidget(iconLabel(cardicons::Icon::Wind, 26, view));
        ElidedLabel *speed = label(QString(), 22, Qt::white, view, QFont::Bold);
        speed->setObjectName(QStringLiteral("windValue"));
        speed->setShrinkToFit(true);
        box->addWidget(speed);
        box->addStretch();
        // The sensor's own reading: the host sends wind speed as "temp".
        _refreshers.append([this, speed] {
            speed->setText(reading(_entry.hasTemp, _entry.temp, QStringLiteral(" m/s")));
            speed->setColor(_entry.anyAlarm() ? kAlarmText : QColor(Qt::white));
        });
        return view;
    }
    case RunningViewKind::Generic:
        break;
    }
    return genericRunningView(alarm, category);
}

QWidget *DeviceItem::genericRunningView(bool, const QString &category)
{
    const devicekinds::ColumnConfig config = _getColumnConfig(category);
    // Without a column configuration for this product type, a single badge shows only alarm or
    // normal.
    if (config.names.isEmpty() || config.keys.isEmpty()) {
        auto *badge = new StatusBadge(QString(), StatusBadge::Tone::Green, this);
        _refreshers.append([this, badge] {
            const bool on = _entry.anyAlarm();
            badge->setText(on ? globals::tr(QStringLiteral("告警中"), QStringLiteral("ALARM"))
                              : globals::tr(QStringLiteral("状态正常"), QStringLiteral("NORMAL")));
            badge->setTone(on ? StatusBadge::Tone::Red : StatusBadge::Tone::Green);
        });
        return badge;
    }

    auto *view = new QWidget(this);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (qsizetype i = 0; i < config.names.size(); ++i) {
        // A name without a matching key is read with an empty key.
        const QString key = i < config.keys.size() ? config.keys.at(i) : QString();
        // The first value decides the column's widget: an alarm-badge value gives a badge,
        // anything else a number; refreshes change only text and colour, so the kind can change
        // only at the next rebuild.
        const devicekinds::ColumnValue first = devicekinds::genericColumnValue(key, _entry);
        auto *column = new QVBoxLayout();
        column->setSpacing(2);
        if (first.kind == devicekinds::ColumnValue::Kind::AlarmBadge) {
            auto *badge = new StatusBadge(QString(), StatusBadge::Tone::Green, view, 16);
            column->addWidget(badge, 1);
            _refreshers.append([this, badge, key] {
                const devicekinds::ColumnValue value = devicekinds::genericColumnValue(key, _entry);
                badge->setText(value.text);
                badge->setTone(value.alarm ? StatusBadge::Tone::Red : StatusBadge::Tone::Green);
            });
        } else {
            ElidedLabel *number = label(QString(), 22, Qt::white, view, QFont::Bold);
            number->setAlignment(Qt::AlignCenter);
            // Ignored width lets the columns share the row evenly at stretch 1 each, and
            // shrink-to-fit keeps numbers whole.
            number->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            number->setShrinkToFit(true);
            column->addWidget(number, 1);
            _refreshers.append([this, number, key] {
                const devicekinds::ColumnValue value = devicekinds::genericColumnValue(key, _entry);
                number->setText(value.text);
                number->setColor(value.alarm ? kAlarmText : QColor(Qt::white));
            });
        }
        ElidedLabel *caption = label(config.names.at(i), 11, kDim, view);
        caption->setAlignment(Qt::AlignCenter);
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        column->addWidget(caption);
        row->addLayout(column, 1);
    }
    return view;
}

QWidget *DeviceItem::temperatureHumidityView()
{
    auto *view = new QWidget(this);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch();
    row->addWidget(iconLabel(cardicons::Icon::Thermometer, 24, view));
    ElidedLabel *temp = label(QString(), 24, Qt::white, view, QFont::Bold);
    temp->setObjectName(QStringLiteral("tempValue"));
    temp->setShrinkToFit(true);
    row->addWidget(temp);
    row->addSpacing(12);
    row->addWidget(iconLabel(cardicons::Icon::Drop, 22, view));
    ElidedLabel *humi = label(QString(), 24, Qt::white, view, QFont::Bold);
    humi->setObjectName(QStringLiteral("humiValue"));
    humi->setShrinkToFit(true);
    row->addWidget(humi);
    row->addStretch();
    _refreshers.append([this, temp, humi] {
        const DeviceDetailCustom &e = _entry;
        temp->setText(reading(e.hasTemp, e.temp, QStringLiteral("°")));
        // Each reading is coloured by its own flag and limit pair, so temperature may be red while
        // humidity stays white.
        temp->setColor(readingColor(e.temp, e.tempMin, e.tempMax, e.isAlarmTemp));
        humi->setText(reading(e.hasHumi, e.humi, QStringLiteral("%")));
        humi->setColor(readingColor(e.humi, e.humiMin, e.humiMax, e.isAlarmHumi));
    });
    return view;
}

QWidget *DeviceItem::_getBottomView(const QString &productId, const QString &deviceId, const DeviceDetailCustom &entry)
{
    switch (devicekinds::bottomViewKind(productId, deviceId, entry.productType)) {
    case BottomViewKind::TemperatureHumidityLimits:
        return limitsStrip();
    case BottomViewKind::SmokeAlarmSwitch:
        // The smoke card's switch is live and starts from the temperature switch field.
        return switchStrip(globals::tr(QStringLiteral("报警启用"), QStringLiteral("Alarm Switch")), entry.isAlarmTempSwitch,
                           true, QStringLiteral("smokeSwitch"));
    case BottomViewKind::SilenceButton: {
        auto *button = new QPushButton(globals::tr(QStringLiteral("关闭声光报警"), QStringLiteral("Silence Alarm")), this);
        button->setObjectName(QStringLiteral("silenceButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setAutoFillBackground(true);
        QPalette pal = button->palette();
        pal.setColor(QPalette::Button, theme::color(theme::Role::AlarmSoft));
        pal.setColor(QPalette::Window, theme::color(theme::Role::AlarmSoft));
        pal.setColor(QPalette::ButtonText, theme::color(theme::Role::Alarm));
        button->setPalette(pal);
        button->setFont(pixelFont(font(), 13, QFont::DemiBold));
        const QString id = deviceId;
        connect(button, &QPushButton::clicked, this, [this, id] {
            // Only the ID is handed on; with no callback set the button does nothing.
            if (_callbacks.onSilenceAlarm)
                _callbacks.onSilenceAlarm(id);
        });
        return button;
    }
    case BottomViewKind::WaterAlarmIndicator:
        // Shown checked and disabled, so it cannot be flipped.
        return switchStrip(globals::tr(QStringLiteral("水浸告警"), QStringLiteral("Water Alarm")), true, false,
                           QStringLiteral("indicatorSwitch"));
    case BottomViewKind::AlarmScheduleButton: {
        auto *button = new QPushButton(cardicons::pixmap(cardicons::Icon::Schedule, 16),
                                       globals::tr(QStringLiteral("报警时段设置"), QStringLiteral("Alarm Schedule")), this);
        button->setObjectName(QStringLiteral("scheduleButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, theme::color(theme::Role::AccentHover));
        button->setPalette(pal);
        button->setFont(pixelFont(font(), 13));
        connect(button, &QPushButton::clicked, this, [this] {
            // Reads _entry at click time, so the callback gets the device currently bound to this
            // card.
            if (_callbacks.onAlarmSchedule)
                _callbacks.onAlarmSchedule(_entry.deviceDetail);
        });
        return button;
    }
    case BottomViewKind::WindAlarmIndicator:
        return switchStrip(globals::tr(QStringLiteral("风速告警"), QStringLiteral("Wind Alarm")), true, false,
                           QStringLiteral("indicatorSwitch"));
    case BottomViewKind::Generic:
        break;
    }
    return switchStrip(globals::tr(QStringLiteral("报警开关"), QStringLiteral("Alarm Switch")), true, false,
                       QStringLiteral("indicatorSwitch"));
}

QWidget *DeviceItem::limitsStrip()
{
    auto *strip = new LimitsStrip(this);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    const auto limitLabel = [&](const QString &text, const QString &name) {
        auto *l = new ElidedLabel(text, strip);
        l->setObjectName(name);
        l->setFont(pixelFont(font(), 12));
        l->setColor(theme::color(theme::Role::Text));
        return l;
    };
    const auto makeSwitch = [&](bool checked, devicelist::AlarmSwitch which, const QString &name) {
        auto *s = new ToggleSwitch(strip);
        s->setObjectName(name);
        s->setChecked(checked);
        // Hidden until the strip's first resize decides whether there is room.
        s->setVisible(false);
        // clicked carries the new checked state; the refresher's setChecked does not emit clicked,
        // so syncing from the store never writes back.
        connect(s, &ToggleSwitch::clicked, this, [this, which](bool v) { applySwitch(which, v); });
        strip->switches.append(s);
        return s;
    };
    row->addWidget(iconLabel(cardicons::Icon::Thermometer, 14, strip));
    ElidedLabel *tempLimits = limitLabel(QString(), QStringLiteral("tempLimits"));
    row->addWidget(tempLimits, 1);
    ToggleSwitch *tempSwitch = makeSwitch(_entry.isAlarmTempSwitch, devicelist::AlarmSwitch::Temperature,
                                          QStringLiteral("tempSwitch"));
    row->addWidget(tempSwitch);
    row->addSpacing(6);
    row->addWidget(iconLabel(cardicons::Icon::Drop, 14, strip));
    ElidedLabel *humiLimits = limitLabel(QString(), QStringLiteral("humiLimits"));
    row->addWidget(humiLimits, 1);
    ToggleSwitch *humiSwitch = makeSwitch(_entry.isAlarmHumiSwitch, devicelist::AlarmSwitch::Humidity,
                                          QStringLiteral("humiSwitch"));
    row->addWidget(humiSwitch);
    _refreshers.append([this, tempLimits, humiLimits, tempSwitch, humiSwitch] {
        const DeviceDetailCustom &e = _entry;
        // Each limit pair reads min~max followed by its unit.
        tempLimits->setText(devicekinds::formatLimit(e.tempMin) + QStringLiteral("~") + devicekinds::formatLimit(e.tempMax)
                            + QStringLiteral("℃"));
        humiLimits->setText(devicekinds::formatLimit(e.humiMin) + QStringLiteral("~") + devicekinds::formatLimit(e.humiMax)
                            + QStringLiteral("%"));
        tempSwitch->setChecked(e.isAlarmTempSwitch);
        humiSwitch->setChecked(e.isAlarmHumiSwitch);
    });
    return strip;
}

QWidget *DeviceItem::switchStrip(const QString &caption, bool checked, bool live, const QString &objectName)
{
    auto *strip = new QWidget(this);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    ElidedLabel *text = label(caption, 13, theme::color(theme::Role::Text), strip);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    auto *s = new ToggleSwitch(strip);
    s->setObjectName(objectName);
    s->setChecked(checked);
    // A non-live switch is disabled, shows the given state and gets no handler or refresher.
    s->setEnabled(live);
    if (live) {
        // The smoke switch is the device's temperature alarm switch.
        connect(s, &ToggleSwitch::clicked, this,
                [this](bool v) { applySwitch(devicelist::AlarmSwitch::Temperature, v); });
        // A live switch follows the stored temperature switch on every refresh.
        _refreshers.append([this, s] { s->setChecked(_entry.isAlarmTempSwitch); });
    }
    row->addWidget(s);
    return strip;
}

void DeviceItem::applySwitch(devicelist::AlarmSwitch which, bool value)
{
    // A pointer to member picks the field once, so the local write and the store update below
    // change the same field.
    bool DeviceDetailCustom::*field = which == devicelist::AlarmSwitch::Temperature
                                          ? &DeviceDetailCustom::isAlarmTempSwitch
                                          : &DeviceDetailCustom::isAlarmHumiSwitch;
    // Written locally first so the card shows the flip before the store's update comes back.
    _entry.*field = value;
    const DeviceDetailCustom changed = _entry;
    const QString deviceId = changed.deviceDetail.id;
    // When onUpdateEntry is set it gets a mutator applied to the stored entry found by ID; only
    // without it is the whole changed copy sent by index.
    const qsizetype index = _index;
    // The callbacks may rebuild this card; everything needed is copied above.
    if (_callbacks.onUpdateEntry)
        _callbacks.onUpdateEntry(deviceId, [field, value](DeviceDetailCustom &entry) { entry.*field = value; });
    else if (_callbacks.onEntryChanged)
        _callbacks.onEntryChanged(index, changed);
    // Reported after the store update, whichever of the two paths was taken.
    if (_callbacks.onAlarmSwitch)
        _callbacks.onAlarmSwitch(deviceId, which, value);
}

QWidget *DeviceItem::makeCover()
{
    auto *cover = new OfflineCover(this);
    cover->setObjectName(QStringLiteral("offlineCover"));
    auto *box = new QVBoxLayout(cover);
    box->setSpacing(8);
    box->addStretch();
    auto *badge = new StatusBadge(globals::tr(QStringLiteral("设备未连接"), QStringLiteral("Disconnected")),
                                  StatusBadge::Tone::Red, cover, 16);
    badge->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Fixed at 44 px high between two stretches, so the badge sits in the middle of the card.
    badge->setFixedHeight(44);
    box->addWidget(badge);
    // The device's number is in the header, which the veil leaves readable;
    // a second copy here would sit over the values.
    box->addStretch();
    return cover;
}

bool DeviceItem::isCovered() const
{
    // isVisibleTo(this) asks whether the cover would show if the card did, so the answer is the
    // same for a card that is itself hidden.
    return _cover && _cover->isVisibleTo(this);
}

QStringList DeviceItem::texts() const
{
    QStringList out;
    const QList<QWidget *> all = findChildren<QWidget *>();
    // Only children visible relative to the card count; the order is that of findChildren.
    for (QWidget *w : all) {
        if (!w->isVisibleTo(this))
            continue;
        // QLabels with empty text, such as the picture and icon labels, are skipped.
        if (auto *e = qobject_cast<ElidedLabel *>(w))
            out << e->text();
        else if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty())
            out << l->text();
        else if (auto *b = qobject_cast<StatusBadge *>(w))
            out << b->text();
        else if (auto *p = qobject_cast<QPushButton *>(w))
            out << p->text();
    }
    return out;
}

void DeviceItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An alarm keeps the card's edge red until it clears.
    p.setPen(QPen(_alarmEdge ? kAlarmBorder : kCardBorder, _alarmEdge ? 2 : 1));
    // Lighter at the top, fading to the plain fill at the bottom.
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, kCardFill.lighter(112));
    fill.setColorAt(1, kCardFill);
    p.setBrush(fill);
    // Inset half a pixel so the outline stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void DeviceItem::mousePressEvent(QMouseEvent *event)
{
    // Accepting the left press makes this card the target of the matching release; other buttons
    // are passed on.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void DeviceItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap counts only if the release lands inside the card, so dragging off it cancels; the
    // index is the one the grid bound.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _callbacks.onTap)
        _callbacks.onTap(_index);
}

void DeviceItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cover is a plain child outside the layout, so it is resized by hand.
    if (_cover)
        _cover->setGeometry(rect());
}

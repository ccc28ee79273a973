/*
 * Implements the self-painted card pieces: a label that caches its text advance and elides or
 * shrinks, a switch whose track and knob geometry are static functions usable without a widget, a
 * glowing badge scaled to its space, an opacity fade driven by a looping two-step animation, a
 * pulsing value badge built on that fade, a pill tab, a video view with a spinner, and a cached
 * icon lookup. Setters store the value and schedule a repaint, and only changes that alter the
 * text's size also call updateGeometry so layouts ask for size hints again. Colours are read from
 * the theme at paint time, so a theme change shows on the next repaint.
 */
#include "cards/CardWidgets.h"

#include "theme/Theme.h"
#include "app/Globals.h"
#include "widgets/Icons.h"

#include <algorithm>

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTimer>

#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#endif

// --- ElidedLabel -------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QWidget(parent), _text(text)
{
    // Ignored horizontally: the layout may give the label any width, even less than the text
    // needs, and paint then elides or shrinks; the height stays that of one line of the font.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    // An identical text returns before the cached advance is dropped, so repeated equal readings
    // cost no measuring, relayout or repaint.
    if (_text == text)
        return;
    // A reading that keeps its width (21.5 -> 21.6) costs no relayout.
    const int before = textAdvance();
    _text = text;
    // -1 marks the cache stale; the textAdvance() call below measures the new text and refills it.
    _advance = -1;
    if (textAdvance() != before)
        updateGeometry();
    update();
}

int ElidedLabel::textAdvance() const
{
    // Measured lazily and kept until the text or font changes; _advance is mutable so the const
    // size hint and paint path can fill it.
    if (_advance < 0)
        _advance = fontMetrics().horizontalAdvance(_text);
    return _advance;
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // A new font changes every advance, so the cached one is dropped before the base class handles
    // the change.
    if (event->type() == QEvent::FontChange)
        _advance = -1;
    QWidget::changeEvent(event);
}

void ElidedLabel::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    // Alignment only moves the text inside the same box, so a repaint suffices and the size hint
    // stays.
    _alignment = alignment;
    update();
}

void ElidedLabel::setShrinkToFit(bool shrink)
{
    _shrink = shrink;
    update();
}

int ElidedLabel::drawnPixelSize() const
{
    QFont f = font();
    // A font sized in points reports pixelSize() as -1, so the metrics height is the starting size
    // instead.
    int px = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    if (!_shrink)
        return px;
    // Down to 9 px the reading stays legible; below that it is elided after all.
    while (px > 9) {
        f.setPixelSize(px);
        // Each step measures the whole text one pixel smaller: a 24 px reading 130 px wide in a
        // 100 px label is tried at 24, 23, 22 and so on until it fits, or stops at 9 px even if it
        // still does not fit.
        if (QFontMetrics(f).horizontalAdvance(_text) <= width())
            break;
        --px;
    }
    return px;
}

QSize ElidedLabel::sizeHint() const
{
    // A little slack: advances are rounded and bold glyphs overhang.
    return QSize(textAdvance() + 4, fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A zero minimum width lets layouts squeeze the label to nothing; only the height is held to
    // one line.
    return QSize(0, QFontMetrics(font()).height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(_color);
    // The rounded advance is below the width only when the exact one is too,
    // so such a text is drawn as it is, without measuring it again.
    if (textAdvance() < width()) {
        p.drawText(rect(), int(_alignment), _text);
        return;
    }
    QFont f = font();
    // Shrinking applies only to pixel-sized fonts, the same condition drawnPixelSize starts from.
    if (_shrink && f.pixelSize() > 0 && textAdvance() > width())
        f.setPixelSize(drawnPixelSize());
    p.setFont(f);
    // Whatever still does not fit at the chosen size is cut with a trailing ellipsis, measured in
    // the font actually drawn.
    p.drawText(rect(), int(_alignment), QFontMetrics(f).elidedText(_text, Qt::ElideRight, width()));
}

// --- ToggleSwitch ------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    // Checkable, so a click flips isChecked() and clicked(bool) carries the new state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Fixed at the 36 by 20 size hint, so layouts never stretch the switch.
    setFixedSize(sizeHint());
}

QRectF ToggleSwitch::trackRect(QSize size)
{
    // A track at most half as high as long, centred: a switch stretched
    // taller than that keeps its shape.
    const qreal w = size.width() - 2;
    // At the 36 by 20 hint: w = 34, h = min(18, 34 / 1.8 ≈ 18.9) = 18, giving a track at (1, 1,
    // 34, 18); a taller box keeps h at w / 1.8 and centres it vertically.
    const qreal h = std::min<qreal>(size.height() - 2, w / 1.8);
    return QRectF(1, (size.height() - h) / 2, w, h);
}

QRectF ToggleSwitch::knobRect(QSize size, bool checked)
{
    const QRectF track = trackRect(size);
    // The knob is a circle inset 2 px from the track on every side: for the 18 px track d = 14, x
    // = 3 when off and 35 - 2 - 14 = 19 when on.
    const qreal d = track.height() - 4;
    const qreal x = checked ? track.right() - 2 - d : track.left() + 2;
    return QRectF(x, track.top() + 2, d, d);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect(size());
    QColor on = theme::color(theme::Role::Accent);
    QColor off = theme::color(theme::Role::Border).lighter(130);
    // A disabled switch keeps its on or off colour at reduced alpha, and its knob turns muted
    // below.
    if (!isEnabled()) {
        on.setAlpha(150);
        off.setAlpha(150);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    // A corner radius of half the height makes the track a pill.
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    p.setBrush(isEnabled() ? theme::color(theme::Role::OnAccent) : theme::color(theme::Role::MutedText));
    p.drawEllipse(knobRect(size(), isChecked()));
}

// --- StatusBadge -------------------------------------------------------------

StatusBadge::StatusBadge(const QString &text, Tone tone, QWidget *parent, int pointSize)
    : QWidget(parent), _text(text), _tone(tone), _pointSize(pointSize)
{
    // Expanding both ways so the badge takes whatever space the card leaves and paint scales the
    // text into it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StatusBadge::setText(const QString &text)
{
    if (_text == text)
        return;
    _text = text;
    // New text changes the size hint; a tone change only recolours.
    updateGeometry();
    update();
}

void StatusBadge::setTone(Tone tone)
{
    if (_tone == tone)
        return;
    _tone = tone;
    update();
}

QSize StatusBadge::sizeHint() const
{
    QFont f = font();
    f.setPointSize(_pointSize);
    f.setBold(true);
    const QFontMetrics fm(f);
    // Room for the bold text at the badge's point size plus 36 px across and 16 px down.
    return QSize(fm.horizontalAdvance(_text) + 36, fm.height() + 16);
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The state's role colour, lit from above and glowing a little.
    theme::Role role = theme::Role::Accent;
    // Each tone maps to a theme role; Blue keeps the accent default.
    switch (_tone) {
    case Tone::Red:
        role = theme::Role::Alarm;
        break;
    case Tone::Green:
        role = theme::Role::Ok;
        break;
    case Tone::Blue:
        role = theme::Role::Accent;
        break;
    }
    const QColor base = theme::color(role);
    const QColor top = base.lighter(125);
    const QColor bottom = base.darker(140);
    const QColor glow = base.lighter(115);

    QFont f = font();
    f.setPointSize(_pointSize);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    const QFontMetrics fm(f);
    const qreal textWidth = fm.horizontalAdvance(_text);
    const qreal glowMargin = 5;
    // A 5 px margin on every side keeps the outermost glow ring inside the widget.
    const QRectF area = QRectF(rect()).adjusted(glowMargin, glowMargin, -glowMargin, -glowMargin);
    const qreal naturalW = textWidth + 28;
    const qreal naturalH = fm.height() + 10;
    // Never above 1, so the badge only shrinks: a natural 200x50 badge in a 100x40 area gets scale
    // min(1, 0.5, 0.8) = 0.5 and is drawn 100x25, centred.
    const qreal scale = std::min({1.0, area.width() / naturalW, area.height() / naturalH});
    const QSizeF size(naturalW * scale, naturalH * scale);
    const QRectF badge(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                       size.height());
    // A badge up to 20 px high becomes a full pill; taller ones keep 10 px corners.
    const qreal radius = std::min(badge.height() / 2, 10.0);

    // Glow: a few widening translucent outlines.
    p.setBrush(Qt::NoBrush);
    // Widest and faintest ring first: i = 4 draws a 6.4 px pen at alpha 22, 3.2 px outside the
    // badge; i = 1 draws a 1.6 px pen at alpha 88, 0.8 px out, so the glow brightens towards the
    // edge.
    for (int i = 4; i >= 1; --i) {
        QColor c = glow;
        c.setAlpha(22 * (5 - i));
        p.setPen(QPen(c, i * 1.6));
        p.drawRoundedRect(badge.adjusted(-i * 0.8, -i * 0.8, i * 0.8, i * 0.8), radius + i, radius + i);
    }
    QLinearGradient gradient(badge.topLeft(), badge.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(badge, radius, radius);

    p.save();
    // The text is laid out at its natural size around the origin and then scaled with the badge,
    // so it shrinks by the same factor instead of being elided.
    p.translate(badge.center());
    p.scale(scale, scale);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(-naturalW / 2, -naturalH / 2, naturalW, naturalH), Qt::AlignCenter, _text);
    p.restore();
}

// --- OpacityPulse ------------------------------------------------------------

OpacityPulse::OpacityPulse(QWidget *target, qreal low, int halfPeriodMs)
    : QObject(target), _target(target), _effect(new QGraphicsOpacityEffect(target)),
      _group(new QSequentialAnimationGroup(this))
{
    // Starts fully opaque so attaching the effect changes nothing on screen until start().
    _effect->setOpacity(1.0);
    target->setGraphicsEffect(_effect);   // the widget owns the effect from here
    // Both animations are children of the group and drive the same effect's opacity property; the
    // sequential group plays them down then up.
    auto *down = new QPropertyAnimation(_effect, "opacity", _group);
    down->setStartValue(1.0);
    down->setEndValue(low);
    down->setDuration(halfPeriodMs);
    down->setEasingCurve(QEasingCurve::InOutQuad);
    auto *up = new QPropertyAnimation(_effect, "opacity", _group);
    up->setStartValue(low);
    up->setEndValue(1.0);
    up->setDuration(halfPeriodMs);
    up->setEasingCurve(QEasingCurve::InOutQuad);
    _group->addAnimation(down);
    _group->addAnimation(up);
    // -1 loops without end; only stop() or destruction ends the pulse.
    _group->setLoopCount(-1);
}

OpacityPulse::~OpacityPulse()
{
    // Stops the animation before the group, a child of this object, is destroyed with it.
    _group->stop();
}

void OpacityPulse::start()
{
    // Guarded so the repeated calls made on each value refresh do nothing while the pulse already
    // runs.
    if (_group->state() != QAbstractAnimation::Running)
        _group->start();
}

void OpacityPulse::stop()
{
    _group->stop();
    // Reset to full opacity so a stopped pulse never leaves the widget faded at whatever point of
    // the cycle it reached.
    _effect->setOpacity(1.0);
}

bool OpacityPulse::isRunning() const
{
    return _group->state() == QAbstractAnimation::Running;
}

qreal OpacityPulse::opacity() const
{
    return _effect->opacity();
}

// --- AlarmValueWidget ----------------------------------------------------------

AlarmValueWidget::AlarmValueWidget(const QString &text, bool alarm, const QColor &color, QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setContentsMargins(8, 3, 8, 3);
    // The initial value goes through setValue, so construction and later updates share one path,
    // including making the pulse for an alarm.
    setValue(text, alarm, color);
}

void AlarmValueWidget::setValue(const QString &text, bool alarm, const QColor &color)
{
    setText(text);
    _alarm = alarm;
    _color = color;
    applyLook();
    if (_alarm) {
        // The fade is made on the first alarm and kept for later ones; 0.5 low with 500 ms each
        // way gives one full cycle a second.
        if (!_pulse)
            _pulse = new OpacityPulse(this, 0.5, 500);
        _pulse->start();
    } else if (_pulse) {
        // Leaving alarm stops the fade and restores full opacity; the pulse object stays for the
        // next alarm.
        _pulse->stop();
    }
}

void AlarmValueWidget::applyLook()
{
    QFont f = font();
    f.setPointSize(13);
    f.setWeight(_alarm ? QFont::DemiBold : QFont::Medium);
    setFont(f);
    QPalette pal = palette();
    // In alarm the text takes the window colour against the filled badge; otherwise the normal
    // text colour.
    pal.setColor(QPalette::WindowText, _alarm ? theme::color(theme::Role::Window) : theme::color(theme::Role::Text));
    setPalette(pal);
    update();
}

void AlarmValueWidget::paintEvent(QPaintEvent *event)
{
    {
        // Scoped so this painter ends before QLabel::paintEvent opens its own on the same widget;
        // the rounded background goes under the label's text.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(_color);
        // Only the alarm look gets an outline, in the same colour as the fill.
        p.setPen(_alarm ? QPen(_color, 1) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    QLabel::paintEvent(event);
}

// --- TabCapsule ------------------------------------------------------------------

TabCapsule::TabCapsule(const QString &label, bool selected, QWidget *parent)
    : QWidget(parent), _label(label), _selected(selected)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TabCapsule::setLabel(const QString &label)
{
    _label = label;
    updateGeometry();
    update();
}

void TabCapsule::setSelected(bool selected)
{
    _selected = selected;
    update();
}

QSize TabCapsule::sizeHint() const
{
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    const QFontMetrics fm(f);
    return QSize(fm.horizontalAdvance(_label) + 32, fm.height() + 14);
}

void TabCapsule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor lightBlue(0x6e, 0xc1, 0xff);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Radius of half the height, capped at 30, rounds the capsule's ends.
    const qreal radius = std::min(30.0, r.height() / 2);
    if (_selected) {
        QColor fill = lightBlue;
        // A selected capsule gets a 25% translucent fill with a solid outline of the same blue; an
        // unselected one draws no shape, only text.
        fill.setAlphaF(0.25);
        p.setBrush(fill);
        p.setPen(QPen(lightBlue, 1.5));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(r, radius, radius);
    QFont f = font();
    f.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(_selected ? theme::color(theme::Role::OnAccent) : theme::color(theme::Role::MutedText));
    // 14 px padding inside the 1 px inset, which sizeHint's extra 32 px allows for.
    const QRectF textRect = r.adjusted(14, 0, -14, 0);
    // A label longer than the capsule is elided at the right instead of widening it.
    p.drawText(textRect, Qt::AlignCenter, QFontMetrics(f).elidedText(_label, Qt::ElideRight, int(textRect.width())));
}

// --- StreamView ------------------------------------------------------------------

StreamView::StreamView(QWidget *parent) : QWidget(parent), _spin(new QTimer(this))
{
    // Fixed at 100 by 60, the same as sizeHint; paint fits a 16:9 band inside.
    setFixedSize(100, 60);
    _spin->setInterval(50);
    connect(_spin, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms: a full turn every 12 ticks, 600 ms.
        _angle = (_angle + 30) % 360;
        update();
    });
}

StreamView::~StreamView() = default;

void StreamView::setSource(const QUrl &url)
{
    // An empty URL means no stream: the spinner stops and paint shows the notice instead.
    _hasSource = !url.isEmpty();
    if (!_hasSource)
        _spin->stop();
    else if (isVisible() && _frame.isNull())
        _spin->start();
    update();
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    if (url.isEmpty())
        return;
    // Player and sink are made on the first non-empty source and reused for later ones.
    if (!_player) {
        _player = new QMediaPlayer(this);
        _sink = new QVideoSink(this);
        _player->setVideoSink(_sink);
        // Every frame is converted to an image and kept for paint; the first non-null one ends the
        // spinner.
        connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            _frame = frame.toImage();
            if (!_frame.isNull())
                _spin->stop();
            update();
        });
    }
    _player->setSource(url);
    _player->play();
#else
    Q_UNUSED(url);
#endif
}

bool StreamView::isSpinning() const
{
    // A source is set but no frame has been decoded yet; showEvent uses this to decide whether to
    // restart the timer.
    return _hasSource && _frame.isNull();
}

QString StreamView::notice() const
{
    return _hasSource ? QString() : globals::tr(QStringLiteral("未配置视频流"), QStringLiteral("No stream configured"));
}

void StreamView::showEvent(QShowEvent *)
{
    if (isSpinning())
        _spin->start();
}

void StreamView::hideEvent(QHideEvent *)
{
    // A hidden view stops the timer so an off-screen card spends no repaint ticks.
    _spin->stop();
}

void StreamView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 16:9 inside the fixed box.
    QRectF box = rect();
    const qreal h = box.width() * 9.0 / 16.0;
    // For the fixed 100x60 box: h = 56.25 fits, so the band is 100 by 56.25 at y = 1.875; a box
    // too short for its width is pillarboxed instead.
    if (h <= box.height())
        box = QRectF(0, (box.height() - h) / 2, box.width(), h);
    else
        box = QRectF((box.width() - box.height() * 16 / 9) / 2, 0, box.height() * 16 / 9, box.height());
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    // Clipping to the rounded band keeps both the frame and the dark fill inside its corners.
    p.setClipPath(clip);
    p.fillRect(box, theme::color(theme::Role::Window).darker(160));
    if (!_frame.isNull()) {
        p.drawImage(box, _frame);
        return;
    }
    if (!_hasSource) {
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        p.setPen(theme::color(theme::Role::MutedText));
        // Word wrap lets a longer translation break inside the small box.
        p.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, notice());
        return;
    }
    const QRectF spinner(box.center().x() - 9, box.center().y() - 9, 18, 18);
    p.setPen(QPen(theme::color(theme::Role::AccentHover), 2.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc takes sixteenths of a degree; the negative start angle makes the 270 degree arc turn
    // clockwise as _angle grows.
    p.drawArc(spinner, -_angle * 16, 270 * 16);
}

// --- icons -----------------------------------------------------------------------

namespace cardicons {

QPixmap pixmap(Icon icon, int size, const QColor &requested)
{
    // An invalid colour, the default, selects the accent.
    const QColor color = requested.isValid() ? requested : theme::color(theme::Role::AccentHover);
    // Qt's pixmap cache, not a static of our own: the application empties
    // it while it still can, so no pixmap outlives it.
    const QString key = QStringLiteral("cardicon/%1/%2/%3").arg(int(icon)).arg(size).arg(color.rgba());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Drawn by the one icon painter; the cache spares the cards a render per repaint.
    static constexpr Icons::Name names[] = {Icons::Name::ThermometerFilled, Icons::Name::DropFilled, Icons::Name::Wind,
                                            Icons::Name::Clock, Icons::Name::Device, Icons::Name::Refresh};
    // Indexed by the enum's value, so names[] must list the painter's icons in the same order as
    // cardicons::Icon.
    const QPixmap pm = Icons::pixmap(names[static_cast<int>(icon)], color, size);
    QPixmapCache::insert(key, pm);
    return pm;
}

} // namespace cardicons

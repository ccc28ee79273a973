#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QGraphicsOpacityEffect;
class QSequentialAnimationGroup;
class QTimer;
class QMediaPlayer;
class QVideoSink;

// Small views of the device card. They paint themselves instead of using
// style sheets so that a card stays cheap to build.

// A label that cuts its single line with an ellipsis.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return _text; }
    void setColor(const QColor &color);
    QColor color() const { return _color; }
    void setAlignment(Qt::Alignment alignment);
    // A reading must be read whole: instead of an ellipsis the text is
    // drawn smaller until it fits.
    void setShrinkToFit(bool shrink);
    bool shrinksToFit() const { return _shrink; }
    // The pixel size the text is drawn at in the current width.
    int drawnPixelSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The text's advance in the widget's font, measured once per text:
    // cards set a reading several times a second, and shaping is most of
    // what that costs.
    int textAdvance() const;

    QString _text;
    mutable int _advance = -1;
    QColor _color = Qt::white;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool _shrink = false;
};

// The on/off switch of the card's bottom strip.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 20); }
    // Where the track and the knob are drawn in a switch of `size`: the
    // knob always inside the track, at its right end when on.
    static QRectF trackRect(QSize size);
    static QRectF knobRect(QSize size, bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A status badge: red gradient with a red glow in alarm, green (or blue)
// with a matching glow otherwise. The text is drawn at 26 points and shrunk
// to fit the space the card leaves it.
class StatusBadge : public QWidget
{
    Q_OBJECT
public:
    enum class Tone { Red, Green, Blue };
    StatusBadge(const QString &text, Tone tone, QWidget *parent = nullptr, int pointSize = 26);
    QString text() const { return _text; }
    Tone tone() const { return _tone; }
    void setText(const QString &text);
    void setTone(Tone tone);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(40, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    Tone _tone;
    int _pointSize;
};

// Fades a widget between full opacity and `low` and back, each way taking
// `halfPeriodMs` with an ease-in-out curve, until stopped or destroyed.
class OpacityPulse : public QObject
{
    Q_OBJECT
public:
    OpacityPulse(QWidget *target, qreal low, int halfPeriodMs);
    ~OpacityPulse() override;
    void start();
    void stop();
    bool isRunning() const;
    qreal opacity() const;

private:
    QPointer<QWidget> _target;
    QGraphicsOpacityEffect *_effect;
    QSequentialAnimationGroup *_group;
};

// A value badge that pulses while in alarm (used by the UPS page).
class AlarmValueWidget : public QLabel
{
    Q_OBJECT
public:
    AlarmValueWidget(const QString &text, bool alarm, const QColor &color, QWidget *parent = nullptr);
    void setValue(const QString &text, bool alarm, const QColor &color);
    bool isAlarm() const { return _alarm; }
    // The fade exists once the badge has shown an alarm.
    OpacityPulse *pulse() const { return _pulse; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLook();
    bool _alarm = false;
    QColor _color;
    OpacityPulse *_pulse = nullptr;
};

// A pill-shaped tab label.
class TabCapsule : public QWidget
{
    Q_OBJECT
public:
    TabCapsule(const QString &label, bool selected, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setSelected(bool selected);
    QString label() const { return _label; }
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    bool _selected;
};

// The camera card's stream view: 16:9 video with a spinner until the first
// frame arrives. Without an address it says that no stream is configured: a
// spinner there would promise a picture that never comes.
class StreamView : public QWidget
{
    Q_OBJECT
public:
    explicit StreamView(QWidget *parent = nullptr);
    ~StreamView() override;
    void setSource(const QUrl &url);
    bool isSpinning() const;
    // What the view says instead of a picture; empty while a stream is set.
    QString notice() const;
    QSize sizeHint() const override { return QSize(100, 60); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *_spin;
    int _angle = 0;
    QImage _frame;
    bool _hasSource = false;
#ifdef ENVCONSOLE_HAVE_MULTIMEDIA
    QMediaPlayer *_player = nullptr;
    QVideoSink *_sink = nullptr;
#endif
};

// Icons drawn once and shared.
namespace cardicons {
// In this order: the icon painter's names are looked up by position.
enum class Icon { Thermometer, Drop, Wind, Schedule, Device, Refresh };
// No colour: the accent the cards use for their marks.
QPixmap pixmap(Icon icon, int size, const QColor &color = QColor());
}

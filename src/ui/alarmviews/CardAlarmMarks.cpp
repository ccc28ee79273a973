#include "alarmviews/CardAlarmMarks.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "alarmviews/AlarmBadge.h"
#include "alarmviews/AlarmCenter.h"
#include "app/Globals.h"

namespace {
const QString GreyName = QStringLiteral("staleValuesGrey");
constexpr int Margin = 8;
// The card's bottom strip; the age sits just above it.
constexpr int BottomStrip = 30;
// The card's title row (name, product label, its own alarm mark): the
// acknowledgement badge sits just below it, beside the id lines, so it never
// covers the name or the card's alarm mark.
constexpr int TitleRow = 32;
} // namespace

CardAlarmMarks::CardAlarmMarks(QWidget *card, AlarmCenter &center)
    : QObject(card), _card(card), _center(&center), _badge(new AlarmBadge(center.annunciator(), QString(), card)),
      _age(new QLabel(card))
{
    setObjectName(QStringLiteral("cardAlarmMarks"));
    _age->setObjectName(QStringLiteral("dataAge"));
    _age->setTextFormat(Qt::PlainText);
    _age->setAttribute(Qt::WA_TransparentForMouseEvents);
    _age->hide();
    card->installEventFilter(this);
    // The badge's menu: the incident report of the device's newest alarm.
    _badge->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_badge, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(_badge);
        QAction *incident = menu.addAction(globals::tr(QStringLiteral("事件报告…"), QStringLiteral("Incident report…")));
        if (menu.exec(_badge->mapToGlobal(pos)) == incident && _center && _badge)
            _center->openIncidentForDevice(_badge->device());
    });

    connect(&center.annunciator(), &AlarmAnnunciator::alarmsSettled, this, &CardAlarmMarks::place);
    connect(&center, &AlarmCenter::cardsShouldLook, this, &CardAlarmMarks::sync);
    connect(&center.ages(), &DataAgeTracker::freshened, this, [this](const QString &id) {
        if (id == _device)
            sync();
    });
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &CardAlarmMarks::sync);
    // The marks hold on to the center's annunciator: they go with it.
    connect(&center, &QObject::destroyed, this, [this] {
        delete _badge;
        delete _age;
    });
}

void CardAlarmMarks::attach(QWidget *card, const QString &deviceId, QWidget *values, AlarmCenter *center)
{
    if (!card)
        return;
    CardAlarmMarks *marks = of(card);
    if (!marks) {
        if (!center)
            return;
        marks = new CardAlarmMarks(card, *center);
    }
    marks->_device = deviceId;
    marks->_values = values;
    if (marks->_badge)
        marks->_badge->setDevice(deviceId);
    marks->sync();
}

CardAlarmMarks *CardAlarmMarks::of(const QWidget *card)
{
    return card ? card->findChild<CardAlarmMarks *>(QStringLiteral("cardAlarmMarks"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

bool CardAlarmMarks::valuesGreyed() const
{
    return _values && _values->graphicsEffect() && _values->graphicsEffect()->objectName() == GreyName;
}

void CardAlarmMarks::sync()
{
    if (!_center || !_age)
        return;
    const QString age = _center->ages().cardText(_device);
    _age->setText(age);
    _age->setToolTip(globals::tr(QStringLiteral("此设备的数值已过期，可能不是当前状态"),
                                 QStringLiteral("This device's values are old and may not be current")));
    _age->setVisible(!age.isEmpty());

    // Only the effect this class put there is ever taken off again.
    if (_values) {
        if (!age.isEmpty() && !_values->graphicsEffect()) {
            auto *grey = new QGraphicsOpacityEffect(_values);
            grey->setObjectName(GreyName);
            grey->setOpacity(0.35);
            _values->setGraphicsEffect(grey);
        } else if (age.isEmpty() && valuesGreyed()) {
            _values->setGraphicsEffect(nullptr);
        }
    }
    place();
}

void CardAlarmMarks::place()
{
    // The card adds and raises its own views on every update; the marks go
    // back on top each time they are placed.
    if (_badge && _badge->isVisibleTo(_card)) {
        _badge->resize(_badge->sizeHint());
        _badge->move(_card->width() - _badge->width() - Margin, TitleRow + Margin / 2);
        _badge->raise();
    }
    if (_age && _age->isVisibleTo(_card)) {
        _age->resize(_age->sizeHint());
        _age->move(_card->width() - _age->width() - Margin, _card->height() - BottomStrip - _age->height() - 6);
        _age->raise();
    }
}

bool CardAlarmMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _card && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QObject::eventFilter(watched, event);
}

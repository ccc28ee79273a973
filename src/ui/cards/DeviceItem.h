#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "bean/DeviceDetailCustom.h"
#include "device/DeviceKinds.h"
#include "device/DeviceListController.h"

class AlarmCenter;
class ElidedLabel;
class PictureLoader;
class StatusBadge;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

// What a card may ask of the list that shows it.
struct DeviceItemCallbacks
{
    // The card changed fields of the entry with this device id: `change`
    // sets only those fields, so values pushed meanwhile into the shared
    // entry are kept (hand it to DeviceStore::updateEntry).
    std::function<void(const QString &deviceId, const std::function<void(DeviceDetailCustom &)> &change)>
        onUpdateEntry;
    // Older form, used only when onUpdateEntry is not set: the card's whole
    // copy, which may be older than the shared entry.
    std::function<void(qsizetype index, const DeviceDetailCustom &entry)> onEntryChanged;
    // The operator set an alarm switch of the device; the list writes it to
    // the host (DeviceListController::writeAlarmSwitch).
    std::function<void(const QString &deviceId, devicelist::AlarmSwitch which, bool on)> onAlarmSwitch;
    // The operator pressed the silence button (DeviceListController::silenceAlarm).
    std::function<void(const QString &deviceId)> onSilenceAlarm;
    std::function<void(qsizetype index)> onTap;
    std::function<void(const DeviceDetail &detail)> onAlarmSchedule;
};

// The window's services a card shows: alarm marks from the alarm center,
// the device's picture from the loader. Either may be absent (a card
// outside the main window): no marks, the generic picture.
struct CardServices
{
    AlarmCenter *alarms = nullptr;
    PictureLoader *pictures = nullptr;
};

// The card of one device list entry: header, picture, running view, bottom
// strip and, when offline, a cover. Its views are built for the entry's kind
// and then only refreshed: a pushed sample sets a few texts and colours, and
// the views are rebuilt only when the kind, category, offline state or
// language of the entry changes.
class DeviceItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SwitchesMinWidth = 170;

    explicit DeviceItem(DeviceItemCallbacks callbacks, CardServices services = {}, QWidget *parent = nullptr);
    ~DeviceItem() override;

    void setEntry(const DeviceDetailCustom &entry, qsizetype index);
    const DeviceDetailCustom &entry() const { return _entry; }
    qsizetype index() const { return _index; }
    // Re-reads every text in the current language.
    void retranslate() { setEntry(_entry, _index); }

    // Every text the card shows, header first (tests and screen readers).
    QStringList texts() const;
    bool isCovered() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QString _truncateName(const QString &name) { return devicekinds::truncateName(name); }
    static devicekinds::ColumnConfig _getColumnConfig(const QString &category)
    {
        return devicekinds::cardColumnConfig(category);
    }

    QWidget *_getRunningView(const QString &productId, const QString &deviceId, bool alarm, const QString &category);
    QWidget *_getBottomView(const QString &productId, const QString &deviceId, const DeviceDetailCustom &entry);
    QWidget *genericRunningView(bool alarm, const QString &category);
    QWidget *temperatureHumidityView();
    QWidget *limitsStrip();
    // `live`: the switch is the smoke switch, which sets the temperature
    // alarm switch; otherwise it is drawn on and disabled.
    QWidget *switchStrip(const QString &caption, bool checked, bool live, const QString &objectName);
    QWidget *makeCover();
    void applySwitch(devicelist::AlarmSwitch which, bool value);
    void updatePicture();
    void rebuildViews();
    void refreshValues();

    // What the views were built for; anything else is refreshed in place.
    struct ViewKey
    {
        int running = -1;
        int bottom = -1;
        bool offline = false;
        QString language;
        QString category;
        bool operator==(const ViewKey &) const = default;
    };
    ViewKey viewKeyOf(const DeviceDetailCustom &entry) const;

    DeviceItemCallbacks _callbacks;
    QPointer<AlarmCenter> _alarms;
    QPointer<PictureLoader> _pictures;
    DeviceDetailCustom _entry;
    qsizetype _index = -1;

    ElidedLabel *_title;
    ElidedLabel *_kindLabel;
    StatusBadge *_alarmBadge;
    ElidedLabel *_idLine;
    ElidedLabel *_numberLine;
    QLabel *_picture;
    QHBoxLayout *_middle;
    QVBoxLayout *_bottomHolder;
    QPointer<QWidget> _running;
    QPointer<QWidget> _bottom;
    QPointer<QWidget> _cover;
    QString _pictureUrl;
    ViewKey _viewKey;
    bool _built = false;
    bool _alarmEdge = false;
    // Set by the views as they are built: each re-reads its values from
    // _entry, so a sample changes texts instead of widgets.
    QList<std::function<void()>> _refreshers;
};

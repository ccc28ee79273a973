#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "bean/DeviceDetailCustom.h"
#include "device/DeviceKinds.h"

class ElidedLabel;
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
    // writeProperty(deviceId, properties)
    std::function<void(const QString &deviceId, const QJsonObject &properties)> onWriteProperty;
    // (device id, properties, function id)
    std::function<void(const QString &deviceId, const QJsonObject &properties, const QString &functionId)>
        onFunctionRequest;
    std::function<void(qsizetype index)> onTap;
    std::function<void(const DeviceDetail &detail)> onAlarmSchedule;
};

// The card of one device list entry: header, picture, running view, bottom
// strip and, when offline, a cover. It is rebuilt from the entry on every
// setEntry, so it holds nothing the list does not.
class DeviceItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SwitchesMinWidth = 170;

    explicit DeviceItem(DeviceItemCallbacks callbacks, QWidget *parent = nullptr);
    ~DeviceItem() override;

    void setEntry(const DeviceDetailCustom &entry, qsizetype index);
    const DeviceDetailCustom &entry() const { return _entry; }
    qsizetype index() const { return _index; }
    // Re-reads every text in the current language.
    void retranslate() { setEntry(_entry, _index); }

    static QString _truncateName(const QString &name) { return devicekinds::truncateName(name); }
    static devicekinds::ColumnConfig _getColumnConfig(const QString &category)
    {
        return devicekinds::cardColumnConfig(category);
    }

    // Every text the card shows, header first (tests and screen readers).
    QStringList texts() const;
    bool isCovered() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_getRunningView(const QString &productId, const QString &deviceId, bool alarm, const QString &category);
    QWidget *_getBottomView(const QString &productId, const QString &deviceId, const DeviceDetailCustom &entry);
    QWidget *genericRunningView(bool alarm, const QString &category);
    QWidget *temperatureHumidityView();
    QWidget *limitsStrip();
    QWidget *switchStrip(const QString &caption, bool checked, bool enabled, const char *field,
                         const QString &property, const QString &objectName);
    QWidget *makeCover();
    void applySwitch(bool DeviceDetailCustom::*field, const QString &property, bool value);
    void updatePicture();

    DeviceItemCallbacks _callbacks;
    DeviceDetailCustom _entry;
    qsizetype _index = -1;

    ElidedLabel *_title;
    ElidedLabel *_idLine;
    ElidedLabel *_numberLine;
    QLabel *_picture;
    QHBoxLayout *_middle;
    QVBoxLayout *_bottomHolder;
    QPointer<QWidget> _running;
    QPointer<QWidget> _bottom;
    QPointer<QWidget> _cover;
    QString _pictureUrl;
};

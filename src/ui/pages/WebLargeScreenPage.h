#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/AppContext.h"
#include "pages/WebScreenCanvas.h"
#include "pages/WebScreenSensorList.h"
#include "screens/WebScreenLayout.h"

class DeviceStore;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

// A picture chosen for the background.
struct PickedImage
{
    QString fileName;
    QByteArray bytes;
    qint64 size = 0;   // on disk; bytes stay empty when it is over the bound
};

// The web large screen tab: a floor plan with every placed sensor where it
// hangs, live values every 2 s, a red blink while any of them alarms, and a
// wall mode that shows the drawing area alone on the whole screen.
class WebLargeScreenPage : public QWidget
{
    Q_OBJECT
public:
    WebLargeScreenPage(AppContext &context, QWidget *parent);
    ~WebLargeScreenPage() override;

    using ImagePicker = std::function<std::optional<PickedImage>()>;
    // Tests replace the file dialog.
    void setImagePicker(ImagePicker picker) { _picker = std::move(picker); }

    const QList<PlacedSensor> &placedSensors() const { return _sensors; }
    WebScreenCanvas *canvas() const { return _canvas; }
    QListView *sensorList() const { return _list; }
    BackgroundFit fit() const { return _fit; }
    const QString &backgroundDataUrl() const { return _background; }
    const WebScreen::BlinkState &blinkState() const { return _blink; }
    bool isWallMode() const { return _wall != nullptr; }
    QDialog *removalDialog() const { return _removal; }

    // What the controls do.
    void placeDevice(const QString &deviceId);
    void chooseBackground();
    void setFit(BackgroundFit fit);
    void clearBackground();
    void askRemoval(qsizetype index);
    void moveCard(qsizetype index, QPointF topLeftInArea);
    void setWallMode(bool on);

    // Tests shorten the periods, or stop a timer with a negative period and
    // drive the ticks themselves.
    void setTimings(int refreshMs, int blinkMs);

    // One tick of each timer (the timers call these).
    void refreshTick();
    void blinkTick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void loadBackground();
    void loadSensors();
    void storeSensors();
    void storeBackground();
    void applyBackground();
    void updateToolbar();
    void updateTimers();
    const DeviceDetailCustom *lookup(const QString &deviceId) const;

    DeviceStore &_store;
    PlatformStorage &_storage;
    QList<PlacedSensor> _sensors;
    QString _background;
    BackgroundFit _fit = BackgroundFit::Contain;
    WebScreen::BlinkState _blink;
    ImagePicker _picker;

    QWidget *_canvasHolder = nullptr;
    WebScreenCanvas *_canvas = nullptr;
    QWidget *_wall = nullptr;
    QPushButton *_upload = nullptr;
    QLabel *_fitLabel = nullptr;
    QPushButton *_fitButtons[3] = {nullptr, nullptr, nullptr};
    QToolButton *_clearBackground = nullptr;
    QToolButton *_wallButton = nullptr;
    QLabel *_hint = nullptr;
    QLabel *_listTitle = nullptr;
    QToolButton *_refreshList = nullptr;
    QStackedWidget *_listStack = nullptr;
    QLabel *_noSensors = nullptr;
    QListView *_list = nullptr;
    SensorListModel *_model = nullptr;
    QTimer *_refreshTimer = nullptr;
    QTimer *_blinkTimer = nullptr;
    QPointer<QDialog> _removal;
};

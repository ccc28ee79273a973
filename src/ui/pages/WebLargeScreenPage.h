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
#include "screens/WebScreenLayout.h"

class DeviceStore;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

// The drawing area of the web large screen: the background picture in its
// fit mode, the cards on top, and the red wash of the alarm blink. Cards are
// painted, not built from widgets, and each card's picture is kept until its
// device changes, so a blink frame with hundreds of cards is a few copies.
class WebScreenCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit WebScreenCanvas(const QList<PlacedSensor> &sensors, QWidget *parent = nullptr);
    // The two lines shown while there is no background.
    static QStringList emptyHints();

    // `shown` false: the picture could not be decoded (a grey area is drawn).
    void setBackground(bool present, const QImage &picture);
    bool hasBackground() const { return _hasBackground; }
    void setFit(BackgroundFit fit);
    void setRed(bool red);
    bool isRed() const { return _red; }
    // The card list changed as a whole (add, remove, load).
    void sensorsReset();
    // One card's device record changed.
    void cardChanged(qsizetype index);
    // Top-most card under a point of the drawing area, -1 when none.
    qsizetype cardAt(QPointF point) const;
    // The colour under the cards where no picture covers the area.
    QColor canvasColour() const;

    static QPixmap renderCard(const PlacedSensor &placed, qreal devicePixelRatio);

signals:
    void cardTapped(qsizetype index);
    // The dragged card's top-left corner on release, drawing-area coordinates.
    void cardDropped(qsizetype index, QPointF topLeft);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const QPixmap &cardPixmap(qsizetype index);
    void paintEmptyHint(QPainter &painter);

    const QList<PlacedSensor> &_sensors;
    QList<QPixmap> _cardCache;
    QHash<QString, QPixmap> _faces;   // card faces without readings, by look
    bool _hasBackground = false;
    QImage _picture;
    QPixmap _scaled;          // the picture fitted to the current size
    BackgroundFit _fit = BackgroundFit::Contain;
    bool _red = false;

    qsizetype _pressed = -1;
    QPointF _pressPoint;
    QPointF _grabOffset;      // pointer minus the card's top-left
    QPointF _dragPoint;
    bool _dragging = false;
};

// The device list as the sensor list shows it.
class SensorListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, CategoryRole, OnlineRole, IdRole };
    explicit SensorListModel(DeviceStore &store, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Shown
    {
        QString name;
        QString category;
        bool online = false;
        bool operator==(const Shown &) const = default;
    };
    Shown shownOf(qsizetype row) const;
    void reloadShown();

    DeviceStore &_store;
    QList<Shown> _shown;
};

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

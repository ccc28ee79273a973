/*
 * Presents the device store as a flat list model and paints each row through a custom delegate.
 * Row data is read live from the store. A small snapshot of what each row displays (name,
 * category, online) is kept in _shown, so the frequent entryChanged signals from pushed samples
 * only produce dataChanged when something visible changed. A full replacement of the store's list
 * resets the model and the snapshot together.
 */
#include "pages/WebScreenSensorList.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"
#include "storage/PlatformStorage.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"
#include "util/Log.h"
#include "widgets/Icons.h"

#include "pages/WebScreenCanvas.h"

namespace {
using theme::Role;
using webscreenpaint::drawSensorIcon;
} // namespace

// ---------------------------------------------------------------------------
// Sensor list

SensorListModel::SensorListModel(DeviceStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , _store(store)
{
    // A whole new list means rows may have been added, removed or reordered, so the snapshot is
    // rebuilt inside the reset.
    connect(&store, &DeviceStore::listReplaced, this, [this] {
        beginResetModel();
        reloadShown();
        endResetModel();
    });
    // Every pushed sample changes its entry, but a row shows only the name,
    // the kind and whether the sensor is online.
    connect(&store, &DeviceStore::entryChanged, this, [this](qsizetype row) {
        // Rows outside the store are ignored.
        if (row < 0 || row >= _store.size())
            return;
        Shown now = shownOf(row);
        // A row beyond the snapshot still emits dataChanged but is not recorded. Rows the snapshot
        // covers are skipped when their displayed fields are equal.
        if (row < _shown.size()) {
            if (_shown[row] == now)
                return;
            _shown[row] = std::move(now);
        }
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    });
    reloadShown();
}

void SensorListModel::reloadShown()
{
    _shown.clear();
    _shown.reserve(_store.size());
    for (qsizetype row = 0; row < _store.size(); ++row)
        _shown.append(shownOf(row));
}

SensorListModel::Shown SensorListModel::shownOf(qsizetype row) const
{
    const DeviceDetailCustom &device = _store.at(row);
    return Shown{device.deviceDetail.name, device.productType, devicekinds::isOnline(device)};
}

int SensorListModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat, so only the invisible root has children.
    return parent.isValid() ? 0 : int(_store.size());
}

QVariant SensorListModel::data(const QModelIndex &index, int role) const
{
    // Values come from the store itself, not from _shown, so they are current even when no
    // dataChanged was sent.
    if (!index.isValid() || index.row() >= _store.size())
        return {};
    const DeviceDetailCustom &device = _store.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return device.deviceDetail.name;
    case CategoryRole:
        return device.productType;
    case OnlineRole:
        return devicekinds::isOnline(device);
    case IdRole:
        return device.deviceDetail.id;
    default:
        return {};
    }
}

namespace {
class SensorRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Each row is 52 pixels high and as wide as the view provides.
        return QSize(option.rect.width(), 52);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool online = index.data(SensorListModel::OnlineRole).toBool();
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(row, theme::color(Role::Hover));
        painter->setPen(theme::color(Role::Border));
        painter->drawLine(row.bottomLeft(), row.bottomRight());
        // The icon is 22 pixels, 10 in from the left and vertically centred. The text column
        // starts at x+42.
        drawSensorIcon(*painter, QRectF(row.left() + 10, row.center().y() - 11, 22, 22),
                       theme::color(online ? Role::AccentHover : Role::Offline), false);
        const int textLeft = row.left() + 42;
        // The text stops 24 before the right edge, leaving room for the online dot centred 14 from
        // the right.
        const int textWidth = row.right() - 24 - textLeft;
        QFont font = option.font;
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(theme::color(Role::Text));
        painter->drawText(QRect(textLeft, row.top() + 7, textWidth, 19), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(SensorListModel::NameRole).toString(),
                                                            Qt::ElideRight, textWidth));
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(theme::color(Role::MutedText));
        painter->drawText(QRect(textLeft, row.top() + 27, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(SensorListModel::CategoryRole).toString(),
                                                            Qt::ElideRight, textWidth));
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color(online ? Role::Ok : Role::Alarm));
        // A 4-pixel-radius dot shows the Ok colour when online and the Alarm colour when offline.
        painter->drawEllipse(QPointF(row.right() - 14, row.center().y()), 4, 4);
        painter->restore();
    }
};
} // namespace

QAbstractItemDelegate *SensorListModel::createRowDelegate(QObject *parent)
{
    // The delegate is parented to the given object, which therefore owns it.
    return new SensorRowDelegate(parent);
}

/*
 * Shows the devices held in the context's store as a grid of cards, with a floating refresh button
 * and a centred label that explains an empty list. The constructor wires the card callbacks to the
 * store and to a DeviceListController the page owns, then starts that controller. Both fetch
 * results and store replacements feed updateEmptyState through _fetchState. Tapping a card opens a
 * detail or UPS page over the whole window, and the guarded _opened pointer keeps at most one of
 * them open. Resizes move the refresh button into its reserved right lane and resize the empty
 * label.
 */
#include "pages/MonitoringHostListPage.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/GatewayRules.h"
#include "app/Globals.h"
#include "cards/CardWidgets.h"
#include "cards/DeviceGridView.h"
#include "device/DeviceKinds.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "dialogs/TimeRangeDialog.h"
#include "event/EventBus.h"
#include "pages/DeviceDetailPage.h"
#include "pages/UpsDetailPage.h"
#include "app/AppContext.h"
#include "theme/Theme.h"

namespace {
// The refresh button's distance from the page's right and lower edges.
constexpr int kRefreshInset = 12;
} // namespace

MonitoringHostListPage::MonitoringHostListPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , _context(context)
    , _store(*context.devices)
    , _controller(new DeviceListController(*context.bus, *context.devices, *context.api, *context.writes, this))
{
    setObjectName(QStringLiteral("MonitoringHostListPage"));
    setAutoFillBackground(true);   // the palette's Window role

    DeviceItemCallbacks callbacks;
    // Runs when a card edits its entry; change mutates the stored DeviceDetailCustom in place.
    callbacks.onUpdateEntry = [this](const QString &deviceId, const std::function<void(DeviceDetailCustom &)> &change) {
        // A change the host can never hear of (internet channel without a
        // cloud address) is not shown as done.
        if (gatewayrules::cloudRouteWithoutRoot(*_context.api)) {
            globals::showSnackBar(SnackBarRequest{gatewayrules::cloudRootMissingWriteNotice()}, this);
            // The store still receives an update for this device, but with a change that alters
            // nothing, so the stored values stay as they were instead of taking the card's edit.
            _store.updateEntry(deviceId, [](DeviceDetailCustom &) {});
            return;
        }
        _store.updateEntry(deviceId, change);
    };
    callbacks.onAlarmSwitch = [this](const QString &deviceId, devicelist::AlarmSwitch which, bool on) {
        if (gatewayrules::cloudRouteWithoutRoot(*_context.api))
            return;   // the card's own update was refused and told above
        _controller->writeAlarmSwitch(deviceId, which, on);
    };
    callbacks.onSilenceAlarm = [this](const QString &deviceId) { _controller->silenceAlarm(deviceId, this); };
    callbacks.onTap = [this](qsizetype index) { openDevice(index); };
    callbacks.onAlarmSchedule = [this](const DeviceDetail &detail) {
        // Delete-on-close together with open() frees the dialog once it is dismissed.
        auto *dialog = new TimeRangeDialog(_context, detail, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _grid = new DeviceGridView(_store, callbacks, CardServices{context.alarms, context.pictures}, this);
    layout->addWidget(_grid);

    _refresh = new QToolButton(this);
    _refresh->setObjectName(QStringLiteral("refreshButton"));
    _refresh->setIcon(QIcon(cardicons::pixmap(cardicons::Icon::Refresh, 28, theme::color(theme::Role::OnAccent))));
    _refresh->setIconSize(QSize(28, 28));
    _refresh->setFixedSize(56, 56);
    _refresh->setCursor(Qt::PointingHandCursor);
    _refresh->setAutoRaise(false);
    // Raising places the button above the grid; the empty label is created later, so
    // updateEmptyState raises the button again.
    _refresh->raise();
    // The button floats in a lane of its own right of the grid: over the
    // grid it sat on whichever card's switch scrolled beneath it.
    layout->setContentsMargins(0, 0, _refresh->width() + 2 * kRefreshInset, 0);
    connect(_refresh, &QToolButton::clicked, this, [this] {
        // Setting Loading first makes an empty page say it is loading while the request is out,
        // instead of repeating an earlier failure.
        _fetchState = FetchState::Loading;
        updateEmptyState();
        _controller->updateDevices();
    });

    // An operator facing an empty page must see why it is empty: still
    // loading, the host unreachable, or a site with no devices.
    _emptyState = new QLabel(this);
    _emptyState->setObjectName(QStringLiteral("emptyState"));
    _emptyState->setAlignment(Qt::AlignCenter);
    _emptyState->setWordWrap(true);
    // The signal's flag is ignored; the outcome is read from the controller.
    connect(_controller, &DeviceListController::fetchFinished, this, [this](bool) {
        // A cloud answer without devices is an answer, not a lost host.
        _fetchState = _controller->lastFetchOutcome() == DeviceListController::FetchOutcome::Failed
                          ? FetchState::Failed
                          : FetchState::Loaded;
        updateEmptyState();
    });
    // A replaced list can turn empty or non-empty without any fetch finishing, so the label is
    // checked again then.
    connect(&_store, &DeviceStore::listReplaced, this, &MonitoringHostListPage::updateEmptyState);

    connect(_controller, &DeviceListController::redrawRequested, _grid, &DeviceGridView::rebindAll);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    retranslate();

    // Started last, after every connection is made, so signals from the first fetch reach the
    // page.
    _controller->start();
}

MonitoringHostListPage::~MonitoringHostListPage() = default;

void MonitoringHostListPage::retranslate()
{
    _refresh->setToolTip(globals::tr(QStringLiteral("刷新"), QStringLiteral("Refresh")));
    // The cards carry translated text too, so they are rebound.
    _grid->rebindAll();
    updateEmptyState();
}

QString MonitoringHostListPage::emptyStateText() const
{
    // Once the label is hidden this returns an empty string, even though the label keeps its old
    // text.
    return _emptyState->isVisibleTo(this) ? _emptyState->text() : QString();
}

void MonitoringHostListPage::updateEmptyState()
{
    // Any device in the store hides the label, whatever the fetch state.
    if (_store.size() > 0) {
        _emptyState->hide();
        return;
    }
    switch (_fetchState) {
    case FetchState::Loading:
        _emptyState->setText(globals::tr(QStringLiteral("正在获取设备列表…"), QStringLiteral("Loading devices…")));
        break;
    case FetchState::Loaded:
        _emptyState->setText(globals::tr(QStringLiteral("主机暂无设备"), QStringLiteral("The host reports no devices")));
        break;
    case FetchState::Failed:
        // On an internet channel with no cloud address nothing was asked:
        // the host's connection is not what the operator should check.
        if (gatewayrules::cloudRouteWithoutRoot(*_context.api)) {
            _emptyState->setText(gatewayrules::cloudRootMissingNotice());
            break;
        }
        _emptyState->setText(globals::tr(QStringLiteral("无法获取设备列表，请检查主机连接后点击刷新"),
                                         QStringLiteral("Could not load the device list. Check the host connection, "
                                                        "then press Refresh.")));
        break;
    }
    // The label is not in the layout, so its geometry is set by hand: the page's rect with 40
    // pixels taken off each side.
    _emptyState->setGeometry(rect().adjusted(40, 0, -40, 0));
    _emptyState->show();
    // The label was created after the button, so the button is raised again to stay on top of it.
    _refresh->raise();
}

void MonitoringHostListPage::openDevice(qsizetype index)
{
    const DeviceStore &store = _store;
    // Indexes outside the store are ignored.
    if (index < 0 || index >= store.size())
        return;
    const DeviceDetailCustom &entry = store.at(index);
    const bool ups = devicekinds::isUps(entry);
    QWidget *host = window();
    // The previous page was created with delete-on-close, so closing it frees it, and the QPointer
    // then reads null.
    if (_opened)
        _opened->close();
    if (ups) {
        _opened = new UpsDetailPage(_context, entry.deviceDetail, host);
    } else {
        // The detail page is parented to the window and can outlive this page; through the
        // QPointer, a write made after the controller is gone does nothing.
        QPointer<DeviceListController> controller(_controller);
        auto writer = [controller](const QString &deviceId, const OrderedJsonObject &properties) {
            if (controller)
                controller->writeProperty(deviceId, properties);
        };
        _opened = new DeviceDetailPage(_context, entry.deviceDetail, entry, writer, host);
    }
    _opened->setAttribute(Qt::WA_DeleteOnClose);
    // Sized to the top-level window's rect, so the page covers the whole window rather than just
    // this page.
    _opened->setGeometry(host->rect());
    _opened->show();
    _opened->raise();
}

void MonitoringHostListPage::placeRefreshButton()
{
    // Example: on an 800x600 page the 56-pixel button lands at (732, 532).
    _refresh->move(width() - _refresh->width() - kRefreshInset, height() - _refresh->height() - kRefreshInset);
    _refresh->raise();
}

void MonitoringHostListPage::resizeEvent(QResizeEvent *event)
{
    // Base handling runs first; the button and the empty label sit outside the layout, so both are
    // then placed by hand.
    QWidget::resizeEvent(event);
    placeRefreshButton();
    _emptyState->setGeometry(rect().adjusted(40, 0, -40, 0));
}

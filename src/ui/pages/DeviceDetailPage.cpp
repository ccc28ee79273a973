/*
 * Builds the full-window page for one device and routes signals between its parts, which live in
 * detailviews. The constructor creates the history controller, the shared-entry wrapper and the
 * limits editor before anything else, because buildFrame hands the controller and the entry's
 * opening product type to the history panel. Only after the frame exists are signals wired; the
 * opening reads run last. Whether the host is reachable is one flag, set from the history
 * controller's signals and drawn by refreshIdentity. On the LAN, live values come from the entry;
 * over the cloud they come from a property read. Every dialog goes through showDialog.
 */
#include "pages/DeviceDetailPage.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "app/Session.h"
#include "detail/DeviceDetailApi.h"
#include "detailviews/DetailWidgets.h"
#include "detailviews/DeviceEntry.h"
#include "detailviews/DeviceHistoryPanel.h"
#include "detailviews/DeviceIdentityCard.h"
#include "detailviews/DeviceLimitsEditor.h"
#include "detailviews/DeviceLiveStatus.h"
#include "detailviews/HistoryQueryBar.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"
#include "historyviews/DetailDialogs.h"
#include "theme/Theme.h"
#include "util/Log.h"
#include "widgets/Icons.h"

// Members start in header declaration order: _history, then _entry, then _limits. _limits takes
// *_entry, so that order must hold. The history controller and the entry are QObject children of
// the page and are deleted with it.
DeviceDetailPage::DeviceDetailPage(const AppContext &context, const DeviceDetail &device,
                                   const DeviceDetailCustom &entry, PropertyWriter writer, QWidget *parent,
                                   HistoryController::Clock clock)
    : CoveringPage(parent)
    , _context(context)
    , _device(device)
    , _history(new HistoryController(*context.api, device, entry.productType, std::move(clock), this))
    , _entry(new DeviceEntry(context.devices, entry, this))
    , _limits(new DeviceLimitsEditor(*_entry, std::move(writer), this))
{
    setObjectName(QStringLiteral("DeviceDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    // buildFrame creates _identity, _live and _historyPanel. It must run before the connects
    // below, which would otherwise be made on null senders.
    buildFrame();

    connect(_identity, &DeviceIdentityCard::renameRequested, this, &DeviceDetailPage::showRenameDialog);
    connect(_identity, &DeviceIdentityCard::settingsRequested, this, [this] { showDialog(_limits->makeDialog()); });
    connect(_identity, &DeviceIdentityCard::refreshRequested, this, &DeviceDetailPage::onRefreshClicked);
    connect(_historyPanel, &DeviceHistoryPanel::dialogReady, this, &DeviceDetailPage::showDialog);
    connect(_historyPanel, &DeviceHistoryPanel::retryRequested, this, &DeviceDetailPage::refreshDeviceState);
    // Any answer from the host proves it is there; only a failed query says
    // it is not.
    connect(_history, &HistoryController::noHistoryData, this, [this] { setHostUnreachable(false); });
    connect(_history, &HistoryController::queryFailed, this, &DeviceDetailPage::setHostUnreachable);
    // An empty data page leaves the flag as it is. Only a page with map data clears it; an answer
    // with no rows arrives through noHistoryData instead.
    connect(_history, &HistoryController::dataChanged, this, [this] {
        if (!_history->historicalMapData().isEmpty())
            setHostUnreachable(false);
    });
    connect(_entry, &DeviceEntry::edited, this, &DeviceDetailPage::refreshIdentity);
    // Without a device store, the page does not follow list changes and keeps showing the entry it
    // has.
    if (_context.devices) {
        connect(_context.devices, &DeviceStore::entryChanged, this, &DeviceDetailPage::onEntryChanged);
        // A replaced list has no single index. -1 tells onEntryChanged to skip its index filter
        // and always refresh.
        connect(_context.devices, &DeviceStore::listReplaced, this, [this] { onEntryChanged(-1); });
    }
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });

    // Opening: live values, the range texts, the first page.
    refreshDeviceState();
    // initTime runs before the first history query, and retranslate runs last. That last call
    // fills the title, the identity card and the live captions for the current language.
    _history->initTime();
    _history->queryHistoryDataNow();
    retranslate();
}

DeviceDetailPage::~DeviceDetailPage() = default;

DeviceDetailCustom DeviceDetailPage::entry() const
{
    return _entry->current();
}

bool DeviceDetailPage::onLan() const
{
    return !_context.session->isCloud();
}

QString DeviceDetailPage::titleText() const
{
    // In English the title is the product's English kind name, so a rename shows in the title only
    // in other languages.
    return globals::language() == QLatin1String("EN") ? devicekinds::getEnName(_device.productId)
                                                      : entry().deviceDetail.name;
}

// --- the parts, as tests and screenshots reach them ------------------------

QString DeviceDetailPage::currentTemperatureText() const { return _live->currentTemperatureText(); }
QString DeviceDetailPage::currentHumidityText() const { return _live->currentHumidityText(); }
QList<std::pair<QString, QString>> DeviceDetailPage::runningStatus() const { return _live->runningStatus(); }
int DeviceDetailPage::viewChoice() const { return _historyPanel->viewChoice(); }
void DeviceDetailPage::setViewChoice(int choice) { _historyPanel->setViewChoice(choice); }
HistoricalTrendChart *DeviceDetailPage::trendChart() const { return _historyPanel->trendChart(); }
QWidget *DeviceDetailPage::historyView() const { return _historyPanel->historyView(); }
QPushButton *DeviceDetailPage::settingsButton() const { return _identity->settingsButton(); }
QPushButton *DeviceDetailPage::refreshButton() const { return _identity->refreshButton(); }
QLabel *DeviceDetailPage::counterLabel() const { return _historyPanel->queryBar()->counterLabel(); }
QLabel *DeviceDetailPage::nameLabel() const { return _identity->nameLabel(); }
QLabel *DeviceDetailPage::onlineBadge() const { return _identity->onlineBadge(); }

QPushButton *DeviceDetailPage::pagingButton(const QString &objectName) const
{
    return _historyPanel->queryBar()->pagingButton(objectName);
}

// --- frame ------------------------------------------------------------------

void DeviceDetailPage::buildFrame()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("detailTitleBar"));
    titleBar->setFixedHeight(56);
    theme::setRole(titleBar, "titleBar");
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(8, 0, 16, 0);
    _back = new QToolButton(titleBar);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setIcon(Icons::icon(Icons::Name::Back, theme::color(theme::Role::Text), 24));
    _back->setIconSize(QSize(24, 24));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    theme::setRole(_back, "titleButton");
    // The back button only closes the page; whatever happens on close is left to CoveringPage and
    // QWidget.
    connect(_back, &QToolButton::clicked, this, &QWidget::close);
    _title = detailviews::plainLabel(titleBar, QStringLiteral("detailTitle"));
    theme::setRole(_title, "titleText");
    titleRow->addWidget(_back);
    titleRow->addWidget(_title, 1);
    outer->addWidget(titleBar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With horizontal scrolling off and a resizable widget, the body column always takes the
    // viewport's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::setRole(scroll, "transparent");
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("detailBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    _identity = new DeviceIdentityCard(_context.pictures, body);
    column->addWidget(_identity);
    _live = new DeviceLiveStatus(body);
    column->addWidget(_live);
    // The panel gets the product type as it was at opening. Later changes reach it through
    // setCategory in onEntryChanged.
    _historyPanel = new DeviceHistoryPanel(*_history, *_context.api, _device, _entry->atOpening().productType, body);
    column->addWidget(_historyPanel);
    column->addStretch();
}

void DeviceDetailPage::retranslate()
{
    _identity->retranslate();
    _live->retranslate();
    refreshIdentity();
    // Over the cloud, an empty LiveValues is drawn. Values return with the next property read,
    // which retranslate does not start.
    if (onLan())
        _live->showEntry(entry());   // captions and state words follow the language
    else
        _live->showCloudValues({});
}

void DeviceDetailPage::refreshIdentity()
{
    _title->setText(titleText());
    _identity->showEntry(entry(), _hostUnreachable);
}

void DeviceDetailPage::setHostUnreachable(bool unreachable)
{
    // A repeated value returns early. The dataChanged handler may report reachability on every
    // page of data, and each redraw rebuilds the identity card.
    if (_hostUnreachable == unreachable)
        return;
    _hostUnreachable = unreachable;
    refreshIdentity();
}

void DeviceDetailPage::onEntryChanged(qsizetype index)
{
    // An index is ignored when it is past the store's end or names another device. For example,
    // entryChanged(3) while entry 3 is a different id returns here. An index of -1, or a missing
    // store, always refreshes.
    if (index >= 0 && _context.devices
        && (index >= _context.devices->size() || _context.devices->at(index).deviceDetail.id != _device.id))
        return;
    const DeviceDetailCustom current = entry();
    _historyPanel->setCategory(current.productType);
    refreshIdentity();
    if (onLan())
        _live->showEntry(current);
}

// A null dialog, such as a maker that returned none, is dropped. Otherwise any open dialog is
// closed first, so at most one is on the page.
void DeviceDetailPage::showDialog(QDialog *dialog)
{
    if (!dialog)
        return;
    if (_dialog)
        _dialog->close();
    // The dialog deletes itself once closed, and the QPointer _dialog then reads null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _dialog = dialog;
    dialog->open();
}

void DeviceDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The query bar's actions are laid out again for each new page width.
    _historyPanel->placeQueryActions(width());
}

// --- live values ------------------------------------------------------------

void DeviceDetailPage::refreshDeviceState()
{
    if (onLan()) {
        // Pushed samples keep the shared entry current; the cloud platform
        // may not be there at all on a LAN-only site.
        _live->showEntry(entry());
        return;
    }
    // The task is not awaited; it runs on its own, and its result lands whenever the reply comes.
    readProperties();
}

// The Refresh button: the cloud read again, or on the LAN the device's
// entry fetched afresh from the host's device list.
void DeviceDetailPage::onRefreshClicked()
{
    if (!onLan()) {
        readProperties();
        return;
    }
    readEntryLan();
}

QCoro::Task<void> DeviceDetailPage::readEntryLan()
{
    // A second Refresh while a read is pending is dropped. The button is also disabled until the
    // reply arrives.
    if (_refreshing)
        co_return;
    // The page can be closed during the await. The QPointer and the copied api reference and id
    // let the coroutine check and resume without touching members first.
    QPointer<DeviceDetailPage> self(this);
    _refreshing = true;
    refreshButton()->setEnabled(false);
    ApiService &api = *_context.api;
    const QString deviceId = _device.id;
    const std::optional<DeviceDetailCustom> fresh = co_await detail::DeviceDetailApi::readEntryLan(api, deviceId);
    // If the page is gone, nothing is touched, not even _refreshing or the button.
    if (!self)
        co_return;
    _refreshing = false;
    refreshButton()->setEnabled(true);
    // A nullopt result means the host's list did not return this device. The readings already
    // shown stay, and a two-second snack bar says so.
    if (!fresh) {
        globals::showSnackBar(SnackBarRequest{globals::tr("刷新失败：主机未返回该设备", "Refresh failed: the host did not list the device"),
                                              2000},
                              this);
        co_return;
    }
    // Only the live readings come from the fresh entry. The shared entry and the identity card are
    // not updated here.
    _live->showReadings(detail::liveReadingsOfEntry(*fresh));
}

QCoro::Task<void> DeviceDetailPage::readProperties()
{
    QPointer<QWidget> self(this);
    detail::DeviceDetailApi api(*_context.api);
    const QString deviceId = _device.id;
    const std::optional<detail::LiveValues> values = co_await api.readProperties(deviceId);
    // A failed read returns nullopt and leaves the values already on screen.
    if (!self || !values)
        co_return;
    _live->showCloudValues(*values);
}

// --- rename -----------------------------------------------------------------

void DeviceDetailPage::showRenameDialog()
{
    auto *dialog = new RenameDeviceDialog(entry().deviceDetail.name, this);
    connect(dialog, &RenameDeviceDialog::saveRequested, this, &DeviceDetailPage::submitNewName);
    showDialog(dialog);
}

void DeviceDetailPage::submitNewName(const QString &typed)
{
    // trimmedName gives nullopt for text that is empty after trimming. Then nothing changes and
    // nothing is sent.
    const std::optional<QString> name = detail::trimmedName(typed);
    if (!name)
        return;
    // The organization is read before the update, so the host gets the entry's current
    // organization with the new name.
    const QString orgName = entry().deviceDetail.orgName.value_or(QString());
    // The shared entry takes the new name before the host answers. The name stays as typed
    // whatever the reply; only the snack bar reports the outcome.
    _entry->update([n = *name](DeviceDetailCustom &e) { e.deviceDetail.name = n; });
    changeDeviceName(_device.id, *name, orgName);
}

QCoro::Task<void> DeviceDetailPage::changeDeviceName(QString deviceId, QString newName, QString orgName)
{
    QPointer<QWidget> self(this);
    detail::DeviceDetailApi api(*_context.api);
    const std::optional<QString> error = co_await api.changeDeviceName(deviceId, newName, orgName);
    if (!self)
        co_return;
    if (error) {
        // Only the log keeps the host's error text; the operator sees a generic failure message.
        logLine(QStringLiteral("Rename failed: ") + *error);
        globals::showSnackBar(SnackBarRequest{globals::tr("修改失败", "Failed to update")}, this);
        co_return;
    }
    globals::showSnackBar(SnackBarRequest{globals::tr("名称修改成功", "Name updated")}, this);
}

#pragma once

#include <QPointer>
#include <QWidget>

#include "app/AppContext.h"
#include "pages/DevicePlaceholderPage.h"

class DeviceGridView;
class DeviceListController;
class DeviceStore;
class QLabel;
class QToolButton;
struct DeviceDetail;

// Page slot 0: the live device list. The logic lives in
// DeviceListController; the page shows the context's device list as a grid
// of cards, and hands the same context to the dialogs and pages it opens.
class MonitoringHostListPage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitoringHostListPage(AppContext &context, QWidget *parent = nullptr);
    ~MonitoringHostListPage() override;

    DeviceListController &controller() const { return *_controller; }
    DeviceGridView &grid() const { return *_grid; }
    QToolButton *refreshButton() const { return _refresh; }
    // What the page says while it has no device to show ("" when it has some).
    QString emptyStateText() const;
    // The page opened by the last tap, while it is open: a DeviceDetailPage,
    // or for a UPS the placeholder of its own page.
    QWidget *openedPage() const { return _opened; }

    // Opens the detail page of the entry at `index` (the UPS page for the
    // UPS category).
    void openDevice(qsizetype index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void placeRefreshButton();
    void updateEmptyState();

    AppContext _context;
    DeviceStore &_store;
    DeviceListController *_controller;
    DeviceGridView *_grid;
    QToolButton *_refresh;
    QLabel *_emptyState;
    enum class FetchState { Loading, Loaded, Failed } _fetchState = FetchState::Loading;
    QPointer<QWidget> _opened;
};

#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "app/AppContext.h"
#include "bean/DeviceDetail.h"
#include "ups/UpsMonitor.h"
#include "widgets/CoveringPage.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;
namespace ups {
class UpsTableModel;
}

// The full-window page of one UPS: its values against their limits, the
// limit violations seen since it opened, refreshed on a countdown.
class UpsDetailPage : public CoveringPage
{
    Q_OBJECT
public:
    // Without a fetcher the page reads the host through context.api.
    UpsDetailPage(const AppContext &context, const DeviceDetail &device, QWidget *parent,
                  ups::UpsMonitor::Fetcher fetcher = {}, ups::UpsMonitor::Clock clock = {});
    ~UpsDetailPage() override;

    ups::UpsMonitor &monitor() const { return *_monitor; }
    const DeviceDetail &device() const { return _device; }
    QString titleText() const { return _device.name; }
    QTableView *table() const { return _table; }
    QComboBox *intervalBox() const { return _interval; }
    QPushButton *refreshButton() const { return _refresh; }
    QLabel *countdownLabel() const { return _countdown; }
    QLabel *noticeLabel() const { return _notice; }
    QWidget *logView() const { return _logBox; }
    QDialog *openDialog() const { return _dialog; }
    // Texts of the log as shown, newest first.
    QStringList shownLogMessages() const;

    // The limit dialog of a row.
    void showLimitDialog(int row);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void redraw();
    void rebuildTable();
    void rebuildLog();
    void refreshPicture();
    void refreshNotice();

    AppContext _context;
    DeviceDetail _device;
    ups::UpsMonitor *_monitor;
    QPointer<QDialog> _dialog;

    QList<AlarmLog> _shownLog;
    bool _tableBuilt = false;

    QLabel *_title = nullptr;
    QPushButton *_back = nullptr;
    QLabel *_picture = nullptr;
    QLabel *_name = nullptr;
    QLabel *_onlineBadge = nullptr;
    QLabel *_autoCaption = nullptr;
    QLabel *_countdown = nullptr;
    QLabel *_intervalCaption = nullptr;
    QComboBox *_interval = nullptr;
    QPushButton *_refresh = nullptr;
    QLabel *_notice = nullptr;
    QStackedWidget *_stack = nullptr;
    QTableView *_table = nullptr;
    ups::UpsTableModel *_tableModel = nullptr;
    QLabel *_logTitle = nullptr;
    QWidget *_logBox = nullptr;
    QVBoxLayout *_logList = nullptr;
};

/*
 * Declares the report page widget, which owns a ReportPageController and a set of child widgets
 * redrawn from it. The time and device pickers are optional callbacks; when they are empty, the
 * page falls back to its own dialogs.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "bean/DeviceDetailCustom.h"

struct AppContext;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class TextTableModel;
class QHBoxLayout;
class QVBoxLayout;
class ReportPageController;

// The report page: the host's alarm log, or the merged history of several
// devices of one category, 50 rows a page, printed or saved as .xlsx.
class ReportExportPage : public QWidget
{
    Q_OBJECT
public:
    explicit ReportExportPage(AppContext &context, QWidget *parent = nullptr);
    ~ReportExportPage() override;

    // The controller is created in the constructor and lives exactly as long as the page.
    ReportPageController &controller() { return *_controller; }

    // Tests and demos answer the pickers and the device dialog themselves.
    using TimePicker = std::function<std::optional<QDateTime>(QWidget *parent, const QDateTime &initial)>;
    using DevicePicker = std::function<std::optional<QList<DeviceDetailCustom>>(QWidget *parent,
                                                                               const QList<DeviceDetailCustom> &current)>;
    // An empty function restores the built-in dialog, because the page tests the callable before
    // using it.
    void setTimePicker(TimePicker picker) { _timePicker = std::move(picker); }
    void setDevicePicker(DevicePicker picker) { _devicePicker = std::move(picker); }

    // Opens the device picker and, only if a list comes back, replaces the controller's selection
    // and redraws the chips.
    void selectDevices();

private:
    void _exportExcel();
    void _exportReport();

    void retranslate();
    void redrawRows();
    void redrawSelection();
    void pickTime(bool start);

    // Held by reference: the context must outlive the page.
    AppContext &_context;
    ReportPageController *_controller;
    TimePicker _timePicker;
    DevicePicker _devicePicker;

    QLabel *_title;
    QPushButton *_startButton;
    QPushButton *_endButton;
    QPushButton *_prev;
    QPushButton *_next;
    QPushButton *_first;
    QPushButton *_last;
    QLabel *_pageLabel;
    QPushButton *_selectButton;
    QLabel *_selectionSummary;
    QPushButton *_clearButton;
    QWidget *_chips;
    QHBoxLayout *_chipLayout;
    QPushButton *_queryButton;
    QPushButton *_printButton;
    QPushButton *_excelButton;
    QLabel *_caption;
    QStackedWidget *_result;
    QLabel *_emptyTitle;
    QLabel *_emptyHint;
    QTableView *_table;
    TextTableModel *_tableModel;
    QLabel *_allShown;
};

#pragma once

#include <QDialog>

class AlarmJournal;
class ApiService;
class FleetModel;
class PushController;
class QLabel;
class QPushButton;
class QTableView;
struct AppContext;

// "主机总览" / "All hosts": every saved host with its link and its
// unacknowledged alarms; activating a row switches the console to it.
class FleetDialog : public QDialog
{
    Q_OBJECT
public:
    // The context's api carries the cloud gateways' link checks (null:
    // their links stay unknown).
    FleetDialog(const AppContext &context, AlarmJournal *journal, PushController *push, QWidget *parent = nullptr);

    FleetModel *model() const { return _model; }
    QTableView *table() const { return _table; }

private:
    void retranslate();

    FleetModel *_model;
    QTableView *_table;
    QLabel *_source;
    QPushButton *_refresh;
};

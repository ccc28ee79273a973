/*
 * Shows a FleetModel in a read-only, single-row-selection table, with a caption naming where the
 * alarm counts come from and a Refresh button. The model does the work. The dialog feeds it the
 * push controller's link state and asks it to refresh on open and on Refresh. It retranslates when
 * a refresh finishes or the language changes, and closes with accept() when the model reports that
 * activating a row succeeded.
 */
#include "dialogs/FleetDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "fleet/FleetModel.h"
#include "push/PushController.h"

FleetDialog::FleetDialog(const AppContext &context, AlarmJournal *journal, PushController *push, QWidget *parent)
    : QDialog(parent)
    , _model(new FleetModel(context, journal, this))
    , _table(new QTableView(this))
    , _source(new QLabel(this))
    , _refresh(new QPushButton(this))
{
    setObjectName(QStringLiteral("fleetDialog"));
    resize(720, 420);
    _table->setObjectName(QStringLiteral("fleetTable"));
    _table->setModel(_model);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _source->setTextFormat(Qt::PlainText);
    _refresh->setObjectName(QStringLiteral("fleetRefresh"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_table, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(_source, 1);
    row->addWidget(_refresh);
    layout->addLayout(row);

    // Without a push controller the current host's link is never set here; with one, the present
    // state is passed once and later changes follow the signal.
    if (push) {
        if (push->isConnected())
            _model->setCurrentHostLink(true);
        connect(push, &PushController::connectedChanged, _model, &FleetModel::setCurrentHostLink);
    }
    connect(_refresh, &QPushButton::clicked, _model, &FleetModel::refresh);
    // The source caption is rebuilt after each refresh, since countsFromShared() may have changed.
    connect(_model, &FleetModel::refreshed, this, &FleetDialog::retranslate);
    connect(_table, &QTableView::activated, this, [this](const QModelIndex &index) {
        if (_model->activate(index.row()))
            accept();
    });
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // Retranslating before the first refresh gives the title and button their text at once; the
    // caption is redone when refreshed fires.
    retranslate();
    _model->refresh();
}

void FleetDialog::retranslate()
{
    setWindowTitle(globals::tr("主机总览", "All hosts"));
    _refresh->setText(globals::tr("刷新", "Refresh"));
    _source->setText(_model->countsFromShared()
                         ? globals::tr("未确认告警来自共享告警日志", "Unacknowledged alarms from the shared journal")
                         : globals::tr("未确认告警来自本机告警日志", "Unacknowledged alarms from this console's journals"));
    // Emitting headerDataChanged for every column makes the view ask again for each column title
    // in the new language; the viewport update repaints the cells as well.
    emit _model->headerDataChanged(Qt::Horizontal, 0, FleetModel::ColumnCount - 1);
    _table->viewport()->update();
}

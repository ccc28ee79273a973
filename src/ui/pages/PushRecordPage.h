#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QWidget>

#include "bean/PushRecord.h"

class QListView;
class QLabel;

// The records as they were when the page opened, newest first.
class PushRecordModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { AddressLineRole = Qt::UserRole + 1, ContentLineRole, TimeLineRole, IsAlarmRole };

    explicit PushRecordModel(QList<PushRecord> records, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<PushRecord> _records;
};

// The push record list opened from the tool bar; a back button closes it.
class PushRecordPage : public QWidget
{
    Q_OBJECT
public:
    explicit PushRecordPage(const QList<PushRecord> &records, QWidget *parent = nullptr);

    QString titleText() const;
    QListView *listView() const { return _list; }
    PushRecordModel *model() const { return _model; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *_title;
    QListView *_list = nullptr;
    PushRecordModel *_model;
};

#pragma once

#include <QWidget>

#include "bean/DeviceDetail.h"

class QLabel;
class QPushButton;

// What a tapped card opens until the device detail and UPS pages exist: a
// full page over the window naming the device, with a way back.
class DevicePlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Detail, Ups };
    DevicePlaceholderPage(Kind kind, const DeviceDetail &detail, QWidget *parent);

    Kind kind() const { return _kind; }
    const DeviceDetail &detail() const { return _detail; }
    QString titleText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    Kind _kind;
    DeviceDetail _detail;
    QLabel *_title;
    QLabel *_name;
    QLabel *_info;
    QPushButton *_back;
};

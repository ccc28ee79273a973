#pragma once

#include <QToolButton>

// "确认报警（3）" for a page's title bar (the push records): a click
// acknowledges every alarm, its menu one alarm at a time. Hidden while no
// alarm center exists.
class AlarmAckButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int MenuAlarms = 10;

    explicit AlarmAckButton(QWidget *parent = nullptr);

    void sync();

private:
    void fillMenu();
};

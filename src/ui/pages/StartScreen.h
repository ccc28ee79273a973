#pragma once

#include <QWidget>

class QLabel;
class Session;

// Shown the moment the console starts, while the host is asked whether a
// password gate stands in front of it: says which host is being reached, so
// a slow or silent host never leaves the operator facing nothing.
class StartScreen : public QWidget
{
    Q_OBJECT
public:
    explicit StartScreen(Session &session, QWidget *parent = nullptr);
    QString statusText() const;

private:
    void _update();
    Session &_session;
    QLabel *_title;
    QLabel *_status;
};

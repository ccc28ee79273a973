#pragma once

#include <QMainWindow>

#include "app/AppConfig.h"

// The console's main window.
class MyApp : public QMainWindow
{
    Q_OBJECT
public:
    explicit MyApp(const AppConfig &config, QWidget *parent = nullptr);

    const AppConfig &config() const { return _config; }

private:
    AppConfig _config;
};

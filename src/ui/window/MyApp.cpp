#include "window/MyApp.h"

#include <QLabel>

MyApp::MyApp(const AppConfig &config, QWidget *parent)
    : QMainWindow(parent)
    , _config(config)
{
    setWindowTitle(config.systemName);
    auto *label = new QLabel(config.systemName, this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1280, 800);
}

#include "bean/PcTHSensorDataProvider.h"

PcTHSensorDataProvider::PcTHSensorDataProvider(QObject *parent) : QObject(parent) {}

#pragma once

#include <QJsonObject>
#include <QString>

#include <cmath>

// Small helpers the site model and the function modules share.
namespace hostsim::simutil {

// splitmix64: a well-spread number per slot without any state, so a
// simulated value depends only on where and when it is asked for.
inline quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Readings carry one decimal, as the host's do.
inline double round1(double v)
{
    return std::round(v * 10.0) / 10.0;
}

// A device list element's kind; empty when the element has none.
inline QString categoryOf(const QJsonObject &element)
{
    return element.value(QLatin1String("productType")).toString();
}

} // namespace hostsim::simutil

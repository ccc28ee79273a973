#include "window/PlatformFullscreen.h"

#include <exception>

#include "util/Log.h"

void DesktopFullscreen::enter(QWidget *window)
{
    if (window)
        window->showFullScreen();
}

void DesktopFullscreen::leave(QWidget *window)
{
    if (window && window->isFullScreen())
        window->showNormal();
}

PlatformFullscreen::PlatformFullscreen()
    : _impl(std::make_unique<DesktopFullscreen>())
{
}

void PlatformFullscreen::setImpl(std::unique_ptr<FullscreenImpl> impl)
{
    _impl = std::move(impl);
}

void PlatformFullscreen::init(QWidget *window, std::function<void()> onChange)
{
    _window = window;
    _onChange = std::move(onChange);
}

void PlatformFullscreen::toggleFullscreen()
{
    if (_fullscreen)
        exitFullscreen();
    else
        enterFullscreen();
}

void PlatformFullscreen::enterFullscreen()
{
    _fullscreen = true;
    if (_onChange)
        _onChange();
    try {
        if (_impl)
            _impl->enter(_window);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Fullscreen: ") + QString::fromUtf8(e.what()));
    }
}

void PlatformFullscreen::exitFullscreen()
{
    _fullscreen = false;
    if (_onChange)
        _onChange();
    try {
        if (_impl)
            _impl->leave(_window);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Fullscreen: ") + QString::fromUtf8(e.what()));
    }
}

#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// What the window manager must do for full screen.
class FullscreenImpl
{
public:
    virtual ~FullscreenImpl() = default;
    virtual void enter(QWidget *window) = 0;
    virtual void leave(QWidget *window) = 0;
};

// The desktop window manager. Known in the console's design as
// _IOFullscreenImpl, a name C++ reserves (underscore and capital).
class DesktopFullscreen : public FullscreenImpl
{
public:
    void enter(QWidget *window) override;
    void leave(QWidget *window) override;
};

// The full-screen switch of one window (the main window owns its own).
// The flag follows the operator's request even when the window manager
// refuses it.
class PlatformFullscreen
{
public:
    PlatformFullscreen();
    // Tests swap the window manager.
    void setImpl(std::unique_ptr<FullscreenImpl> impl);

    // `window` is what goes full screen; `onChange` runs after each change
    // of the flag (one callback: a later init replaces it).
    void init(QWidget *window, std::function<void()> onChange);
    bool isFullscreen() const { return _fullscreen; }
    void toggleFullscreen();
    void enterFullscreen();
    void exitFullscreen();

private:
    std::unique_ptr<FullscreenImpl> _impl;
    QPointer<QWidget> _window;
    std::function<void()> _onChange;
    bool _fullscreen = false;
};

#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QTimer;

// One notification on screen.
struct SnackBarItem
{
    QPointer<QWidget> entry;    // the drawn notification, a layer over the window
    QPointer<QWidget> screen;   // the screen that asked for it
    QDateTime created;
    int lifetimeMs = 800;
    QString id;                 // microseconds since the epoch + "_" + the entry's identity
    int slot = 0;
};

// Short red notifications stacked in the lower right corner of the window,
// above every page. Bursts of socket errors arrive while pages change, so
// items are removed by id (never by position) and a sweep every second
// catches anything that outlived its time or lost its window.
class OverlaySnackBar
{
public:
    static constexpr int LifetimeMs = 800;
    static constexpr int SweepMs = 1000;
    static constexpr int SlotPitch = 56;
    static constexpr int BottomGap = 8;
    static constexpr int RightGap = 16;
    static constexpr int Width = 300;
    // More than this many at once would only cover the window; the rest of
    // a burst is skipped (each one lives 800 ms anyway).
    static constexpr int MaxVisible = 8;

    static void init();
    static void show(const QString &text, QWidget *screen);
    static void clearAll();
    static void dispose();

    // Tests and diagnostics.
    static const std::vector<SnackBarItem> &items() { return _items; }
    static bool isSweepRunning();

    static void _scheduleAtomicRemove(const QString &id);
    static void _forceCleanAllExpired();
    static void _rebuildAllItems();
    static bool _isContextValid(QWidget *screen);

private:
    static std::vector<SnackBarItem> _items;
    static QPointer<QTimer> _timer;
};

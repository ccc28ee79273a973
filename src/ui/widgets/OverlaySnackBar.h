#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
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

    // Starts the sweep of expired notices, owned by `owner` (the application,
    // or the window of the first notice): it goes with its owner.
    static void init(QObject &owner);
    static void show(const QString &text, QWidget *screen);
    static void clearAll();
    static void dispose();

    // Tests and diagnostics.
    static const std::vector<SnackBarItem> &items() { return _items; }
    static bool isSweepRunning();

    // Runs `fire` once `delayMs` later unless `context` is gone first. An
    // empty one (the default) is a single-shot timer; a test hands in its
    // own to decide when an item's time is up.
    using Scheduler = std::function<void(int delayMs, QObject *context, std::function<void()> fire)>;
    static void setScheduler(Scheduler scheduler);
    // What "now" is when an item is made and when the sweep looks at its
    // age; empty (the default) is the wall clock.
    using Clock = std::function<QDateTime()>;
    static void setClock(Clock clock);

private:
    // Internal steps (`_scheduleAtomicRemove`, `_forceCleanAllExpired`,
    // `_rebuildAllItems`, `_isContextValid`).
    static void scheduleAtomicRemove(const QString &id);
    static void forceCleanAllExpired();
    static void rebuildAllItems();
    static bool isContextValid(QWidget *screen);

    static QDateTime now();

    static Scheduler _scheduler;
    static Clock _clock;
    static std::vector<SnackBarItem> _items;
    static QPointer<QTimer> _timer;
};

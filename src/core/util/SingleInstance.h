#pragma once

#include <memory>
#include <utility>

// Process-wide services are single instances created on first use. Tests must
// be able to swap one for a fake or start from a clean one, so every service
// is reached through this holder instead of a function-local static.
//
// The instance is deliberately not destroyed at exit: services own QObjects
// (network managers, timers) that must not outlive QCoreApplication, and the
// process is ending anyway.
template <class T>
class SingleInstance
{
public:
    static T &instance()
    {
        if (!slot())
            slot() = new T();
        return *slot();
    }

    // Takes ownership; the previous instance is deleted.
    static void replaceInstance(T *replacement)
    {
        T *old = std::exchange(slot(), replacement);
        delete old;
    }

    static void resetInstance() { replaceInstance(nullptr); }

private:
    static T *&slot()
    {
        static T *s = nullptr;
        return s;
    }
};

#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

// The single-instance accessor of a service, kept as a name. The console
// builds its services in main() and hands them on by constructor; only a
// program's main() or a test's own fixture reaches one through here. A
// service that needs collaborators is never made here: whoever calls
// instance() must have installed it with replaceInstance().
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
        if constexpr (std::is_default_constructible_v<T>) {
            if (!slot())
                slot() = new T();
        }
        assert(slot() && "instance() of a service nobody installed");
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

#pragma once

// Shared by every fuzz target: included once per program, so it may define
// the libFuzzer hooks every target needs.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// What the host sends is UTF-8 text; anything else is read with
// replacement characters, as the console itself reads it.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Splits "first line\nrest" (no newline: all of it is the rest).
inline void splitFirstLine(const QByteArray &input, QByteArray *first, QByteArray *rest)
{
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0) {
        *first = QByteArray();
        *rest = input;
        return;
    }
    *first = input.left(newline);
    *rest = input.mid(newline + 1);
}

} // namespace fuzz

// A promise a reader makes about its result. Broken, it is a finding like a
// crash: libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                              \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);       \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (false)

// Qt's warnings and the console's log lines would bury libFuzzer's report
// and slow every execution.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
    });
    return 0;
}

#pragma once

#include <optional>

#include <QFrame>
#include <QPointer>

#include "app/Globals.h"

class QLabel;
class QTimer;

// One snack bar per window, at the bottom centre. A new request replaces the
// one on screen, as the toolkit's snack bars do.
class SnackBar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int DefaultDurationMs = 4000;

    static SnackBar *show(QWidget *window, const SnackBarRequest &request);
    // The bar currently shown on `window`, if any (tests read its text).
    static SnackBar *current(QWidget *window);
    QString text() const;
    SnackTone tone() const { return _tone; }
    int durationMs() const { return _durationMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SnackBar(QWidget *window);
    void present(const SnackBarRequest &request);
    void reposition();

    QLabel *_label;
    QTimer *_timer;
    SnackTone _tone = SnackTone::Default;
    std::optional<SnackTone> _styledTone;
    int _durationMs = DefaultDurationMs;
};

#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;

// The strip that says the push connection is being re-established. It
// informs and never blocks: it takes its own row in the window (the slot
// named "bannerSlot" when the window has one), so it covers neither the tool
// bar nor the first row of cards, and dialogs opened meanwhile work as usual.
// One at a time; a new attempt only updates its count.
class WebSocketAlertDialog : public QFrame
{
    Q_OBJECT
public:
    static constexpr char SlotName[] = "bannerSlot";

    // `attempt` is the reconnect attempt being made (counted by the push
    // connection, which resets it when a connection succeeds).
    static void showDisconnectAlert(QWidget *screen, int attempt);
    static void closeDisconnectAlert();
    static WebSocketAlertDialog *current();

    QString text() const;
    int attempt() const { return _attempt; }

signals:
    // The operator closed the banner. Whoever counts the attempts starts
    // again from zero, as when a connection succeeds.
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WebSocketAlertDialog(QWidget *window);
    void setAttempt(int attempt);
    void placeOver();
    void _dismiss();

    static QPointer<WebSocketAlertDialog> _entry;
    int _attempt = 0;
    QLabel *_text;
    QWidget *_window;
    bool _inSlot = false;
};

#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// The banner over the whole window while the push connection is being
// re-established. One at a time; a new attempt only updates its count.
class WebSocketAlertDialog : public QWidget
{
    Q_OBJECT
public:
    // `attempt` is the reconnect attempt being made (counted by the push
    // connection, which resets it when a connection succeeds).
    static void showDisconnectAlert(QWidget *screen, int attempt);
    static void closeDisconnectAlert();
    static WebSocketAlertDialog *current();

    QString text() const;
    int attempt() const { return _attempt; }

signals:
    // The operator closed the banner (close button or backdrop). Whoever
    // counts the attempts starts again from zero, as when a connection
    // succeeds.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WebSocketAlertDialog(QWidget *window);
    void setAttempt(int attempt);
    void layoutCard();
    void _dismiss();

    static QPointer<WebSocketAlertDialog> _entry;
    int _attempt = 0;
    QWidget *_card;
    QLabel *_text;
};

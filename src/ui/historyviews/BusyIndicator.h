#pragma once

#include <QWidget>

class QVariantAnimation;

// A spinning arc: the history table while it has nothing to show.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *_spin;
    int _angle = 0;
};

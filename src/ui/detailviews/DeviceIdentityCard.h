#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "bean/DeviceDetailCustom.h"
#include "cards/PictureLoader.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;

// "Example information" on the detail page: the device's picture, name,
// product, category and online state, with the page's Settings and Refresh.
// It shows what it is given and says what the operator asked for; the page
// decides what that means.
class DeviceIdentityCard : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceIdentityCard(PictureLoader *pictures, QWidget *parent = nullptr);

    // The entry as it is now; `hostUnreachable` while the host does not
    // answer, so the badge claims no state nobody can back.
    void showEntry(const DeviceDetailCustom &current, bool hostUnreachable);
    void retranslate();

    QLabel *nameLabel() const { return _name; }
    QLabel *onlineBadge() const { return _onlineBadge; }
    QPushButton *settingsButton() const { return _settingsButton; }
    QPushButton *refreshButton() const { return _refreshButton; }

signals:
    // The pencil or the name itself.
    void renameRequested();
    void settingsRequested();
    void refreshRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showName();
    void onPictureLoaded(const QString &url);

    QPointer<PictureLoader> _pictures;
    DeviceDetailCustom _shown;
    bool _hostUnreachable = false;
    QPixmap _placeholder;
    QVariantAnimation *_fade = nullptr;
    QLabel *_band = nullptr;
    QLabel *_picture = nullptr;
    QLabel *_name = nullptr;
    QToolButton *_pencil = nullptr;
    QLabel *_productName = nullptr;
    QLabel *_categoryBadge = nullptr;
    QLabel *_onlineBadge = nullptr;
    QPushButton *_settingsButton = nullptr;
    QPushButton *_refreshButton = nullptr;
};

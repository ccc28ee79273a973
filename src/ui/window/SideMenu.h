#pragma once

#include <QFrame>
#include <QList>

#include "widgets/Icons.h"

class QButtonGroup;
class QToolButton;
class QVariantAnimation;

// The collapsible menu at the window's left: one item per page slot, the
// gateway item showing the LAN address, the about item and the collapse
// toggle. It knows
// nothing of the pages; the window wires `pageSelected` to its stack.
class SideMenu : public QFrame
{
    Q_OBJECT
public:
    static constexpr int CollapsedWidth = 64;
    static constexpr int ExpandedWidthEnglish = 200;
    static constexpr int ExpandedWidthChinese = 160;
    static constexpr int AnimationMs = 200;

    explicit SideMenu(QWidget *parent = nullptr);

    bool collapsed() const { return _collapsed; }
    void toggle();
    // The width the menu has (or is moving to) for its state and language.
    int targetWidth() const;
    void setSelected(int index);
    int selected() const { return _selected; }
    // Texts for the current language and LAN address; moves to the width
    // that goes with them.
    void retranslate(const QString &lanAddress);

signals:
    void pageSelected(int index);
    void gatewaysRequested();
    void fleetRequested();
    void aboutRequested();

private:
    QToolButton *makeItem(const QString &name, Icons::Name icon);
    void applyWidth();

    QList<QToolButton *> _items;
    QToolButton *_ipItem = nullptr;
    QToolButton *_fleet = nullptr;
    QToolButton *_about = nullptr;
    QToolButton *_toggle = nullptr;
    QButtonGroup *_group = nullptr;
    QVariantAnimation *_animation = nullptr;
    QString _lanAddress;
    int _selected = 0;
    bool _collapsed = true;
};

#pragma once

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/AppContext.h"
#include "screens/DashboardLayoutApi.h"

class QLabel;
class QPushButton;
class QStackedWidget;

// One section of the HDMI screen grid: its id large, the chosen view below.
class LayoutSectionTile : public QFrame
{
    Q_OBJECT
public:
    LayoutSectionTile(const QString &sectionId, const QColor &colour, QWidget *parent);
    QString sectionId() const { return _sectionId; }
    QString shownType() const;
    // `animate` fades the new name in, as after an operator's choice.
    void setTypeName(const QString &name, bool animate);

signals:
    void tapped(const QString &sectionId);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _sectionId;
    QLabel *_type;
};

// The HDMI layout tab: the two scenes, the section grid of the machine
// room, one dialog per section to choose its view, and saving or clearing
// the whole layout on the host.
class DashBoardLayoutPage : public QWidget
{
    Q_OBJECT
public:
    DashBoardLayoutPage(AppContext &context, QWidget *parent);

    int selectedScene() const { return _scene; }
    const HdmiLayout::SectionMap &sections() const { return _sections; }
    LayoutSectionTile *tile(const QString &sectionId) const { return _tiles.value(sectionId); }
    // The open type dialog, if any.
    QDialog *typeDialog() const { return _dialog; }

    void selectScene(int scene);
    void openTypeDialog(const QString &sectionId);
    // What a tap on a choice of the type dialog does.
    void chooseType(const QString &sectionId, const QString &type);
    void saveLayout();
    void clearLayout();

private:
    void retranslate();
    QWidget *buildGrid();
    void report(const DashboardLayoutApi::Outcome &outcome);
    // Awaits one layout call and tells the operator when the host refused it.
    QCoro::Task<void> reportWhenDone(QCoro::Task<DashboardLayoutApi::Outcome> call);

    DashboardLayoutApi _api;
    int _scene = HdmiLayout::ServerRoom;
    HdmiLayout::SectionMap _sections = HdmiLayout::defaultSections();
    QHash<QString, LayoutSectionTile *> _tiles;
    QLabel *_menuTitle = nullptr;
    QPushButton *_sceneButtons[2] = {nullptr, nullptr};
    QPushButton *_save = nullptr;
    QPushButton *_clear = nullptr;
    QStackedWidget *_content = nullptr;
    QLabel *_warehouse = nullptr;
    QPointer<QDialog> _dialog;
};

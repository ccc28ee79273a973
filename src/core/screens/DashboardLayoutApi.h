#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"

class ApiService;

// The sections of the host's HDMI screen and what each one shows. Types are
// identified by their Chinese names whatever the display language: those
// names are what the host understands.
namespace HdmiLayout {

enum Scene { ServerRoom = 0, Warehouse = 1 };

struct Section
{
    QString id;
    QString type;
    bool operator==(const Section &) const = default;
};
// In the host's fixed section order; the order is part of what is sent.
using SectionMap = QList<Section>;

SectionMap defaultSections();
// Every type, in display order.
const QStringList &sectionTypes();
// The English name when `language` is "EN", otherwise the value itself; a
// type the console does not know is shown as it stands.
QString localizeSectionType(const QString &type, const QString &language);
// What the type dialog offers for a section: the big centre section is
// either the 3D screen or the camera matrix; every other section takes any
// of the remaining types.
QStringList choicesFor(const QString &sectionId);
// False (and no change) for an unknown section id.
bool setType(SectionMap &sections, const QString &sectionId, const QString &type);
QString typeOf(const SectionMap &sections, const QString &sectionId);
// The map as a JSON object text, keys in map order.
QString toJsonText(const SectionMap &sections);

} // namespace HdmiLayout

// The two layout functions of the host. Each call says whether the host took
// the change, so a page can tell the operator about a refusal instead of
// showing a choice the host never applied.
class DashboardLayoutApi
{
public:
    explicit DashboardLayoutApi(ApiService &api) : _api(api) {}

    struct Outcome
    {
        bool accepted = false;
        QString reason;   // the host's answer or the transport error when not accepted
    };

    static QJsonObject itemProperties(int scene, const QString &sectionId, const QString &type);
    static QJsonObject configProperties(int scene, const HdmiLayout::SectionMap &sections);
    static QJsonObject clearProperties(int scene);
    // Decided as every host function outcome is: a transport error, or an
    // answer naming an "Exception", is a refusal; any other answer, none
    // or an empty one included, means the host took the change.
    static Outcome readOutcome(const ReplyValue &reply);

    QCoro::Task<Outcome> notifyDashboardLayoutItem(int scene, QString sectionId, QString type);
    QCoro::Task<Outcome> setDashboardLayoutConfig(int scene, HdmiLayout::SectionMap sections);
    QCoro::Task<Outcome> clearDashboardLayoutConfig(int scene);

private:
    QCoro::Task<Outcome> call(const char *functionId, QJsonObject properties);
    ApiService &_api;
};

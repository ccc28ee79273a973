#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include "FunctionModule.h"

namespace hostsim {

// The HDMI screen layout: which view each section of the host's own screen
// shows, per scene. Single changes merge into the scene's layout; a whole
// layout replaces it ("{}" clears it).
class HdmiLayoutModule : public FunctionModule
{
public:
    using FunctionModule::FunctionModule;

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;

    // The stored choices of a scene (section id -> type).
    QJsonObject layout(int scene) const { return _layouts.value(scene); }
    // The "properties" texts received, oldest first, as they arrived.
    const QStringList &received() const { return _received; }
    // While set, every layout call is answered with this text and changes nothing.
    void setRefusal(const QString &reply) { _refusal = reply; }
    // Forgets everything stored and received, and stops refusing.
    void reset()
    {
        _layouts.clear();
        _received.clear();
        _refusal.clear();
    }

private:
    QMap<int, QJsonObject> _layouts;
    QStringList _received;
    QString _refusal;
};

} // namespace hostsim

#pragma once

#include <QJsonObject>
#include <QString>

// A saved LAN gateway.
struct GatewayInfo
{
    QString ip;
    QString name;

    QString displayName() const { return name.isEmpty() ? ip : name; }
    QJsonObject toJson() const { return {{QStringLiteral("ip"), ip}, {QStringLiteral("name"), name}}; }
    bool operator==(const GatewayInfo &) const = default;
};

// A saved cloud gateway (the gateway's device instance id on the platform).
struct CloudGatewayInfo
{
    QString id;
    QString name;

    QString displayName() const { return name.isEmpty() ? id : name; }
    QJsonObject toJson() const { return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}}; }
    bool operator==(const CloudGatewayInfo &) const = default;
};

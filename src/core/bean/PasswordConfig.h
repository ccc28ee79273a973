#pragma once

#include <QString>

// The host's answer to the start-up gate check.
struct PasswordConfig
{
    bool enablePassword = false;
    QString password;
    QString systemName;
    bool operator==(const PasswordConfig &) const = default;
};

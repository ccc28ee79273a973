#pragma once

#include <QString>

// The host's answer to the start-up gate check. Protection is Unknown until
// the host has clearly said whether it is on: an unanswered or malformed
// check never counts as "off".
struct PasswordConfig
{
    enum class Protection { Off, On, Unknown };
    Protection protection = Protection::Unknown;
    QString password;     // the expected password; only held while protection is On
    QString systemName;
    QString problem;      // why protection is Unknown (host text, for the operator)
    QString host;         // gatememory::hostKey of the route the question went to
};

#pragma once

#include <qcoro/qcorotask.h>

#include "bean/PasswordConfig.h"
#include "net/ReplyValue.h"

inline constexpr char kDefaultSystemName[] = "智能环境感知平台";

// Asks the host whether a start-up password is required and what the system
// is called. Never fails.
QCoro::Task<PasswordConfig> getPasswordConfigFromServer();

// How one "get_sps" reply reads as a gate answer.
PasswordConfig passwordConfigFromReply(const ReplyValue &reply);

// The gate screen's check of one attempt.
struct PasswordVerdict
{
    enum class Outcome { Empty, Wrong, Accepted };
    Outcome outcome;
};
PasswordVerdict verifyPassword(const QString &input, const QString &expected);

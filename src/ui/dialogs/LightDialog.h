#pragma once

#include "theme/DialogKit.h"

// The device management dialogs (arming, device information, alarm-disable
// periods) were written against this name; they are built from the one kit.
namespace lightdialog = dialogkit;

// Why a registry call failed, in words: one text for each reason, whichever
// tool met it, so that a user reads one failure alike everywhere.
#pragma once

#include <string>

#include "platform/types.h"

std::string RegistryErrorText(LONG error);

// The walk behind PvCheckFolderChain (files.h), for the Linux port's own
// callers that trust one more user than this one and root: a reader of
// another user's registry store trusts that user's folders as much as the
// store itself.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files.h"

PvFolderTrust PvCheckFolderChainTrusting(const std::string& path, uid_t alsoTrusted, std::string& culprit);

// Every service of the platform at once, for the tools and the tests. The
// system's own code includes only the headers of the services it uses:
// types.h (types, errors, handles), text.h (code page and multibyte
// strings), files.h (files and folders), process.h (processes and the
// lock), signals.h (how signals end a program), registry.h and shell_ui.h
// (shell and user interface).
// On Windows these are the real Win32 API; elsewhere the same subset under
// the same names, implemented by the files in platform/linux.
#pragma once

#include "platform/types.h"
#include "platform/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/registry.h"
#include "platform/shell_ui.h"

// The locale the environment names for character types (LC_ALL, LC_CTYPE,
// LANG, the first set), the one place that looks it up: the code page
// (GetACP), the conversions of the process's own text and the multibyte
// case rules all follow it.
#pragma once

#include <locale.h>

#include <string>

// That locale, or null where this system lacks it. The caller frees it.
locale_t PvEnvironmentLocale();

// Its character set as the locale names it, in capitals ("UTF-8",
// "ISO-8859-1", "ANSI_X3.4-1968"); empty where the system lacks the locale.
// Read once: a process's locale does not change while it runs.
const std::string& PvEnvironmentCharset();

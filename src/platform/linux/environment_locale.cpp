/*
 * Builds a locale from the first usable environment variable, then reads its character set once
 * and keeps it for later calls.
 */
#include "platform/linux/environment_locale.h"

#include <langinfo.h>

#include <cctype>
#include <cstdlib>

locale_t PvEnvironmentLocale() {
    const char* names[] = {getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")};
    const char* chosen = "";
    // An empty variable counts as unset: LC_ALL="" with LANG=C.UTF-8 chooses C.UTF-8.
    for (const char* name : names)
        if (name && *name) {
            chosen = name;
            break;
        }
    return newlocale(LC_CTYPE_MASK, chosen, static_cast<locale_t>(0));
}

const std::string& PvEnvironmentCharset() {
    static const std::string charset = [] {
        locale_t loc = PvEnvironmentLocale();
        if (!loc) return std::string();
        // Copied before freelocale, which may invalidate the text nl_langinfo_l points to.
        std::string codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        for (char& c : codeset) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return codeset;
    }();
    return charset;
}

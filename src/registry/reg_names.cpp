/*
 * Screens names by a plain byte search.
 */
#include "registry/reg_names.h"

bool IsRegTextName(const std::string& name) {
    // The explicit 3 keeps the leading NUL from emptying the set.
    return name.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

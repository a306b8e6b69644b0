/*
 * Converts between the command-line form of a document type and a CDocTypeEntry. Parsing cuts the
 * argument at its first '=' and the remainder at successive colons, checking each name before
 * going on, and the first failure ends it with a message. Formatting puts the same pieces back in
 * the same order.
 */
#include "type_argument.h"

#include "common/mb_string.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

const char NEW_CREATED_FLAG[] = "new";

// Splits `text` at the first `separator` (a whole character): the part
// before goes to `head`, the part after to `tail`. FALSE when there is none.
bool SplitAt(const std::string& text, char separator, std::string& head, std::string& tail) {
    size_t pos = MbFindFirstOf(SystemCodePage(), text, std::string(1, separator));
    head = text.substr(0, pos);
    // With no separator `head` is the whole text; `pos + 1` would then wrap to 0 and copy it into
    // `tail` too.
    tail = pos == std::string::npos ? std::string() : text.substr(pos + 1);
    return pos != std::string::npos;
}

std::string Quoted(const std::string& text) { return "\"" + ShowName(text) + "\""; }

bool RefuseControlCharacters(const char* what, const std::string& name, const std::string& argument,
                             std::string& problem) {
    if (!HasControlCharacter(name)) return false;
    problem = std::string(what) + " " + Quoted(name) + " in " + Quoted(argument) +
              " holds a control character (a line break, a tab or the like), which a registry export cannot carry";
    return true;
}

}  // namespace

bool ParseTypeArgument(const std::string& argument, CDocTypeEntry& type, std::string& problem) {
    std::string ext, rest;
    if (!SplitAt(argument, '=', ext, rest)) {
        problem = "not of the form EXT=PROGID: " + Quoted(argument);
        return false;
    }
    // Tested before validity, so a name failing both checks gets this more specific message.
    if (RefuseControlCharacters("extension", ext, argument, problem)) return false;
    if (!CShellVerbRegistrar::IsValidExtension(ext)) {
        problem = "malformed extension " + Quoted(ext) + " in " + Quoted(argument);
        return false;
    }
    std::string progId, options;
    bool hasOptions = SplitAt(rest, ':', progId, options);
    if (RefuseControlCharacters("ProgID", progId, argument, problem)) return false;
    if (!CShellVerbRegistrar::IsValidProgId(progId)) {
        problem = "malformed ProgID " + Quoted(progId) + " in " + Quoted(argument);
        return false;
    }
    std::string flag, description;
    // Only the first colon counts, so a description may contain more: "PV.Doc::a:b" gives an empty
    // flag and "a:b".
    if (hasOptions) SplitAt(options, ':', flag, description);
    // Case matters: "New" is refused.
    if (!flag.empty() && flag != NEW_CREATED_FLAG) {
        problem = "unknown flag " + Quoted(flag) + " in " + Quoted(argument) + " (only \"new\" or nothing)";
        return false;
    }
    // Assigned only after every check, so a failure leaves the caller's `type` untouched.
    type = CDocTypeEntry(ext, progId, description, flag.empty() ? 0 : 1);
    return true;
}

std::string FormatTypeArgument(const CDocTypeEntry& type) {
    std::string text = type.m_ext + "=" + type.m_progId;
    if (type.m_newCreated) text += std::string(":") + NEW_CREATED_FLAG;
    // Without the flag, the doubled colon keeps its place empty; a single one would make the
    // description parse as a flag.
    if (!type.m_description.empty())
        text += (type.m_newCreated ? ":" : "::") + type.m_description;
    return text;
}

// One document type the viewer's verb is given to: the extension, the ProgID
// it maps to, the type's display text and the NewCreated flag kept for it.
#pragma once

#include <string>

#include "platform/types.h"

class CDocTypeEntry {
public:
    CDocTypeEntry() = default;
    CDocTypeEntry(const std::string& ext, const std::string& progId,
                  const std::string& description = std::string(), DWORD newCreated = 0)
        : m_ext(ext), m_progId(progId), m_description(description), m_newCreated(newCreated) {}

    // TRUE with `stem` set to the extension without its leading full stop
    // when the extension is well formed; FALSE with `stem` unchanged otherwise.
    BOOL GetStem(std::string& stem) const;

    // A well-formed extension and a well-formed ProgID: only such a record
    // may name keys in the registry.
    BOOL IsWellFormed() const;

    // The forms the registrar takes for the two names. An extension: a full
    // stop, then at least one character, none of them a full stop, a space
    // or a character a key or file name cannot hold. A ProgID: not empty,
    // and without backslash or space.
    static BOOL IsValidExtension(const std::string& ext);
    static BOOL IsValidProgId(const std::string& progId);

    // Case-sensitive order of the extensions, character by character.
    static BOOL LessByExt(const CDocTypeEntry* first, const CDocTypeEntry* second);

    std::string m_ext;
    std::string m_progId;
    std::string m_description;
    DWORD m_newCreated = 0;
};

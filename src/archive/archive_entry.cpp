/*
 * Takes the bare name from the stored one afresh at each call.
 */
#include "archive/archive_entry.h"

#include "archive/archive_names.h"

std::string CArchiveEntry::GetFileName() const { return EntryBareName(m_name); }

// All that unpacking needs of the folder it unpacks into: where to write,
// and how to record a file once it exists there.
#pragma once

#include <cstddef>
#include <string>

#include "platform/safe_files.h"

class CExtractTarget {
public:
    virtual ~CExtractTarget() = default;

    // The folder that files are written into, ending with the path separator.
    virtual const std::string& GetFolder() const = 0;
    // Records a bare file name created in the folder, with the identity read
    // from the handle it is written through, so that it is removed with the
    // folder however the run ends, and only while the name stands for it.
    virtual void RecordFile(const std::string& name, const PvFileId& written) = 0;
    // Makes room to record `count` files before the first is written, so
    // that recording one never needs memory; FALSE when there is none.
    virtual bool ReserveFiles(size_t /*count*/) { return true; }
};

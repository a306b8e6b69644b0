// The viewer's installation folder: the rules a folder must meet to go into
// the verb's command, and the one reading of the folder recorded as
// HKEY_LOCAL_MACHINE\Software\Pagevine\Installed, InstalledPath, that every
// part of the registrar and pagevine-regshell takes. A folder given to
// `viewer FOLDER` and a recorded one are judged by the same rules, so that
// whatever the registrar writes into a command it could also have been
// given; a recorded folder must end with its separator besides (it is
// never completed: the installer that records it writes it whole).
#pragma once

#include <string>

#include "platform/types.h"

// Why a folder cannot be the viewer's.
enum ViewerFolderProblem {
    VIEWER_FOLDER_FITS,
    VIEWER_FOLDER_TOO_LONG,      // longer than a recorded folder may be
    VIEWER_COMMAND_TOO_LONG,     // the verb's command line would be
    VIEWER_FOLDER_HAS_QUOTE,     // a double quote: the command's quotes would end there
    VIEWER_FOLDER_HAS_CONTROL,   // a control character: no export carries it
    VIEWER_FOLDER_HAS_PERCENT,   // the shell would replace a %...% as it does %1
    VIEWER_FOLDER_NOT_FULL,      // relative: it would depend on where the shell starts
    VIEWER_FOLDER_UNFINISHED,    // recorded without its trailing separator
    VIEWER_FOLDER_EXPANDABLE,    // recorded as REG_EXPAND_SZ (see ReadRecordedViewer)
    VIEWER_FOLDER_NOT_TEXT,      // recorded as a value of another type than a text
};

// Judges a folder given to be recorded (a separator is added at its end
// when it has none).
ViewerFolderProblem CheckViewerFolder(const std::string& folder);

// The folder as it is recorded: ending with a separator.
std::string ViewerFolderAsRecorded(const std::string& folder);

// What InstalledPath holds.
struct RecordedViewer {
    enum State {
        NOT_RECORDED,  // no key or no value, or an empty one: the bare viewer's name is used
        USABLE,        // `folder` passes every rule
        UNUSABLE,      // `folder` (the text as recorded) breaks `problem`
        UNREADABLE,    // the registry could not be read: `error`
    };
    State state = NOT_RECORDED;
    std::string folder;  // empty for a value too long to read or not a text
    ViewerFolderProblem problem = VIEWER_FOLDER_FITS;
    LONG error = ERROR_SUCCESS;
};

// Reads and judges the recorded folder. A REG_EXPAND_SZ value is unusable,
// not expanded: the shell would expand it for each user as the command
// runs, while the registrar would write one user's expansion into every
// type's command once; nor is it taken for no folder at all.
RecordedViewer ReadRecordedViewer();

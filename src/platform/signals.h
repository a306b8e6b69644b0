// How a signal ends each program: said once by the program's main, by one
// of the two policies below, and by nothing else. No other call installs a
// handler behind its caller's back.
#pragma once

#include "platform/safe_files.h"
#include "platform/types.h"

// The installer's policy: stopping a run on the signals that ask a program
// to stop. On Linux every signal whose default action ends a program and
// that can be caught, sent by whoever (one the program was started with
// ignored, as a script's background job is, stays ignored; a fault of the
// program itself is none). SIGPIPE and SIGXFSZ are ignored instead, so that
// writes to a closed pipe or past a file-size limit fail like any other;
// programs started meanwhile get them back with their default action.
// Once such a signal came, the calls that make progress (creating, reading
// and writing files, making folders, starting programs) fail with
// ERROR_OPERATION_ABORTED, so the run leaves by its failure path and its
// clean-up runs; clean-up calls still work. A program started and waited for
// meanwhile is passed the signal. Windows sends a program without a console,
// as the installer is, no such signal: there nothing is set up and no stop
// is ever requested.
void PvStopOnSignals(void);
// Whether a stop signal came.
bool PvStopRequested(void);
// Ends the process by the stop signal that came, as the signal's default
// action ends it, so that a calling shell learns the run was interrupted
// rather than done. Returns when none came, the signals given back the
// actions they had before PvStopOnSignals. For the program's very end.
void PvEndByStopSignal(void);

// The tools' policy: the same signals (SIGPIPE too; one ignored at start
// stays ignored) end the program as they would have, but first remove the
// files listed by PvRemoveOnSignal; on Windows a closed console or Ctrl+C
// does. SIGXFSZ is ignored on Linux, so that a write past a file-size limit
// fails with ERROR_FILE_TOO_LARGE and is reported, and the failure path
// removes what it made, instead of the signal ending the program silently
// with a file half written.
void PvRemoveFilesOnSignals(void);

// At most this many files are listed at once.
const int PV_MAX_FILES_REMOVED_ON_SIGNAL = 8;

// Lists the file `path` that this process has just created for removal on a
// signal, until PvKeepOnSignal. With `made`, the identity read from the
// handle it was created through, it goes only while the name still stands
// for that file. Without (null: a file another library makes under a name
// only the caller knows), on Linux it stays until PvRecordOnSignal tells
// its identity: a file left behind is better than another's removed. On
// Windows the name alone is enough. A link under the name is never
// followed. Returns the ticket for PvKeepOnSignal, or -1 when the list is
// full or the path too long (the file is then not removed on a signal; the
// failure paths still remove it). Without a policy that removes files the
// list is kept, and never used.
int PvRemoveOnSignal(LPCSTR path, const PvFileId* made);

// The identity of the listed file, seen once it exists (a file another
// library made): from now on it goes only while its name stands for that
// file. A ticket of -1 is ignored.
void PvRecordOnSignal(int ticket, const PvFileId& made);

// Takes the file off the list: it was moved into place, or removed. A
// ticket of -1 is ignored.
void PvKeepOnSignal(int ticket);

// Whether a line is left open on standard error (a progress line rewritten
// in place): while it is, the tools' policy ends it with a newline before a
// signal ends the program, so that what the shell says starts a line.
void PvEndLineOnSignal(bool open);

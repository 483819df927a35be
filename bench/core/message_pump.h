#pragma once
// Cooperative waits on the main thread. A step that needs an answer raises the flag of the
// kind of answer it expects and pumps Qt's event queue until the answer's handler lowers the
// flag. The pump never raises from inside Qt's dispatch: it aborts the wait only between two
// processEvents calls, so every event it has taken has also been delivered.
//
// Pairing of waits and answers: a flag belongs to a kind and, optionally, to a source (the
// object whose handler lowers it, e.g. one module page). A handler lowers the flag of its own
// kind and source; a wait ends only on a lowering of the same kind and source. The shared
// flag of a kind has no source (null). Waits of one flag may nest: each lowering ends the
// oldest wait still open on that flag, and an inner wait returns only when the answers of the
// waits around it have come too (answers of one line come in the order of their requests).
// A lowering while nobody waits on the flag is dropped, so it can never end a later wait.
//
// Stop request: UserAbort, set by the procedures' stop operations. The pump raises
// "Прервано пользователем" as soon as it sees the request after a pass, whether or not
// further events come; the request stays set until the abort has left the outermost pump, so
// every wait on the stack ends, then it is cleared. A request made while no pump runs is
// stale and is dropped when the next wait begins.
//
// Shutting down: quitting the application (QCoreApplication::quit) or closing the watched
// main window (bench/shell/closing_watch.h) sets ApplicationClosing, after which every wait
// aborts at once.
//
// Main thread only; nothing here is locked.

#include <cstdint>
#include <functional>
#include <string>

namespace brenmo::zeb {

enum TWaitKind : std::uint8_t {
    wfGRX = 0,     // resistance module finished a request
    wfGIX = 1,     // frequency/pulse module finished a request
    wfDevice = 2,  // the device model finished a transaction
    wfGKX = 3,     // current module finished a request
    wfTimer = 4,   // a timed countdown (callers keep their own flag; see WaitUntil)
    wfConnect = 5, // a Modbus link changed its state
    wfSearch = 6,  // a device search has received all answers
    wfOperator = 7,// the operator's confirmation: has no shared flag
    wfManager = 8, // an answer to a manager-level Modbus request
};
inline constexpr int kWaitKindCount = 9;

// The operator's stop request (see above).
inline bool UserAbort = false;
// Set once the application is shutting down; never cleared by the program.
inline bool ApplicationClosing = false;

// The text every aborted wait raises.
inline constexpr const char* kUserAbortText = "Прервано пользователем";

// One pass of the pump: takes and delivers the pending events, then raises the abort
// when a stop was requested or the application is closing.
void ProcessMessagesChecked();

// Raises the flag of AKind (and ASource) and pumps until a handler lowers it. wfOperator
// returns at once. No time limit: only the answer, a stop or shutting down ends the wait.
void WaitForAnswer(TWaitKind kind, const void* source = nullptr);

// What an answer's handler calls, whether or not anybody waits.
void LowerWaitFlag(TWaitKind kind, const void* source = nullptr);

// What a handler calls when the request failed: lowers the flag like LowerWaitFlag, and the
// wait that this lowering ends raises TEXT through LastErr instead of returning, so a step
// never goes on with an answer that did not come.
void FailWaitFlag(TWaitKind kind, const void* source, const std::string& text);

// True while a wait on the flag is open and unanswered.
bool WaitFlagRaised(TWaitKind kind, const void* source = nullptr);

// Pumps until DONE returns true (checked before every pass): the form of the callers' own
// waits, e.g. a countdown flag lowered by a timer.
void WaitUntil(const std::function<bool()>& done);

// How many pumps are running on the stack (0 when no wait runs).
int PumpDepth();

// Ends every running wait by raising TEXT through LastErr, e.g. when the communication server
// is gone and no answer can come any more. Nothing happens while no wait runs.
void AbortWaits(const std::string& text);

// Marks the application as shutting down, so running waits abort.
void NoteApplicationClosing();

// CHECK runs before every look for an abort; the shell's closing watch uses it to settle a
// close of the main window, which counts only once the window is really gone. An empty
// function removes it.
void SetClosingCheck(std::function<void()> check);

} // namespace brenmo::zeb

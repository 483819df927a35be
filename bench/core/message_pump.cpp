#include "bench/core/message_pump.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <map>
#include <utility>

namespace brenmo::zeb {

namespace {

int pumpDepth = 0;
// The error that ends the running waits (AbortWaits); empty when none.
std::string abortText;

// Waits opened and answers counted per flag (kind, source); see the header.
struct FlagState {
    std::uint64_t issued = 0;
    std::uint64_t answered = 0;
    int open = 0; // waits running on this flag (nested waits share the entry)
    std::map<std::uint64_t, std::string> failures; // ticket -> the error its wait raises
};
std::map<std::pair<int, const void*>, FlagState> flags;

FlagState& flagOf(TWaitKind kind, const void* source)
{
    return flags[{kind, source}];
}

// The shell's closing watch (SetClosingCheck); empty when none.
std::function<void()> closingCheck;

// Forgets a flag nobody waits on, so sources that come and go leave nothing behind.
void release(TWaitKind kind, const void* source, FlagState& flag)
{
    if (--flag.open == 0 && flag.answered == flag.issued)
        flags.erase({kind, source});
}

// A pass sleeps until an event comes, but never longer than this: a condition a waiting step
// looks at between passes is seen even when nothing posts an event for it.
constexpr int kPassWakeMs = 10;
// Started by a pass and left running between the passes of a wait; it stops itself on the first
// tick no pump sees. A child of the application, so a new application gets a new one.
QPointer<QTimer> passWake;

void startPassWake()
{
    if (!passWake) {
        passWake = new QTimer(QCoreApplication::instance());
        passWake->setInterval(kPassWakeMs);
        QObject::connect(passWake, &QTimer::timeout, passWake, [] {
            if (pumpDepth == 0)
                passWake->stop();
        });
    }
    if (!passWake->isActive())
        passWake->start();
}

class PumpLevel {
public:
    PumpLevel() { ++pumpDepth; }
    ~PumpLevel() { --pumpDepth; }
    PumpLevel(const PumpLevel&) = delete;
    PumpLevel& operator=(const PumpLevel&) = delete;
};

// Raises the abort when a stop is pending or the application closes. The stop request is
// consumed only when the abort leaves the outermost pump.
void checkAbort()
{
    if (closingCheck)
        closingCheck();
    if (!abortText.empty()) {
        const std::string text = abortText;
        if (pumpDepth == 1)
            abortText.clear();
        LastErr.Raise(text);
    }
    if (!UserAbort && !ApplicationClosing)
        return;
    if (pumpDepth == 1)
        UserAbort = false;
    LastErr.Raise(kUserAbortText);
}

} // namespace

void ProcessMessagesChecked()
{
    // A stop made while no pump ran belongs to no wait on the stack.
    if (pumpDepth == 0) {
        UserAbort = false;
        abortText.clear();
    }
    PumpLevel level;
    // A stop made by a handler of an outer pass ends a wait that starts within it, too.
    checkAbort();
    // The pass sleeps until there is something to do: a waiting step neither spins the
    // processor nor answers later than its event.
    startPassWake();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    checkAbort();
}

void WaitForAnswer(TWaitKind kind, const void* source)
{
    if (kind == wfOperator)
        return;
    FlagState& flag = flagOf(kind, source);
    const std::uint64_t ticket = ++flag.issued;
    ++flag.open;
    try {
        while (flag.answered < ticket)
            ProcessMessagesChecked();
    } catch (...) {
        // The wait is given up: its answer, when it still comes, must not count for a
        // later wait on the same flag.
        if (flag.issued == ticket && flag.answered < ticket)
            --flag.issued;
        flag.failures.erase(ticket);
        release(kind, source, flag);
        throw;
    }
    std::string failure;
    if (const auto it = flag.failures.find(ticket); it != flag.failures.end()) {
        failure = std::move(it->second);
        flag.failures.erase(it);
    }
    release(kind, source, flag);
    if (kind == wfConnect)
        DebugOut("WaitForAnswer wfConnect");
    if (!failure.empty())
        LastErr.Raise(failure);
}

void LowerWaitFlag(TWaitKind kind, const void* source)
{
    const auto it = flags.find({kind, source});
    if (it != flags.end() && it->second.answered < it->second.issued)
        ++it->second.answered;
}

void FailWaitFlag(TWaitKind kind, const void* source, const std::string& text)
{
    const auto it = flags.find({kind, source});
    if (it == flags.end() || it->second.answered >= it->second.issued)
        return;
    const std::uint64_t ticket = ++it->second.answered;
    it->second.failures[ticket] = text.empty() ? std::string("?") : text;
}

bool WaitFlagRaised(TWaitKind kind, const void* source)
{
    const auto it = flags.find({kind, source});
    return it != flags.end() && it->second.answered < it->second.issued;
}

void WaitUntil(const std::function<bool()>& done)
{
    while (!done())
        ProcessMessagesChecked();
}

int PumpDepth()
{
    return pumpDepth;
}

void AbortWaits(const std::string& text)
{
    if (pumpDepth > 0 && !text.empty())
        abortText = text;
}

void NoteApplicationClosing()
{
    ApplicationClosing = true;
}

void SetClosingCheck(std::function<void()> check)
{
    closingCheck = std::move(check);
}

} // namespace brenmo::zeb

#pragma once
// Records and codes shared by the server's transports and masters: the task that travels from a
// master to a transport and back, the base of a master's own tasks, the kind and state codes.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "common/type_library.h"
#include "common/variant.h"

namespace brenmo::srv {

// "No transport" / "no master" everywhere an ID is expected.
constexpr int32_t kNoID = -1;

// Requests and answers are limited to this many bytes on every line.
constexpr int kMaxFrameSize = 600;
// A task's buffer: the frame limit plus the checksum and line end a Modbus ASCII frame appends
// after it.
constexpr int kTaskDataSize = 612;

// Element 0 of every transport props array.
enum TTransportKind : uint8_t {
    tkRS232 = 0,
    tkRS485 = 1,
    tkModem = 2,
    tkTrivialFTP = 3,
};

// Element 0 of every master props array. Only Modbus has a master class.
enum TMasterKind : uint8_t {
    mkModbus = 0,
    mkBitbus = 1,
};

// Names of the kinds as the log lines give them.
std::string TransportKindName(int kind);
std::string MasterKindName(int kind);

// Transport states reported to the generic transport objects.
enum TTransportState : int32_t {
    tsDisconnected = 0,
    tsConnected = 1,
    tsDisconnecting = 2,
    tsConnecting = 3,
    tsModemError = 4,
    tsModemInit = 5,
    tsDialling = 6,
    tsModemConnect = 7,
    tsNoCarrier = 8,
    tsNoDialtone = 9,
    tsBusy = 10,
    tsNoAnswer = 11,
    tsConnectEnded = 15,
    tsConnectBegins = 16,
    tsModemSilent = 17,
};

// Direction of a logged frame.
enum TLogDirection : int32_t {
    ldIn = 0,
    ldOut = 1,
};

// Result the masters report when their transport no longer exists (or refuses the task because
// it is closing).
constexpr int32_t kResultNoTransport = kMBResultNoTransport;

// The packet options byte of a task (Options), applied by the serial transports before each
// exchange: bits 0-1 data bits (0 five .. 3 eight), bits 2-4 parity (0 none, 1 odd, 2 even,
// 3 mark, 4 space), bits 5-6 stop bits (0 one, 1 one and a half, 2 two).

// One exchange queued on a transport. Made only by TBaseTransport::CreateTask (which registers
// it with the factory's live-task list) and freed only by TServerFactory::FreeTask.
// Concrete transports derive their own task classes with the timing they stamp in AddTask.
struct TBaseTransportTask {
    virtual ~TBaseTransportTask() = default;

    int32_t MasterID = kNoID;
    int32_t QID = 0;
    int32_t Len = 0; // request length when queued, answer length when returned (0: no answer)
    std::array<uint8_t, kTaskDataSize> Data{};
    uint8_t Options = 0;
    bool AnswerExpected = true;
    // Set by the owner from its own thread while the transport's worker may look at it.
    std::atomic<bool> Cancelled{false};
    bool Internal = false; // made by the transport for itself: never returned, never logged
    int32_t StateCode = 0; // internal tasks: the transport state to report
};

// Order of a master's queue: answers first, then one-shot requests, then periodic ones.
enum TOrderKey : int32_t {
    okAnswer = 0,
    okOneShot = 1,
    okPeriodic = 2,
};

// Base of a master's own tasks.
struct TBaseMasterTask {
    virtual ~TBaseMasterTask() = default;

    int32_t QID = 0;
    std::atomic<bool> Cancelled{false};
    // An answer the transport handed back, queued until the worker pairs it with its request.
    // A cancellation marks requests only: the answer still has to take its request off the
    // sent list, or the next request of the same QID would be paired with the cancelled one.
    bool IsAnswer = false;
    int32_t OrderKey = okOneShot;
    // Ticket of the in-place request this task belongs to (see TBaseMaster::BeginInplace);
    // an answer whose ticket is no longer awaited is dropped.
    int32_t InplaceTicket = 0;
    bool Inplace = false;
};

// The silent abort: raised by an abortable wait when the connect is aborted. Catch it where
// the connect is performed; it is not an error worth a log line.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// A private deep copy of a client's variant, as the server keeps of every argument: a scalar is
// converted to the given type (callers pass its own type, so it is a copy); a one-dimensional
// array (of variants or of bytes) becomes a new array of variants with the same lower bound
// whose elements are copied by the same rule, each keeping its own type.
Variant CopyVariantDeep(const Variant& source, VarType type);
Variant CopyVariantDeep(const Variant& source);

} // namespace brenmo::srv

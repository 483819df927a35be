#pragma once
// A BitBus channel: one worker thread that owns one serial port and performs, one at a time,
// the BitBus requests of every bus object connected to that port (it is transport and master
// in one). One-shot requests are served first come first served, then periodic ones by due
// time; each answer goes back to the object that queued the request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/variant.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "server/bitbus/bb_types.h"
#include "server/bitbus/convert_text.h"
#include "server/core/byte_buffer.h"

namespace brenmo::srv {

struct TChanTask;
class TBBComMasterChan;

// The object on whose behalf requests run (the bus object). Tasks and factory requests keep
// only weak references, so an owner may go away at any time; while one of its answers is
// being delivered it stays alive.
class IBBChanOwner {
public:
    virtual ~IBBChanOwner() = default;
    // Called in the channel's thread when a task has an outcome (value empty unless bbcOK).
    virtual void ChanTaskDone(const TChanTask& task, BBResult result, const Variant& value) = 0;
    // Called in the factory's thread: the outcome of a connect (null when it failed, with the
    // reason in failure).
    virtual void FactoryConnected(std::shared_ptr<TBBComMasterChan> channel, const std::string& failure) = 0;
    // Called in the factory's thread after a disconnect.
    virtual void FactoryDisconnected() = 0;
};

using TChanClock = std::chrono::steady_clock;

struct TChanTask {
    std::weak_ptr<IBBChanOwner> Owner;
    const IBBChanOwner* OwnerKey = nullptr; // compared without taking a reference
    TBBTaskType TaskType = TBBTaskType::ReadInt;
    int32_t QID = 0;
    uint8_t BBAddr = 0;
    int32_t ParAddr = 0;   // parameter, memory or run address; 0 for raw exchanges
    int32_t Retries = 1;   // attempts per period
    int32_t RetriesLeft = 1;
    int32_t Period = 0;    // ms; 0 for a one-shot task
    TChanClock::time_point DueTime{};
    int32_t Before = 0;    // ms to wait for the first answer byte
    int32_t Between = 0;   // ms of silence that ends the answer
    int32_t Betweens = 0;  // a BBBetweens value
    std::atomic<bool> Cancelled{false};
    int32_t MemLength = 0;
    Variant Value;

    bool isPeriodic() const { return Period > 0; }
};

// What a request carries besides its kind and value.
struct TChanRequest {
    int32_t QID = 0;
    uint8_t BBAddr = 0;
    int32_t ParAddr = 0;
    int32_t Retries = 1;
    int32_t Period = 0;
    int32_t Before = 500;
    int32_t Between = 70;
    int32_t Betweens = static_cast<int32_t>(BBBetweens::bbcBigBetween);
};

class TBBComMasterChan {
public:
    static constexpr int32_t kReceiveBufferSize = 256;
    static constexpr std::size_t kFrameBufferSize = 1024;
    static constexpr int kTimeoutsBeforeReopen = 11;
    static constexpr std::chrono::milliseconds kInitAnswerWait{40000};

    // Opens the port (8 data bits, no parity, one stop bit) and starts the thread; throws
    // SerialError when the port cannot be opened. A recorder, when given, sees the line.
    TBBComMasterChan(std::string portName, int32_t speed, BBLinkType linkType,
                     SerialLineRecorder* recorder = nullptr);
    ~TBBComMasterChan(); // Close()
    // Stops the thread (the running task ends quickly, without report), frees the tasks and
    // closes the port. Not from the channel's own thread.
    void Close();
    TBBComMasterChan(const TBBComMasterChan&) = delete;
    TBBComMasterChan& operator=(const TBBComMasterChan&) = delete;

    const std::string& PortName() const { return portName_; }
    const std::filesystem::path& DevicePath() const { return devicePath_; }
    int32_t Speed() const { return speed_; }
    BBLinkType LinkType() const { return linkType_; }
    int ByteTime() const { return byteTime_; }

    // Users: the factory counts the bus objects that hold this channel.
    int Users() const { return users_; }
    void AddUser() { ++users_; }
    int RemoveUser() { return --users_; }

    void AddReadInt(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r);
    void AddReadFloat(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r);
    void AddReadStr(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r);
    void AddReadMem(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r, int32_t memLength);
    void AddWriteInt(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r, int32_t value);
    void AddWriteFloat(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r, double value);
    void AddWriteStr(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r, std::string utf8);
    void AddWriteMem(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r, Variant bytes);
    void AddRun(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r);
    void AddExchange(std::weak_ptr<IBBChanOwner> owner, const TChanRequest& r, Variant bytes);

    // Marks the owner's tasks (with that QID) as cancelled: none of them raises an event once
    // the call has returned. Safe from inside an answer's handler.
    void CancelTask(const IBBChanOwner* owner, int32_t qid);
    void CancelAllTasks(const IBBChanOwner* owner);

    // Next due time of a periodic task: periods that were missed are skipped.
    static TChanClock::time_point NextDueTime(TChanClock::time_point due, int32_t periodMs,
                                              TChanClock::time_point now);

private:
    using TaskList = std::list<std::unique_ptr<TChanTask>>;

    void add(std::weak_ptr<IBBChanOwner> owner, TBBTaskType type, const TChanRequest& r, Variant value,
             int32_t memLength = 0);
    void QueueTask(std::unique_ptr<TChanTask> task); // under taskMutex_
    std::unique_ptr<TChanTask> takeTask(TChanTask* task); // under taskMutex_
    void cancelWhere(const std::function<bool(const TChanTask&)>& match);

    void Execute();
    void process(TChanTask& task);
    void finish(TChanTask* task, BBResult result, const Variant& value);
    void retryOrFail(TChanTask* task, BBResult failure);
    void raise(TChanTask& task, BBResult result, const Variant& value);

    bool SendFrame(const TChanTask& task, std::span<const uint8_t> bytes);
    bool sendBytes(const TChanTask& task, std::span<const uint8_t> bytes);
    bool SendRS485(const TChanTask& task, std::span<const uint8_t> bytes);
    bool Receive(const TChanTask& task, std::chrono::milliseconds before, uint8_t address);
    bool ReceiveRS232(const TChanTask& task, std::chrono::milliseconds before);
    bool ReceiveRS485(const TChanTask& task, std::chrono::milliseconds before, uint8_t address);
    bool takeFrame(std::size_t count);
    void FlushInput(const TChanTask& task);
    void emptyInput();
    void firstByteTimedOut();
    std::optional<uint8_t> nextByte(std::chrono::milliseconds timeout);
    std::chrono::milliseconds firstByteWait(std::chrono::milliseconds before) const;
    std::chrono::milliseconds furtherByteWait(const TChanTask& task) const;

    void openPort();
    void reopenPort();
    void PortRxChar(std::span<const uint8_t> chunk);

    const std::string portName_;
    const std::filesystem::path devicePath_;
    const int32_t speed_;
    const BBLinkType linkType_;
    const int byteTime_; // ms per character, rounded up
    int users_ = 1;

    SerialPort port_;
    TByteBuffer receiveBuffer_{kReceiveBufferSize};
    Event receiveEvent_{Event::Reset::Automatic};
    mutable std::mutex largestMutex_;
    std::size_t largestWaiting_ = 0; // only grows

    std::mutex taskMutex_;
    TaskList tasks_;
    Event taskEvent_{Event::Reset::Automatic};
    // Held while an answer is delivered; cancelling waits for it so that a cancelled task
    // never reports afterwards. Recursive: a handler may cancel on the same thread.
    std::recursive_mutex raiseMutex_;

    // Channel thread only.
    Bytes frame_;     // received frame
    Bytes answer_;    // answer data of the last good answer
    int timeouts_ = 0;

    std::atomic<bool> terminated_{false};
    Event stopEvent_{Event::Reset::Manual}; // ends every wait of the thread at destruction
    std::thread thread_;
};

} // namespace brenmo::srv

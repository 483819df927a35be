#pragma once
// The BitBus factory: one thread for the process that connects and disconnects the bus
// objects. It finds the open channel of a line (same port, speed and link type) or opens a
// new one, counts the objects that use each channel and closes a channel with its last user.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "server/bitbus/bb_com_master_chan.h"

namespace brenmo::srv {

class TBBComFactory {
public:
    // Lets tests watch the lines; nullptr for the server.
    explicit TBBComFactory(SerialLineRecorder* recorder = nullptr);
    // Serves no further request; closes every channel still open.
    ~TBBComFactory();
    TBBComFactory(const TBBComFactory&) = delete;
    TBBComFactory& operator=(const TBBComFactory&) = delete;

    // The process's factory, created at first use. The server destroys it (before its other
    // services) with DestroyGlobal.
    static TBBComFactory& Global();
    static void DestroyGlobal();

    // Each request is served later in the factory's thread; the outcome goes to the owner.
    void RequestConnect(std::weak_ptr<IBBChanOwner> owner, std::string portName, int32_t speed,
                        BBLinkType linkType);
    // Cancels the owner's tasks on the channel at once, then gives the channel back.
    void RequestDisconnect(std::weak_ptr<IBBChanOwner> owner, std::shared_ptr<TBBComMasterChan> channel);
    // For an owner that is going away: as a disconnect, without any report.
    void RequestRelease(const IBBChanOwner* owner, std::shared_ptr<TBBComMasterChan> channel);

    // Number of open channels (for tests and diagnostics).
    std::size_t ChannelCount() const;
    // Waits until every request queued so far has been served (tests).
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    enum class Kind { Connect, Disconnect, Release };
    struct TFacTask {
        Kind kind;
        std::weak_ptr<IBBChanOwner> owner;
        std::string portName;
        int32_t speed = 0;
        BBLinkType linkType = BBLinkType::bbcRS232;
        std::shared_ptr<TBBComMasterChan> channel;
    };

    void append(TFacTask task);
    void Execute();
    void serve(TFacTask& task);
    // The line's channel, or null with the reason in failure.
    std::shared_ptr<TBBComMasterChan> connect(const TFacTask& task, std::string& failure);
    void release(const std::shared_ptr<TBBComMasterChan>& channel);

    SerialLineRecorder* recorder_;
    std::mutex requestMutex_;
    std::deque<TFacTask> requests_;
    Event requestEvent_{Event::Reset::Automatic};
    std::condition_variable idle_;
    bool serving_ = false;    // under requestMutex_
    bool terminated_ = false; // under requestMutex_

    mutable std::mutex channelMutex_; // the list; changed only in the factory's thread
    std::vector<std::shared_ptr<TBBComMasterChan>> channels_;
    std::thread thread_;
};

} // namespace brenmo::srv

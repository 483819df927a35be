#pragma once
// The BitBus master that a client creates, configures, connects and sends requests through
// (the engine of the bus object BBComMaster). Connecting is asynchronous: the BitBus factory
// finds or opens the object's channel and reports the outcome; requests become tasks of the
// channel and every answer comes back as an event from the channel's thread.
//
// Calls never wait for the line. A call that does not fit the object's state (a request
// while disconnected or while a connect/disconnect is pending, a line setting while
// connected) is ignored without error.

#include <memory>
#include <mutex>
#include <string>

#include "common/variant.h"
#include "server/bitbus/bb_com_factory.h"

namespace brenmo::srv {

// The client's event interface. Called with the object's events lock held, from the
// factory's thread (OnChangeConnected) or the channel's thread (all others); an
// implementation must not wait for the object's other calls to finish.
class IBBComMasterEvents {
public:
    virtual ~IBBComMasterEvents() = default;
    virtual void OnChangeConnected(bool connected) = 0;
    virtual void OnReadInt(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t value, BBResult result) = 0;
    virtual void OnReadFloat(int32_t qid, int32_t bbAddr, int32_t parAddr, double value, BBResult result) = 0;
    virtual void OnReadStr(int32_t qid, int32_t bbAddr, int32_t parAddr, const std::string& value,
                           BBResult result) = 0;
    virtual void OnReadMem(int32_t qid, int32_t bbAddr, int32_t memAddr, const Variant& value, BBResult result) = 0;
    virtual void OnWriteInt(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t value, BBResult result) = 0;
    virtual void OnWriteFloat(int32_t qid, int32_t bbAddr, int32_t parAddr, double value, BBResult result) = 0;
    virtual void OnWriteStr(int32_t qid, int32_t bbAddr, int32_t parAddr, const std::string& value,
                            BBResult result) = 0;
    virtual void OnWriteMem(int32_t qid, int32_t bbAddr, int32_t memAddr, const Variant& value, BBResult result) = 0;
    virtual void OnRun(int32_t qid, int32_t bbAddr, int32_t runAddr, BBResult result) = 0;
    virtual void OnExchange(int32_t qid, const Variant& value, BBResult result) = 0;
};

class TBBMaster final : public IBBChanOwner, public std::enable_shared_from_this<TBBMaster> {
public:
    static std::shared_ptr<TBBMaster> Create(TBBComFactory& factory = TBBComFactory::Global());
    // Gives the channel back (its tasks cancelled first); no event follows.
    ~TBBMaster() override;

    // One event client at a time: false when one is connected already.
    bool Advise(std::shared_ptr<IBBComMasterEvents> sink);
    void Unadvise();

    std::string ComPort() const;
    void SetComPort(const std::string& value);
    int32_t ComSpeed() const;
    void SetComSpeed(int32_t value);
    int32_t LinkType() const;
    void SetLinkType(int32_t value);
    bool Connected() const;
    void SetConnected(bool value);
    // Why the last connect failed; "" after one that succeeded.
    std::string ConnectError() const;
    uint8_t BBAddress() const;
    void SetBBAddress(uint8_t value);
    int32_t Retries() const;
    void SetRetries(int32_t value);
    int32_t Before() const;
    void SetBefore(int32_t value);
    int32_t Between() const;
    void SetBetween(int32_t value);
    int32_t Betweens() const;
    void SetBetweens(int32_t value);

    // Requests; each answer comes back as the event of the same name.
    void ReadInt(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before,
                 int32_t between, int32_t betweens);
    void ReadFloat(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before,
                   int32_t between, int32_t betweens);
    void ReadStr(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before,
                 int32_t between, int32_t betweens);
    void ReadMem(int32_t qid, int32_t bbAddr, int32_t memAddr, int32_t retries, int32_t period, int32_t before,
                 int32_t between, int32_t betweens, int32_t memLength);
    void WriteInt(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before,
                  int32_t between, int32_t betweens, int32_t value);
    void WriteFloat(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before,
                    int32_t between, int32_t betweens, double value);
    void WriteStr(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before,
                  int32_t between, int32_t betweens, const std::string& value);
    void WriteMem(int32_t qid, int32_t bbAddr, int32_t memAddr, int32_t retries, int32_t period, int32_t before,
                  int32_t between, int32_t betweens, const Variant& value);
    void Run(int32_t qid, int32_t bbAddr, int32_t runAddr, int32_t retries, int32_t period, int32_t before,
             int32_t between, int32_t betweens);
    void FreeAllTasks();
    void FreeTask(int32_t qid);
    // Raw exchanges with the object's own address, retries and timing; answer OnExchange.
    void Exchange(int32_t qid, int32_t period, const Variant& bytes);
    void Init(int32_t qid);
    // Throws std::invalid_argument when the data type has no size.
    void ReadArchiv(int32_t qid, int32_t bank, uint32_t address, const Variant& dataType);

    // Bytes of a value of the given variant type code (or the sum for an array of codes);
    // 0 when the value cannot be evaluated.
    static int32_t DataTypeSize(const Variant& dataType);

private:
    explicit TBBMaster(TBBComFactory& factory);

    void ChanTaskDone(const TChanTask& task, BBResult result, const Variant& value) override;
    void FactoryConnected(std::shared_ptr<TBBComMasterChan> channel, const std::string& failure) override;
    void FactoryDisconnected() override;

    // The channel when requests are accepted now (connected and nothing pending).
    std::shared_ptr<TBBComMasterChan> readyChannel() const; // under lock_
    TChanRequest request(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period,
                         int32_t before, int32_t between, int32_t betweens) const;
    TChanRequest ownRequest(int32_t qid, int32_t parAddr, int32_t period) const; // under lock_
    template <typename Add>
    void queue(Add&& add);
    void raise(const std::function<void(IBBComMasterEvents&)>& call);

    TBBComFactory& factory_;
    mutable std::mutex lock_;
    std::string comPort_ = "COM1";
    int32_t comSpeed_ = 19200;
    int32_t linkType_ = static_cast<int32_t>(BBLinkType::bbcRS232);
    uint8_t bbAddress_ = 1;
    int32_t retries_ = 1;
    int32_t before_ = 500;
    int32_t between_ = 70;
    int32_t betweens_ = static_cast<int32_t>(BBBetweens::bbcBigBetween);
    bool pending_ = false;
    std::shared_ptr<TBBComMasterChan> channel_;
    std::string connectError_;

    std::recursive_mutex eventsLock_;
    std::shared_ptr<IBBComMasterEvents> sink_;
};

} // namespace brenmo::srv

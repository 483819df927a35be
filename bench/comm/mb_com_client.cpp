/*
 * Implements the Modbus client interface on a bus proxy: requests and settings are handed straight
 * to the proxy, and its signals come back through the hooks in events_. The constructor creates
 * the server object and connects the signals at once, while Hook may be called later or again,
 * since each signal looks up its hook at the moment it arrives.
 */
#include "bench/comm/mb_com_client.h"

#include "bench/comm/bus_client_support.h"
#include "common/dbus/mb_com_master_proxy.h"

namespace brenmo::zeb {

namespace {

class TMBComBusClient final : public IMBComClient {
public:
    explicit TMBComBusClient(const QDBusConnection& bus)
        : proxy_(AdviseServerObject<MBComMasterProxy>(bus, "MBComMaster"))
    {
        // events_ is passed by reference and must stay the same object for as long as the proxy
        // lives. Hook assigns into it, so the watch sees the new hooks without being connected
        // again.
        WatchLine(*proxy_, events_);
        // The proxy is also the context object, so the connection ends with it. An exchange that
        // arrives while no hook is set is dropped.
        QObject::connect(proxy_.get(), &MBComMasterProxy::OnExchange, proxy_.get(),
                         [this](int qid, int addr, int fun, const Variant& value, int result) {
                             if (events_.exchange)
                                 events_.exchange(qid, addr, fun, value, result);
                         });
    }

    void Hook(Events events) override { events_ = std::move(events); }

    void SetComPort(const QString& value) override { proxy_->setComPort(value); }
    void SetComSpeed(int value) override { proxy_->setComSpeed(value); }
    void SetLinkType(int value) override { proxy_->setLinkType(value); }
    void SetMode(int value) override { proxy_->setMode(value); }
    void SetParity(int value) override { proxy_->setParity(value); }
    void SetRetries(int value) override { proxy_->setRetries(value); }
    void SetAnswerDelay(int value) override { proxy_->setAnswerDelay(value); }
    void SetInterByte(int value) override { proxy_->setInterByte(value); }
    void SetDeviceAddres(int value) override { proxy_->setDeviceAddres(value); }
    void SetAdjustToWord(bool value) override { proxy_->setAdjustToWord(value); }

    bool SetConnected(bool value) override { return SetLineConnected(*proxy_, value); }

    QString ConnectError() override { return LineConnectError(*proxy_); }

    void ReadHoldRegs(int qid, int period, int regAddress, const Variant& dataType, int count) override
    {
        proxy_->ReadHoldRegs(qid, period, regAddress, dataType, count);
    }
    void ReadInputRegs(int qid, int period, int regAddress, const Variant& dataType, int count) override
    {
        proxy_->ReadInputRegs(qid, period, regAddress, dataType, count);
    }
    void WriteHoldRegs(int qid, int period, int regAddress, const Variant& value) override
    {
        proxy_->WriteHoldRegs(qid, period, regAddress, value);
    }
    void GetDeviceName(int qid) override { proxy_->GetDeviceName(qid); }
    void ReadIndexArch(int qid, int archNum, int archCount, int index, const Variant& dataType) override
    {
        proxy_->ReadIndexArch(qid, archNum, archCount, index, dataType);
    }
    void ReadStatus(int qid, int period) override { proxy_->ReadStatus(qid, period); }
    void FreeAllTasks() override { proxy_->FreeAllTasks(); }

private:
    // Declared before proxy_ so that it is destroyed after it: the proxy's handlers refer to
    // events_ until the proxy is gone.
    Events events_;
    std::unique_ptr<MBComMasterProxy> proxy_;
};

} // namespace

std::unique_ptr<IMBComClient> NewMBComBusClient(const QDBusConnection& bus)
{
    return std::make_unique<TMBComBusClient>(bus);
}

} // namespace brenmo::zeb

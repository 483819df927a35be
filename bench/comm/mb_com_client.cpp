#include "bench/comm/mb_com_client.h"

#include "bench/comm/bus_client_support.h"
#include "common/dbus/mb_com_master_proxy.h"

namespace brenmo::zeb {

namespace {

class TMBComBusClient final : public IMBComClient {
public:
    explicit TMBComBusClient(const QDBusConnection& bus)
    {
        try {
            proxy_ = std::make_unique<MBComMasterProxy>(bus);
            proxy_->Advise();
        } catch (const std::exception& e) {
            RaiseBusFailure("MBComMaster", e);
        }
        new TServerLossWatch(*proxy_, events_.lost);
        QObject::connect(proxy_.get(), &MBComMasterProxy::OnChangeConnected, proxy_.get(), [this](bool connected) {
            if (events_.changeConnected)
                events_.changeConnected(connected);
        });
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

    bool SetConnected(bool value) override
    {
        try {
            return proxy_->setConnected(value);
        } catch (const std::exception& e) {
            RaiseBusFailure("Connected", e);
        }
    }

    QString ConnectError() override
    {
        // Only a hint for the operator: a server that cannot say gives no reason, not an error.
        try {
            return proxy_->ConnectError();
        } catch (const std::exception&) {
            return {};
        }
    }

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
    Events events_;
    std::unique_ptr<MBComMasterProxy> proxy_;
};

} // namespace

std::unique_ptr<IMBComClient> NewMBComBusClient(const QDBusConnection& bus)
{
    return std::make_unique<TMBComBusClient>(bus);
}

} // namespace brenmo::zeb

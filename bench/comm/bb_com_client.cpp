/*
 * Carries the BitBus client interface over D-Bus: settings and exchanges go straight to the proxy
 * of the server's BBComMaster object, and the proxy's signals come back through the functions
 * given to Hook. Opening and closing the line and reading its error use the helpers of the bus
 * client support.
 */
#include "bench/comm/bb_com_client.h"

#include "bench/comm/bus_client_support.h"
#include "common/dbus/bb_com_master_proxy.h"

namespace brenmo::zeb {

namespace {

class TBBComBusClient final : public IBBComClient {
public:
    explicit TBBComBusClient(const QDBusConnection& bus)
        : proxy_(AdviseServerObject<BBComMasterProxy>(bus, "BBComMaster"))
    {
        WatchLine(*proxy_, events_);
        QObject::connect(proxy_.get(), &BBComMasterProxy::OnExchange, proxy_.get(),
                         [this](int qid, const Variant& value, int result) {
                             // The functions are looked up at each signal, so Hook can replace or
                             // empty them without reconnecting. The proxy is also the context
                             // object, so the connection ends with it.
                             if (events_.exchange)
                                 events_.exchange(qid, value, result);
                         });
    }

    void Hook(Events events) override { events_ = std::move(events); }

    void SetComPort(const QString& value) override { proxy_->setComPort(value); }
    void SetComSpeed(int value) override { proxy_->setComSpeed(value); }
    void SetLinkType(int value) override { proxy_->setLinkType(value); }
    void SetRetries(int value) override { proxy_->setRetries(value); }
    void SetBefore(int value) override { proxy_->setBefore(value); }
    void SetBetween(int value) override { proxy_->setBetween(value); }
    void SetBetweens(int value) override { proxy_->setBetweens(value); }
    void SetBBAddress(std::uint8_t value) override { proxy_->setBBAddress(value); }

    void SetConnected(bool value) override { SetLineConnected(*proxy_, value); }

    QString ConnectError() override { return LineConnectError(*proxy_); }

    void Exchange(int qid, int period, const Variant& bytes) override { proxy_->Exchange(qid, period, bytes); }

private:
    // Declared before proxy_ and so destroyed after it: the slot that reads these functions is
    // gone by then.
    Events events_;
    std::unique_ptr<BBComMasterProxy> proxy_;
};

} // namespace

std::unique_ptr<IBBComClient> NewBBComBusClient(const QDBusConnection& bus)
{
    return std::make_unique<TBBComBusClient>(bus);
}

} // namespace brenmo::zeb

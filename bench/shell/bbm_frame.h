#pragma once
// The link frame of the devices' BitBus line, the twin of the Modbus frame on a
// TBitBusManager. Its search asks the device on the line for its name and serial number; the
// search dialog's numbers text is kept but not asked for. Settings in its ini section: the
// port and speed (see link_settings.h), "LinkType", "Before", "Retries", "Between", "Betweens".

#include "bench/comm/bb_com_client.h"
#include "bench/shell/link_frame.h"

namespace brenmo::zeb {

class TBitBusManager;

class TBBMFrame : public TLinkFrame {
    Q_OBJECT
public:
    explicit TBBMFrame(QWidget* parent = nullptr, BBComClientFactory clients = {});
    // Stores the settings and frees the manager (which releases the server object).
    ~TBBMFrame() override;

    TBitBusManager* BitBusManager() const { return manager_; }

    bool Connected() const override;
    void Search() override;

signals:
    void OnGetZavodNumber(const QString& addr, const QString& number);

protected:
    void btnConnectClick() override;
    void btnSearchClick() override;

private:
    void open();
    void close();
    void writeLineSettings();
    void BBMOnChangeConnected(bool connected);
    void BBMOnExchange(int result);
    void BBMOnTransact();
    void BBMOnGetDeviceName(const QString& addr, const QString& name);

    TBitBusManager* manager_;
    bool opening_ = false; // our open request awaits the server's report
};

} // namespace brenmo::zeb

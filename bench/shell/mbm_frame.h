#pragma once
// The link frame of a Modbus line: opens and closes the line through its TModBusManager,
// searches the addresses of the search dialog, changes a device's address and logs every
// answer. Its settings live in its ini section: the port and speed (see link_settings.h) and
// "Mode", "Parity", "Retries", "AnswerDelay", "InterByte", written whenever the line closes.

#include "bench/comm/mb_com_client.h"
#include "bench/shell/link_frame.h"

namespace brenmo::zeb {

class TDeviceDlg;
class TModBusManager;

class TMBMFrame : public TLinkFrame {
    Q_OBJECT
public:
    // Without a client factory the manager reaches the server on the session bus.
    explicit TMBMFrame(QWidget* parent = nullptr, MBComClientFactory clients = {});
    // Closes the line (storing its settings) and frees the manager, which releases the
    // server object.
    ~TMBMFrame() override;

    TModBusManager* ModBusManager() const { return manager_; }
    TDeviceDlg* DeviceDlg() const { return deviceDlg_; }

    // Also takes the section's line settings into the manager, so that a frame whose line
    // was never opened writes back what it read.
    void SetSection(const QString& section) override;

    bool Connected() const override;
    // Opens the line: port and speed from the section (AFROMINI) or from the lists.
    void OpenConnection(bool fromIni);
    // Closes the line and stores its settings. BYOPERATOR: the frame's button, whose close ends
    // the waits of a step that still expects the line's answer.
    void CloseConnection(bool byOperator = false);
    void Search() override;

signals:
    void OnChangeConnected(bool connected);

protected:
    void btnConnectClick() override;
    void btnEditClick() override;
    void btnSearchClick() override;

private:
    void loadLineSettings();
    void MBMOnChangeConnected(bool connected);
    void MBMOnExchange(int qid, int result);
    void MBMOnTransact();
    void MBMOnGetDeviceName(const QString& addr, const QString& name);
    void MBMOnSetAddress(int qid, int result);

    TModBusManager* manager_;
    TDeviceDlg* deviceDlg_;
    bool destroying_ = false;
};

} // namespace brenmo::zeb

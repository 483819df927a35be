#pragma once
// What the two link frames (Modbus and BitBus) share: the operator's view of one serial line
// with its connection box (port, speed, open/close, the devices found, search) and its log.
// The subclasses own the line's manager and fill in how the line is opened and searched.
//
// A search counts its answers here, per link: every answer to a name request reaches
// OnGetDeviceName, telling whether the device answered at all, and the answer that completes
// the search is followed by OnSearchDone. Closing the line ends a running search too (no more
// answers can come), so a search always ends.

#include "bench/comm/search_ledger.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace brenmo::zeb {

class TSearchDeviceDlg;

class TLinkFrame : public QWidget {
    Q_OBJECT
public:
    TLinkFrame(const QStringList& logCaptions, const QString& logExtension, QWidget* parent = nullptr);
    ~TLinkFrame() override;

    // The ini section of the link's settings.
    virtual void SetSection(const QString& section) { section_ = section; }
    const QString& Section() const { return section_; }
    // The link type given to the manager when the line is opened.
    void SetLinkType(int value) { linkType_ = value; }
    int LinkType() const { return linkType_; }
    // The search dialog the frame's search button shows (owned by the data module).
    void SetSearchDialog(TSearchDeviceDlg* dialog) { searchDlg_ = dialog; }
    TSearchDeviceDlg* SearchDialog() const { return searchDlg_; }

    virtual bool Connected() const = 0;
    // Starts a search over the search dialog's address list.
    virtual void Search() = 0;

    // Port and speed lists: the text shown (typed or chosen) and positioning by value.
    QString PortText() const;
    void SetPortText(const QString& port);
    int SpeedValue() const;
    void SetSpeedValue(int speed);

    // Appends TEXT to the connection box's caption (" Соединение ").
    void AppendConnectionCaption(const QString& text);

    // Log: rows as they are shown (time first); saving as tab-separated text.
    QStringList LogCaptions() const;
    std::vector<QStringList> LogRows() const;
    void SaveLogAs();
    void ClearLog();
    // Devices listed by the last search: rows of (name, address, status).
    std::vector<QStringList> DeviceRows() const;
    QList<int> DeviceAddresses() const;

    bool SearchRunning() const { return search_.Running(); }

    QGroupBox* gbConnection;
    QComboBox* cbComPort;
    QComboBox* cbComSpeed;
    QPushButton* btnConnect;
    QTreeWidget* lvZEB;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnEdit;
    QPushButton* btnSearch;
    QGroupBox* gbLog;
    QTreeWidget* lvLog;
    QPushButton* btnClear;
    QPushButton* btnSaveAs;

signals:
    // A name answer of the running search: ANSWERED is false for an address that stayed
    // silent or answered with an error (NAME is then the result text).
    void OnGetDeviceName(const QString& addr, const QString& name, bool answered);
    // A search has started; OnSearchDone follows once all its answers are in (or the line
    // closed).
    void OnNewSearch();
    void OnSearchDone();

protected:
    // The captions and enabled states of an open or closed line.
    void ShowLinkState(bool open);
    // Adds a log row: the current time, then COLUMNS. FOCUS selects, focuses and scrolls to it.
    void AddLogRow(const QStringList& columns, bool focus);
    void AddEmptyLogRow();
    // The line opened on PORT at SPEED, which a wizard takes from the link's settings: the boxes
    // show them. A port or speed the operator typed or chose in them meanwhile was not used: a
    // log row says so instead of the boxes showing a line that is not the open one.
    void ShowOpenedPort(const QString& port, int speed);
    // The frame's own open request left the line closed: a log row with PORT and the server's
    // REASON, and the error beep, as a failed answer gets. FOCUS as for AddLogRow.
    void ReportOpenFailure(const QString& port, const QString& reason, bool focus);
    // Empties the device list for a new search of ADDRESSES, as the answers will name them.
    void BeginSearch(const QStringList& addresses);
    // Handles one name answer: lists it (when answered) and passes it on when it belongs to
    // the latest search.
    void TakeNameAnswer(const QString& addr, const QString& name, bool answered);
    // The line closed: a running search gets no more answers and ends.
    void LineClosed();
    // Runs FN; an error is shown to the operator.
    static void Guarded(const std::function<void()>& fn);

    virtual void btnConnectClick() = 0;
    virtual void btnEditClick() {}
    virtual void btnSearchClick() = 0;

    QString section_ = QStringLiteral("MBMFrame");
    int linkType_ = 0;
    TSearchDeviceDlg* searchDlg_ = nullptr;

private:
    QString logExtension_;
    TSearchLedger search_;
};

} // namespace brenmo::zeb

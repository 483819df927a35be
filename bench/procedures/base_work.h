#pragma once
// TBaseWork, the base of the newer check procedures: one bench module of each kind, one model of
// every device type these procedures check, the step waits and the operator's stop, the timing
// values per device, the day's report folder and the spreadsheet-report mechanics.
//
// A procedure's steps run on the main thread and wait for their answers by pumping messages;
// countdowns run on the procedure clock (bench/core/procedure_clock.h). Only the report is built
// elsewhere: StartReport hands a copy of the report inputs to the report thread, which fills and
// saves the workbook and hands finish code 9, with the report's outcome, back to the main thread.
// No window here: the wizard shows the wait window and the error box from the events below.

#include "bench/core/message_pump.h"
#include "bench/procedures/answer_gates.h"
#include "bench/procedures/procedure_countdown.h"
#include "bench/procedures/report_thread.h"
#include "platform/spreadsheet.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace brenmo::zeb {

class TGRX;
class TGIX;
class TGKX;
class TNORKBase;

// What a report is built from: the procedure's inputs as they were when the report was started,
// so the check may go on while the report thread works.
struct TBaseReportData {
    std::filesystem::path reportDir;
    QString zavodNumber;
    QString workPlace;
    QString poveritel;
    QString version;
    QString deviceName;
    std::uint8_t versionID = 0;
    QDate date;
};

// How a report ended: written to PATH, or failed with ERROR (a partly filled workbook may have
// been saved, but it is no report).
struct TReportOutcome {
    bool written = false;
    std::filesystem::path path;
    QString error;
};

// Finish codes of a procedure: 2 temperature calibration finished, 3 pressure calibration
// finished, 9 report finished (with its outcome).
struct TProcedureState {
    std::uint8_t code = 0;
    std::optional<TReportOutcome> report;
};

// The spreadsheet program and the one workbook of a report being built, closed at most once.
class TReportSession {
public:
    explicit TReportSession(std::unique_ptr<sheet::Spreadsheet> program) : program_(std::move(program)) {}
    ~TReportSession() { Close(); }
    TReportSession(const TReportSession&) = delete;
    TReportSession& operator=(const TReportSession&) = delete;

    // A new workbook from the template; the session's one workbook.
    sheet::Workbook& AddWorkbook(const std::filesystem::path& templatePath);
    // Throws SpreadsheetError when no workbook was made.
    sheet::Workbook& Workbook();
    bool HasWorkbook() const { return workbook_ != nullptr; }
    // Closes the workbook unsaved and ends the program; failures of either are only logged.
    void Close();

private:
    std::unique_ptr<sheet::Spreadsheet> program_;
    sheet::Workbook* workbook_ = nullptr;
};

class TBaseWork {
public:
    using TMessageEvent = std::function<void(const QString& status)>;
    using TStateEvent = std::function<void(const TProcedureState& state)>;
    using TLogEvent = std::function<void(const QString& line)>;
    using TNotifyEvent = std::function<void()>;
    // Starts the spreadsheet program of one report; throws when it cannot.
    using SpreadsheetFactory = std::function<std::unique_ptr<sheet::Spreadsheet>()>;

    // The [Times] defaults.
    static constexpr int kDefaultInterval = 8;
    static constexpr int kDefaultWaiting = 20;

    // A headless LibreOffice Calc for each report.
    static SpreadsheetFactory OfficeSpreadsheet();

    // Makes the day's report folder; raises "Не удалось создать директорий %s " when it cannot.
    explicit TBaseWork(SpreadsheetFactory factory = OfficeSpreadsheet());
    virtual ~TBaseWork();
    TBaseWork(const TBaseWork&) = delete;
    TBaseWork& operator=(const TBaseWork&) = delete;

    // ---- settings ----
    // Keeps the firmware text and selects the device of its type.
    void SetVersion(const QString& version);
    // Raises "Данная версия прибора не поддерживается %s" for a type no newer procedure checks;
    // the selection so far stays then.
    virtual void SetVersion(std::uint8_t versionID);
    // A trimmed integer that is not negative; anything else raises and keeps the old serial.
    void SetZavodNumber(const QString& text);
    void SetWorkPlace(const QString& value) { FWorkPlace = value; }
    void SetPoveritel(const QString& value) { FPoveritel = value; }
    void SetRS232Check(std::uint8_t result);
    void SetIsCalibrate(std::uint8_t value) { FIsCalibrate = value; }

    // Ends the report thread after a running report (the rest is dropped). A subclass's
    // destructor calls it first: its ExportReport must not run while the subclass is torn down.
    void EndReports() { reportThread_.reset(); }

    // The operator's stop: acts only while a check runs (FRunning), and only once.
    virtual void Stop();

    // Hands a copy of the report inputs to the report thread. A request while a report is being
    // built gives exactly one more report after it.
    void StartReport();

    // ---- what the wizard binds and shows ----
    TGRX& GRX() const { return *grx_; }
    TGIX& GIX() const { return *gix_; }
    TGKX& GKX() const { return *gkx_; }
    TNORKBase* Device() const { return FDevice; }
    const QString& DeviceName() const { return FDeviceName; }
    std::uint8_t VersionID() const { return FVersionID; }
    const QString& ZavodNumber() const { return FZavodNumber; }
    const std::filesystem::path& ReportDir() const { return FReportDir; }
    int Interval() const { return FInterval; }
    int Waiting() const { return FWaiting; }
    bool Running() const { return FRunning; }
    // The inputs a report started now would be built from.
    TBaseReportData ReportData() const;

    // The name of the report of an unfit device: "err_<serial>_<n>" with the smallest n from 0
    // for which DIR holds no such ".xls" file. Only the file is named so; the serial stays.
    static QString UnfitReportStem(const std::filesystem::path& dir, const QString& serial);

    TMessageEvent FOnMessage;
    TStateEvent FOnState;
    TLogEvent FOnLog;
    // Main thread: a report is being built (the wizard shows its wait window until code 9).
    TNotifyEvent FOnReportStarted;

protected:
    // ---- hooks of the subclasses ----
    // Report thread: fills the procedure's template in SESSION from DATA and saves it with
    // SaveReport; returns the saved file. A failure after the workbook was made goes through
    // SaveIncompleteReport: the outcome tells the wizard the report failed.
    virtual std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) = 0;
    // Every status read of a device model, after it ended the device wait.
    virtual void DeviceAnswer(std::uint8_t kind) { Q_UNUSED(kind); }
    // Main thread, just before the report inputs are copied.
    virtual void BeforeReport() {}

    // ---- steps ----
    void DoMessage(const QString& text);
    void DoState(const TProcedureState& state);
    void DoLog(const QString& text);
    // The step wait of KIND after its status text (no time-out; a stop aborts it). wfTimer runs
    // FCountdown seconds down; wfSearch returns at once.
    void WaitConfirmation(TWaitKind kind, const QString& text);
    // The same wait on the answer of SOURCE, a module or device model of the procedure's own
    // besides the base's (a second module of a kind, a bench control board).
    void WaitConfirmation(TWaitKind kind, const QString& text, const void* source);
    // Waits for the device's answer when the request was really sent.
    void AwaitDevice(bool sent, const QString& text = {});
    // Until the device has finished two more measurement cycles.
    void WaitDeviceCycles();
    // Serial, time and date (of one moment) into the device.
    void SetDeviceTimeAndSerial();
    // The wall clock the device's clock is set from (tests replace it).
    std::function<QDateTime()> FClock;
    // All three current channels of MODULE to 0 mA, each awaited.
    void GKXOff(TGKX* module);
    // The answer gates: a procedure wires its own modules and models to them, so that their
    // answers end their waits as the base's do.
    TAnswerGates& Gates() { return gates_; }
    // Wires a model of the procedure's own like the base's: its status reads also reach
    // DeviceAnswer. The procedure unwires it (TAnswerGates::Unwire) before it is destroyed.
    void WireModel(TNORKBase& model);

    // ---- report operations (report thread) ----
    static void ExportWorkPlace(sheet::Workbook& book, const TBaseReportData& data);
    static void ExportZavodNumber(sheet::Workbook& book, const TBaseReportData& data);
    static void ExportSOVersion(sheet::Workbook& book, const TBaseReportData& data);
    static void ExportName(sheet::Workbook& book, const TBaseReportData& data);
    static void ExportDate(sheet::Workbook& book, const TBaseReportData& data);
    // Saves the session's workbook as STEM (the serial, "0" when empty, unless given) + ".xls"
    // in the report folder, replacing an earlier file only once the new one is written, and
    // closes the session in every case. Returns the file.
    static std::filesystem::path SaveReport(TReportSession& session, const TBaseReportData& data, const QString& stem = {});
    // Inside ExportReport's catch block, once filling the workbook failed: saves what was filled
    // as the name SaveReport would have given (STEM included) + "_incomplete", so that an earlier
    // complete report of the device is never replaced by a partial one, and raises the failure
    // again, naming the saved file. A failure of that save leaves the step's failure as it was.
    [[noreturn]] static void SaveIncompleteReport(TReportSession& session, const TBaseReportData& data,
                                                  const QString& stem = {});
    static void CloseReport(TReportSession& session) { session.Close(); }

    // ---- state ----
    bool FRunning = false;
    int FCountdown = 0;
    std::uint8_t FVersionID = 0;
    QString FVersion;
    QString FDeviceName;
    int FInterval = kDefaultInterval;
    int FWaiting = kDefaultWaiting;
    std::uint8_t FIsCalibrate = 0;
    bool FRS232Checked = false;
    std::uint8_t FRS232Result = 0;
    QString FZavodNumber, FWorkPlace, FPoveritel;
    std::filesystem::path FReportDir;
    TNORKBase* FDevice = nullptr;

private:
    // STEM, else the serial, else "0": the name of a report file without its extension.
    static QString ReportStem(const TBaseReportData& data, const QString& stem);
    void wire();
    void selectDevice(std::uint8_t versionID);
    void buildReport(const TBaseReportData& data);
    void makeReportDir();
    void sendOutputsOff();

    SpreadsheetFactory factory_;
    std::unique_ptr<TGRX> grx_;
    std::unique_ptr<TGIX> gix_;
    std::unique_ptr<TGKX> gkx_;
    // TNORK30, TNORK22Primary, TLUM, TNORK24Primary, TPX2Primary, TPX2.
    std::array<std::shared_ptr<TNORKBase>, 6> models_;
    TAnswerGates gates_;
    TProcedureCountdown countdown_{FCountdown, [this] { DoMessage(QStringLiteral("ждем-с...")); }};
    // Receives the report thread's finish on the main thread.
    QObject mainThread_;
    std::unique_ptr<TReportThread> reportThread_; // ended first in the destructor
};

} // namespace brenmo::zeb

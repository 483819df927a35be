/*
 * Carries the common part of a check: picks the device model for a firmware type, waits for
 * answers, stops on demand and builds the report. A step sends through a module or model and then
 * waits on that source's gate, which the handlers set in wire() release while the wait pumps
 * messages. Stop ends the countdown, queues the off requests and raises UserAbort, which the
 * waiting step turns into its abort. A report is built on the report thread from a copied
 * TBaseReportData, and its start and finish come back as queued calls on mainThread_.
 */
#include "bench/procedures/base_work.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/lum.h"
#include "bench/devices/nork22_primary.h"
#include "bench/devices/nork24_primary.h"
#include "bench/devices/nork30.h"
#include "bench/devices/nork_primary.h"
#include "bench/devices/px2.h"
#include "bench/devices/px2_primary.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/device_cycles.h"
#include "bench/procedures/serial_number.h"
#include "platform/app_paths.h"
#include "platform/spreadsheet/libreoffice_calc.h"

#include <QMetaObject>

#include <exception>
#include <stdexcept>

namespace brenmo::zeb {

namespace {

// Index into the models, in the order the models are made.
enum TModel : std::size_t { mNork30, mNork22Primary, mLum, mNork24Primary, mPX2Primary, mPX2 };

// The name goes into status texts and reports and is also part of the settings keys.
struct TChoice {
    TModel model;
    const char* name;
};

// The device types a newer procedure checks; none for any other type.
std::optional<TChoice> ChoiceOf(std::uint8_t versionID)
{
    // Types can share a model: 2 and 3 both give mNork30. SetVersion then passes the exact type on
    // to the model, so the two stay distinct there.
    switch (versionID) {
    case 2:
    case 3: return TChoice{mNork30, "НОРК-03x"};
    case 4:
    case 8: return TChoice{mNork22Primary, "НОРК-022 (измеритель)"};
    case 9: return TChoice{mLum, "ЛУМ"};
    case 10: return TChoice{mNork24Primary, "НОРК-024 (измеритель)"};
    case 13: return TChoice{mPX2Primary, "ПХ-2 (измеритель)"};
    case 14: return TChoice{mPX2, "ПХ-2"};
    default: return std::nullopt;
    }
}

const QString kTimesSection = QStringLiteral("Times");

// The device name is part of the key, so "ЛУМ" keeps its value under "ЛУМ интервал". Renaming a
// device in ChoiceOf would lose its stored timing.
QString IntervalKey(const QString& deviceName)
{
    return deviceName + QStringLiteral(" интервал");
}

QString WaitingKey(const QString& deviceName)
{
    return deviceName + QStringLiteral(" ожидание");
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// ---- report session ----------------------------------------------------------------------------

sheet::Workbook& TReportSession::AddWorkbook(const std::filesystem::path& templatePath)
{
    // The session keeps a bare pointer, so the workbook must not be used once Close has ended the
    // program.
    workbook_ = &program_->addWorkbook(templatePath);
    return *workbook_;
}

sheet::Workbook& TReportSession::Workbook()
{
    if (!workbook_)
        throw sheet::SpreadsheetError("Книга отчета не открыта");
    return *workbook_;
}

void TReportSession::Close()
{
    // An empty program_ marks a closed session, which makes a second call, such as the
    // destructor's after SaveReport, do nothing.
    if (!program_)
        return;
    // Closing and quitting are guarded apart, so that a workbook that fails to close does not keep
    // the program from being ended.
    try {
        if (workbook_)
            workbook_->close();
    } catch (const std::exception& e) {
        DebugOut(std::string("TBaseWork.CloseReport - ") + e.what());
    }
    workbook_ = nullptr;
    try {
        program_->quit();
    } catch (const std::exception& e) {
        DebugOut(std::string("TBaseWork.CloseReport - ") + e.what());
    }
    program_.reset();
}

// ---- construction ------------------------------------------------------------------------------

TBaseWork::SpreadsheetFactory TBaseWork::OfficeSpreadsheet()
{
    // The program is made when the factory is called, which buildReport does on the report thread,
    // not here.
    return [] { return std::make_unique<sheet::LibreOfficeCalc>(); };
}

TBaseWork::TBaseWork(SpreadsheetFactory factory)
    : FClock([] { return ScaledNow(NaiveNow()); }),
      factory_(std::move(factory)),
      grx_(std::make_unique<TGRX>()),
      gix_(std::make_unique<TGIX>()),
      gkx_(std::make_unique<TGKX>())
{
    // Each slot must hold exactly the type its index names: wire() casts two of them down without
    // a check, and ChoiceOf picks by the same index.
    models_[mNork30] = std::make_shared<TNORK30>();
    models_[mNork22Primary] = std::make_shared<TNORK22Primary>();
    models_[mLum] = std::make_shared<TLUM>();
    models_[mNork24Primary] = std::make_shared<TNORK24Primary>();
    models_[mPX2Primary] = std::make_shared<TPX2Primary>();
    models_[mPX2] = std::make_shared<TPX2>();
    wire();
    makeReportDir();
    reportThread_ = std::make_unique<TReportThread>(1);
}

TBaseWork::~TBaseWork()
{
    // A report being built ends first: it must not outlive what it reports from.
    EndReports();
    // The models are shared and may live on, so the handlers that point into this object's gates
    // are taken off before the gates go.
    countdown_.End();
    for (const auto& model : models_) {
        TAnswerGates::Unwire(*model);
        // OnCommandDone is not among the events Unwire clears; wire() set it separately for the
        // primary boards.
        if (auto* primary = dynamic_cast<TNORKPrimary*>(model.get()))
            primary->OnCommandDone = nullptr;
    }
    // No device was ever selected, so there are no timing values and no key to store them under.
    if (FDeviceName.isEmpty())
        return;
    // An exception leaving a destructor would end the program, so a failed save is only logged.
    try {
        TBenchIni ini;
        ini.WriteInteger(kTimesSection, IntervalKey(FDeviceName), FInterval);
        ini.WriteInteger(kTimesSection, WaitingKey(FDeviceName), FWaiting);
    } catch (const std::exception& e) {
        DebugOut(std::string("TBaseWork - [Times] not saved: ") + e.what());
    }
}

void TBaseWork::wire()
{
    gates_.Wire(*grx_);
    gates_.Wire(*gix_);
    gates_.Wire(*gkx_);
    for (const auto& model : models_)
        WireModel(*model);
    // The extra events of the 03x and the LUM end the device wait like the base ones.
    auto extras = [this](auto& model) {
        // Taken as a generic lambda because the 03x and the LUM are different types that offer the
        // same seven events.
        TAnswerGate& gate = gates_.Of(&model);
        auto done = [&gate](TNORKBase&) { gate.Answered(); };
        model.OnClearArchivesDone = done;
        model.OnEEPROMChecked = done;
        model.OnArchiveStateRead = done;
        model.OnEEPROMInitDone = done;
        model.OnQuartzWritten = done;
        model.OnRefResistanceWritten = done;
        model.OnModeRead = done;
    };
    // The primary boards' system-command and operating-mode writes end it too.
    for (const auto& model : models_)
        if (auto* primary = dynamic_cast<TNORKPrimary*>(model.get()))
            primary->OnCommandDone = [&gate = gates_.Of(model.get())](TNORKBase&, int) { gate.Answered(); };
    // The cast is unchecked and relies on the constructor's slot order.
    auto& nork30 = static_cast<TNORK30&>(*models_[mNork30]);
    extras(nork30);
    nork30.OnErrorFlagsRead = [&gate = gates_.Of(&nork30)](TNORKBase&) { gate.Answered(); };
    extras(static_cast<TLUM&>(*models_[mLum]));
}

void TBaseWork::WireModel(TNORKBase& model)
{
    gates_.Wire(model);
    TAnswerGate& gate = gates_.Of(&model);
    // Has to come after gates_.Wire, which sets the same handler: this one replaces it and must
    // therefore answer the gate itself.
    model.OnStatusRead = [this, &gate](std::uint8_t kind) {
        gate.Answered();
        DeviceAnswer(kind);
    };
}

void TBaseWork::makeReportDir()
{
    // Fixed folder names, whatever date format the desktop uses: year, month, day.
    const QDate today = QDate::currentDate();
    // The date is read once, so the three levels belong to one day even around midnight. Month and
    // day have two digits: month 3 gives the folder "03".
    std::filesystem::path dir = paths::programDir();
    for (const char* format : {"yyyy", "MM", "dd"}) {
        dir /= Utf8(today.toString(QString::fromLatin1(format)));
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        // create_directories reports no error for a folder that is already there, so a second
        // start on the same day passes.
        if (error || !std::filesystem::is_directory(dir))
            LastErr.Raise(QStringLiteral("Не удалось создать директорий %1 ").arg(QString::fromStdString(dir.string())));
    }
    // Set only after all three levels exist.
    FReportDir = dir;
}

// ---- settings ----------------------------------------------------------------------------------

void TBaseWork::SetVersion(const QString& version)
{
    // Stored before the selection because the error text of selectDevice quotes it. The call below
    // is virtual, so a subclass's override runs for this overload too.
    FVersion = version;
    SetVersion(DeviceTypeFromVersion(version));
}

void TBaseWork::SetVersion(std::uint8_t versionID)
{
    // Comes first because it raises for an unsupported type, before FVersionID or the model is
    // touched.
    selectDevice(versionID);
    FVersionID = versionID;
    FDevice->SetVersionID(FVersionID);
}

void TBaseWork::selectDevice(std::uint8_t versionID)
{
    const std::optional<TChoice> choice = ChoiceOf(versionID);
    // Nothing is assigned before this check, which is what keeps the earlier device, name and
    // timing on a failure.
    if (!choice)
        LastErr.Raise(QStringLiteral("Данная версия прибора не поддерживается %1").arg(FVersion));
    // Not owned here: the pointer stays valid because models_ holds the model.
    FDevice = models_[choice->model].get();
    FDeviceName = QString::fromUtf8(choice->name);
    const TBenchIni ini;
    FInterval = ini.ReadInteger(kTimesSection, IntervalKey(FDeviceName), kDefaultInterval);
    FWaiting = ini.ReadInteger(kTimesSection, WaitingKey(FDeviceName), kDefaultWaiting);
}

void TBaseWork::SetZavodNumber(const QString& text)
{
    FZavodNumber = CheckedZavodNumber(text);
}

void TBaseWork::SetRS232Check(std::uint8_t result)
{
    FRS232Result = result;
    // Tells a result of 0 from a check that has not been made, since FRS232Result starts at 0 as
    // well.
    FRS232Checked = true;
}

// ---- events and waits --------------------------------------------------------------------------

void TBaseWork::DoMessage(const QString& text)
{
    if (FOnMessage)
        FOnMessage(text);
}

void TBaseWork::DoState(const TProcedureState& state)
{
    if (FOnState)
        FOnState(state);
}

void TBaseWork::DoLog(const QString& text)
{
    DebugOut(Utf8(text));
    if (FOnLog)
        FOnLog(text);
}

void TBaseWork::WaitConfirmation(TWaitKind kind, const QString& text)
{
    WaitConfirmation(kind, text, nullptr);
}

// The first switch only names who is waited for, the second does the waiting. The request must
// already be out: the gate just queues an entry for it and pumps until its answer comes. A null
// SOURCE means the base's own module or the selected device.
void TBaseWork::WaitConfirmation(TWaitKind kind, const QString& text, const void* source)
{
    QString who;
    switch (kind) {
    case wfGRX: who = QStringLiteral("ГРХ-2"); break;
    case wfGIX: who = QStringLiteral("ГИХ"); break;
    case wfDevice: who = FDeviceName; break;
    case wfGKX: who = QStringLiteral("ГКХ"); break;
    case wfOperator: who = QStringLiteral("для продолжения нажмите \"Далее\""); break;
    default: break;
    }
    DoMessage(text + QStringLiteral(" ") + who + QStringLiteral(" - ждем подтверждение..."));
    switch (kind) {
    // Leaves before the stop check at the end, so a search wait does not raise the abort here.
    case wfSearch: return;
    case wfTimer: countdown_.Wait(); break;
    case wfGRX: gates_.Of(source ? source : grx_.get(), wfGRX).Await(); break;
    case wfGIX: gates_.Of(source ? source : gix_.get(), wfGIX).Await(); break;
    case wfGKX: gates_.Of(source ? source : gkx_.get(), wfGKX).Await(); break;
    case wfDevice:
        // A selected device is needed only when no SOURCE is given; a model of the procedure's own
        // can be awaited without one.
        if (!source && !FDevice)
            LastErr.Raise("TBaseWork - no device selected");
        gates_.Of(source ? source : FDevice).Await();
        break;
    default: WaitForAnswer(kind); break;
    }
    // A stop ends a countdown without an answer: the stop's abort still ends the step.
    if (UserAbort)
        ProcessMessagesChecked();
}

void TBaseWork::AwaitDevice(bool sent, const QString& text)
{
    // A request that was not sent gets no answer event. Queuing an entry for it would leave the
    // step waiting and could take the answer of a later request.
    if (!sent) {
        DoMessage(text);
        return;
    }
    WaitConfirmation(wfDevice, text);
}

void TBaseWork::WaitDeviceCycles()
{
    // The helper drives the cycles and calls back for the two kinds of wait. A device must be
    // selected, as FDevice is used unchecked.
    WaitTwoMoreCycles(*FDevice, [this](bool sent) { AwaitDevice(sent); },
                      [this](int seconds) {
                          // Set before the wait, since the wfTimer countdown runs on FCountdown.
                          FCountdown = seconds;
                          WaitConfirmation(wfTimer, QString());
                      });
}

void TBaseWork::SetDeviceTimeAndSerial()
{
    const QString title = QStringLiteral("Установка времени & заводского номера прибора");
    DoLog(title);
    // One reading of the clock: time and date of the same moment, also around midnight.
    const QDateTime now = FClock();
    FDevice->SetSerial(FZavodNumber);
    FDevice->SetTime(now);
    FDevice->SetDate(now);
    // The setters above are not awaited; only this write is, so all three values have to be in the
    // model before it.
    AwaitDevice(FDevice->WriteParam(0, 1), title);
}

void TBaseWork::GKXOff(TGKX* module)
{
    if (!module)
        return;
    for (int channel = 1; channel <= 3; ++channel) {
        module->SetCurrent(channel, 0);
        module->WriteCurrent(channel);
        // Each channel's answer is awaited before the next is written, so at most one of these
        // requests is pending at a time. A stop or an error during a wait leaves the loop, and the
        // remaining channels are not written from here.
        gates_.Of(module, wfGKX).Await();
    }
}

void TBaseWork::Stop()
{
    if (!FRunning)
        return;
    // Cleared first, so a repeated stop returns at the check above and does not send the off
    // requests again.
    FRunning = false;
    countdown_.End();
    // The stop always completes: an output that cannot be switched off is noted, the rest goes on.
    try {
        sendOutputsOff();
    } catch (const std::exception& e) {
        DebugOut(std::string("TBaseWork.Stop - ") + e.what());
    }
    // Raised last, once the off requests are queued. A stop during a countdown is seen by
    // WaitConfirmation, which checks this flag after the wait returns.
    UserAbort = true;
}

// Nothing is awaited here, but each request is entered in its gate to keep the queue in step with
// the answers. If a step is waiting on the GIX when the stop comes, its queue holds five entries:
// the awaited one and four unawaited. The abort turns the first unawaited too, so five answers are
// swallowed and a later wait ends only on its own.
void TBaseWork::sendOutputsOff()
{
    // A module without a manager is skipped whole, so no entry is queued for a request that was
    // not sent.
    if (gix_->MBManager())
        for (int output = 1; output <= 4; ++output) {
            gix_->SetStarted(output, false);
            gates_.Of(gix_.get(), wfGIX).SentUnawaited();
        }
    if (gkx_->MBManager())
        for (int channel = 1; channel <= 3; ++channel) {
            gkx_->SetCurrent(channel, 0);
            gkx_->WriteCurrent(channel);
            gates_.Of(gkx_.get(), wfGKX).SentUnawaited();
        }
}

// ---- reports -----------------------------------------------------------------------------------

TBaseReportData TBaseWork::ReportData() const
{
    TBaseReportData data;
    data.reportDir = FReportDir;
    data.zavodNumber = FZavodNumber;
    data.workPlace = FWorkPlace;
    data.poveritel = FPoveritel;
    data.version = FVersion;
    data.deviceName = FDeviceName;
    data.versionID = FVersionID;
    // Fixed at the moment of the request: a report finished after midnight keeps this day.
    data.date = QDate::currentDate();
    return data;
}

void TBaseWork::StartReport()
{
    // Runs before ReportData, so whatever a subclass updates here is still part of the copy.
    BeforeReport();
    // The capture is evaluated on the calling thread; the report thread sees only the finished
    // copy. After EndReports there is no thread and the request is dropped.
    if (reportThread_)
        reportThread_->Post(0, [this, data = ReportData()] { buildReport(data); });
}

// Lets no exception out to the report thread: each failure ends up in the outcome, and the finish
// is posted either way. Without it the wizard's wait window would stay open.
void TBaseWork::buildReport(const TBaseReportData& data)
{
    // Queued, because the handlers belong to the main thread. Qt drops calls still queued for
    // mainThread_ when that object is destroyed, so none arrives after this object is gone.
    QMetaObject::invokeMethod(&mainThread_, [this] { if (FOnReportStarted) FOnReportStarted(); }, Qt::QueuedConnection);
    TReportOutcome outcome;
    try {
        std::unique_ptr<sheet::Spreadsheet> program;
        try {
            program = factory_();
        } catch (const std::exception& e) {
            // The real cause goes to the debug log only; the operator gets the text below.
            DebugOut(std::string("TBaseWork.ExportReport - ") + e.what());
            throw std::runtime_error(
                "Не удалось создать отчет о результатах проверки прбора!\rДля создание отчета необходимо установить LibreOffice Calc.");
        }
        // Lives only inside this try block, so on success and on failure the session is closed
        // before the finish is posted.
        TReportSession session(std::move(program));
        outcome.path = ExportReport(session, data);
        // Reached only if ExportReport returned; until then the outcome counts as failed.
        outcome.written = true;
    } catch (const std::exception& e) {
        outcome.error = QString::fromStdString(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("Неизвестная ошибка");
    }
    // The outcome is captured by value, as this function may have returned by the time the main
    // thread runs the call.
    QMetaObject::invokeMethod(
        &mainThread_, [this, outcome] { DoState(TProcedureState{9, outcome}); }, Qt::QueuedConnection);
}

void TBaseWork::ExportWorkPlace(sheet::Workbook& book, const TBaseReportData& data)
{
    // Like the other export helpers it reads DATA and not the members, which the main thread may
    // be changing.
    book.run("EWorkPlace", {Utf8(data.workPlace)});
}

void TBaseWork::ExportZavodNumber(sheet::Workbook& book, const TBaseReportData& data)
{
    book.run("EZavodNumber", {Utf8(data.zavodNumber)});
}

void TBaseWork::ExportSOVersion(sheet::Workbook& book, const TBaseReportData& data)
{
    book.run("ESOVersion", {Utf8(data.version)});
}

void TBaseWork::ExportName(sheet::Workbook& book, const TBaseReportData& data)
{
    book.run("EName", {Utf8(data.poveritel)});
}

void TBaseWork::ExportDate(sheet::Workbook& book, const TBaseReportData& data)
{
    // Passed as a date value, not as text, so no date format is chosen here.
    book.run("EDate", {sheet::Date::fromCivil(data.date.year(), unsigned(data.date.month()), unsigned(data.date.day()))});
}

// With no STEM the serial names the file: 123 gives "123.xls". Without a workbook nothing is
// written though the path is still returned, so a caller that needs to know asks HasWorkbook
// first, as SaveIncompleteReport does.
std::filesystem::path TBaseWork::SaveReport(TReportSession& session, const TBaseReportData& data, const QString& stem)
{
    const std::filesystem::path file = data.reportDir / (Utf8(ReportStem(data, stem)) + ".xls");
    try {
        // The workbook replaces an earlier report of the serial only once it is written.
        if (session.HasWorkbook())
            session.Workbook().saveAs(file);
    } catch (...) {
        CloseReport(session);
        throw;
    }
    CloseReport(session);
    return file;
}

void TBaseWork::SaveIncompleteReport(TReportSession& session, const TBaseReportData& data, const QString& stem)
{
    // Taken before the nested try, so the step's failure can be raised again after the save.
    // Outside a catch block it would be null, which rethrow_exception does not allow.
    const std::exception_ptr failure = std::current_exception();
    std::filesystem::path kept;
    try {
        // The stem is resolved here so the suffix follows the final name: serial 123 gives
        // "123_incomplete", an empty one "0_incomplete". SaveReport leaves a stem that is not
        // empty as it is.
        if (session.HasWorkbook())
            kept = SaveReport(session, data, ReportStem(data, stem) + QStringLiteral("_incomplete"));
    } catch (...) {
        // The step's failure is the one the operator must see.
    }
    // Needed when there was no workbook to save; after SaveReport the session is already closed
    // and this does nothing.
    CloseReport(session);
    if (!kept.empty()) {
        try {
            // Raised only to get at its text. A standard exception comes out as a runtime_error
            // with the file name added; one of another type passes the handler below and leaves
            // unchanged.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            throw std::runtime_error(Utf8(QStringLiteral("%1\rНезавершенный отчет сохранен в файл %2")
                                              .arg(QString::fromStdString(e.what()), QString::fromStdString(kept.string()))));
        }
    }
    // Reached when no file was kept, so the message names none.
    std::rethrow_exception(failure);
}

QString TBaseWork::ReportStem(const TBaseReportData& data, const QString& stem)
{
    const QString name = stem.isEmpty() ? data.zavodNumber : stem;
    return name.isEmpty() ? QStringLiteral("0") : name;
}

QString TBaseWork::UnfitReportStem(const std::filesystem::path& dir, const QString& serial)
{
    // With "err_77_0.xls" and "err_77_1.xls" present the result is "err_77_2"; if the first is
    // deleted, 0 is used again. The name is not reserved, so it holds only until someone creates
    // that file.
    for (int n = 0;; ++n) {
        const QString stem = QString::asprintf("err_%s_%d", serial.toUtf8().constData(), n);
        std::error_code error;
        // This overload reports a failed lookup as not existing instead of throwing, so an
        // unreadable folder ends the loop with the current name.
        if (!std::filesystem::exists(dir / (Utf8(stem) + ".xls"), error))
            return stem;
    }
}

} // namespace brenmo::zeb

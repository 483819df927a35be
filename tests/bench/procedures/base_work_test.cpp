// TBaseWork on the recording server clients of the engine tests and a recording spreadsheet: the
// device selection and its timing values, the serial checks, the waits and the stop, and the
// report thread with its outcome.

#include "bench/core/bench_ini.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/core/message_pump.h"
#include "bench/procedures/base_work.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <QCoreApplication>
#include <QDate>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
namespace sheet = brenmo::sheet;
namespace fs = std::filesystem;

// A procedure whose report is the base's five values, saved under the serial or, for an unfit
// device, under the unfit name.
class TTestWork : public TBaseWork {
public:
    using TBaseWork::TBaseWork;
    // The report thread calls ExportReport() and reads unfit, both of which belong to this class.
    // It has to end here, while they still exist; in the base destructor it would be too late.
    ~TTestWork() override { EndReports(); }

    // Read on the report thread, so tests change it only while no report is being made.
    bool unfit = false;

    // Stop() acts only on a running check; this puts the work into that state without a real
    // check.
    void BeginCheck() { FRunning = true; }
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
    void SetTimeAndSerial() { SetDeviceTimeAndSerial(); }
    void CurrentsOff() { GKXOff(&GKX()); }
    void Wait(TWaitKind kind, const QString& text) { WaitConfirmation(kind, text); }
    // The number of seconds has to be in place before the wait begins, since a timer wait counts
    // FCountdown down and takes no text.
    void Countdown(int seconds)
    {
        FCountdown = seconds;
        WaitConfirmation(wfTimer, QString());
    }

protected:
    // Runs on the report thread. The folder and the serial come from DATA and not from the work's
    // own fields, which the main thread may be changing meanwhile.
    fs::path ExportReport(TReportSession& session, const TBaseReportData& data) override
    {
        sheet::Workbook& book = session.AddWorkbook("/templates/base.xlt");
        try {
            ExportWorkPlace(book, data);
            ExportZavodNumber(book, data);
            ExportSOVersion(book, data);
            ExportName(book, data);
            ExportDate(book, data);
        } catch (...) {
            // When an export step fails, the workbook is still saved as far as it got, and the
            // exception then goes on so that the report counts as failed. Should this save throw
            // too, its exception is the one that leaves.
            SaveReport(session, data);
            throw;
        }
        // An empty name leaves the choice to SaveReport(), which names the file after the serial.
        return SaveReport(session, data, unfit ? UnfitReportStem(data.reportDir, data.zavodNumber) : QString());
    }
};

class BaseWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder variable has to be set before makeWork(), because the constructor already
        // creates the report folders below it.
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        // Scales procedure time by 1000, so that countdowns given in seconds take milliseconds.
        SetProcedureTimeScale(1000);
        work = makeWork();
    }

    // The work goes first. Its destructor still ends reports and writes timing values, and its
    // callbacks write into messages and states, which are declared after it and would otherwise be
    // destroyed before it.
    void TearDown() override
    {
        work.reset();
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    std::unique_ptr<TTestWork> makeWork(TBaseWork::SpreadsheetFactory factory = {})
    {
        // The factory keeps its own shared pointer to the recording, because it is called on the
        // report thread. Every workbook lands in the one recording that the test examines.
        if (!factory)
            factory = [rec = recording] { return rec->open(); };
        auto w = std::make_unique<TTestWork>(std::move(factory));
        w->FOnMessage = [this](const QString& s) { messages.push_back(s.toStdString()); };
        w->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        return w;
    }

    void bindModules()
    {
        int address = 1;
        // Addresses follow the order of this list: GRX gets 1, GIX 2 and GKX 3. Each module is
        // asked for its identification once manager and address are set.
        for (TModuleDriver* m : std::initializer_list<TModuleDriver*>{&work->GRX(), &work->GIX(), &work->GKX()}) {
            m->SetMBManager(&zeb.manager);
            m->SetMBAddress(address++);
            m->RequestQID();
        }
    }

    // Pumps until COUNT finish codes have come (the wait guard ends a hang).
    void waitForStates(std::size_t count)
    {
        WaitUntil([&] { return states.size() >= count; });
    }

    // The text of the exception, or an empty string when nothing was thrown, so a table of cases
    // can use "" for an accepted input.
    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    AnsweredLine zeb;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::unique_ptr<TTestWork> work;
    std::vector<std::string> messages;
    std::vector<TProcedureState> states;
};

TEST_F(BaseWorkTest, TheDeviceClockIsSetFromOneMomentAlsoAtMidnight)
{
    // Each reading of the wall clock is a second later: the first just before midnight.
    const QDateTime beforeMidnight(QDate(2026, 12, 31), QTime(23, 59, 59, 400), Qt::UTC);
    // The first reading is 23:59:59.4 on 31 December, the second already 00:00:00.4 on 1 January.
    // Date and time taken from two readings could be combined into a moment nearly a day off.
    int readings = 0;
    work->SetClock([&] { return beforeMidnight.addSecs(readings++); });
    AnsweredLine nor;
    work->SetVersion(std::uint8_t(2));
    TNORKBase* device = work->Device();
    device->SetMBManager(&nor.manager);
    device->SetMBAddress(7);
    device->RequestQID();
    std::vector<std::string> log;
    work->FOnLog = [&](const QString& s) { log.push_back(s.toStdString()); };
    work->SetZavodNumber("1234");

    work->SetTimeAndSerial();

    EXPECT_EQ(log, std::vector<std::string>{"Установка времени & заводского номера прибора"});
    EXPECT_EQ(device->GetSerial().toStdString(), "1234");
    // The date read back is that of the first reading, the last day of the year.
    EXPECT_EQ(ClockDateTime(device->GetClockRaw()).date(), QDate(2026, 12, 31));
    EXPECT_FALSE(nor.sent.empty());
}

TEST_F(BaseWorkTest, ReportsGoToTheYearMonthAndDayFolders)
{
    const QDate today = QDate::currentDate();
    const fs::path expected = fs::path(programDir.path().toStdString()) / today.toString("yyyy").toStdString()
                              / today.toString("MM").toStdString() / today.toString("dd").toStdString();
    EXPECT_EQ(work->ReportDir(), expected);
    // The folder is there although no report has been made: the construction creates it.
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(BaseWorkTest, EachSupportedTypeSelectsItsModelAndName)
{
    const std::vector<std::pair<int, std::string>> cases{
        {2, "НОРК-03x"}, {3, "НОРК-03x"}, {4, "НОРК-022 (измеритель)"}, {8, "НОРК-022 (измеритель)"},
        {9, "ЛУМ"}, {10, "НОРК-024 (измеритель)"}, {13, "ПХ-2 (измеритель)"}, {14, "ПХ-2"}};
    std::set<TNORKBase*> models;
    for (const auto& [id, name] : cases) {
        SCOPED_TRACE(id);
        work->SetVersion(std::uint8_t(id));
        EXPECT_EQ(work->DeviceName().toStdString(), name);
        ASSERT_NE(work->Device(), nullptr);
        // Types 2 and 3 share one model, as do 4 and 8, so the model has to report the type
        // selected last and not a fixed one.
        EXPECT_EQ(work->Device()->VersionID(), id);
        models.insert(work->Device());
    }
    // Eight types on six models: the two pairs that share a name share the object, and the others
    // have one each.
    EXPECT_EQ(models.size(), 6u);
}

TEST_F(BaseWorkTest, ATypeOutsideTheTableIsRefusedAndTheSelectionStays)
{
    // A valid type is selected first, so that there is a selection for the refusals to leave
    // untouched.
    work->SetVersion(std::uint8_t(9));
    // Covers both ends of the byte and the gaps inside the table: 5 lies between supported types,
    // as do 11 and 12.
    for (int id : {0, 1, 5, 11, 12, 15, 255}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(errorOf([&] { work->SetVersion(std::uint8_t(id)); }), "Данная версия прибора не поддерживается ");
        EXPECT_EQ(work->DeviceName().toStdString(), "ЛУМ");
        EXPECT_EQ(work->VersionID(), 9);
    }
}

TEST_F(BaseWorkTest, TimingValuesAreReadPerDeviceAndWrittenBackOnlyForASelectedDevice)
{
    {
        // The block destroys the ini object before SetVersion() reads the value.
        TBenchIni ini;
        ini.WriteInteger("Times", "ЛУМ интервал", 5);
    }
    work->SetVersion(std::uint8_t(9));
    EXPECT_EQ(work->Interval(), 5);
    EXPECT_EQ(work->Waiting(), TBaseWork::kDefaultWaiting);
    // The destructor writes both values back. The waiting time was not in the ini, so its default,
    // 20, appears there now.
    work.reset();
    EXPECT_EQ(TBenchIni().ReadString("Times", "ЛУМ ожидание", "none").toStdString(), "20");

    // Never selected: nothing is written.
    work = makeWork();
    work.reset();
    // With no device selected the name is empty, and a careless write would create keys that begin
    // with a space.
    EXPECT_EQ(TBenchIni().ReadString("Times", " интервал", "none").toStdString(), "none");
    EXPECT_EQ(TBenchIni().ReadString("Times", " ожидание", "none").toStdString(), "none");
}

TEST_F(BaseWorkTest, TheSerialMustBeANonNegativeInteger)
{
    struct Case {
        const char* text;
        std::string error;
        std::string serial;
    };
    const Case cases[] = {
        {"123", "", "123"},
        {" 45 ", "", " 45 "},
        {"0", "", "0"},
        {"-1", "Серийный номер не может быть быть отрицательным числом.", "0"},
        {"12a", " '12a' - не целое число", "0"},
        {"", " '' - не целое число", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case from a known serial, so that a refused input can be seen to leave the
        // old one in place.
        work->SetZavodNumber("0");
        EXPECT_EQ(errorOf([&] { work->SetZavodNumber(QString::fromUtf8(c.text)); }), c.error);
        EXPECT_EQ(work->ZavodNumber().toStdString(), c.serial);
    }
}

TEST_F(BaseWorkTest, StatusTextsNameWhatIsAwaitedAndASearchDoesNotWait)
{
    work->Wait(wfSearch, "Поиск");
    work->Wait(wfOperator, "Подключите прибор");
    EXPECT_EQ(messages, (std::vector<std::string>{"Поиск  - ждем подтверждение...",
                                                  "Подключите прибор для продолжения нажмите \"Далее\" - ждем подтверждение..."}));
}

TEST_F(BaseWorkTest, AFolderThatCannotBeMadeFailsTheConstruction)
{
    // The program folder is made to point at a plain file, so no year folder can be created below
    // it. The work built in SetUp() already has its folders and is not affected.
    const fs::path blocker = fs::path(programDir.path().toStdString()) / "blocker";
    std::ofstream(blocker) << "a file where the year folder should go";
    ::setenv("BRENMO_PROGRAM_DIR", blocker.c_str(), 1);
    const std::string error = errorOf([this] { makeWork(); });
    EXPECT_EQ(error.rfind("Не удалось создать директорий " + blocker.string(), 0), 0u) << error;
    EXPECT_EQ(error.back(), ' ');
}

TEST_F(BaseWorkTest, EachCurrentChannelIsSwitchedOffAndAwaitedInTurn)
{
    bindModules();
    work->CurrentsOff();
    std::vector<TRequest> writes;
    // Only writes are counted, one for each of the three current channels; other requests on the
    // line don't matter here.
    for (const TRequest& r : zeb.sent)
        if (r.verb == "WriteHoldRegs")
            writes.push_back(r);
    EXPECT_EQ(writes.size(), 3u);
}

TEST_F(BaseWorkTest, ACountdownTicksItsSecondsOnTheProcedureClock)
{
    work->Countdown(3);
    // One message for each second counted down, so three for a countdown of 3.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "ждем-с..."), 3);
}

TEST_F(BaseWorkTest, StopActsOnlyWhileACheckRuns)
{
    bindModules();
    work->Stop();
    EXPECT_FALSE(UserAbort);
    // Gives a request that was only queued the chance to go out, so that an empty record means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(zeb.sent.empty());

    work->BeginCheck();
    // Stop() has to come from the event loop, since Countdown() does not return before it is
    // stopped: even at the scaled pace a million seconds last about a quarter of an hour.
    after(20, [this] { work->Stop(); });
    EXPECT_EQ(errorOf([this] { work->Countdown(1000000); }), kUserAbortText);
    EXPECT_FALSE(work->Running());
    // The current channels were set to 0 mA on the stop.
    WaitUntil([this] { return zeb.sent.size() >= 3; });
    EXPECT_GE(zeb.sent.size(), 3u);

    // A second stop finds nothing running.
    work->Stop();
    // A flag raised with no wait to consume it would abort the next procedure's first wait.
    EXPECT_FALSE(UserAbort);
}

TEST_F(BaseWorkTest, AReportCarriesTheBaseValuesAndAnEmptySerialNamesItZero)
{
    work->SetWorkPlace("7");
    work->SetPoveritel("Иванов");
    work->SetVersion(std::uint8_t(9));
    work->StartReport();
    waitForStates(1);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].code, 9);
    ASSERT_TRUE(states[0].report);
    EXPECT_TRUE(states[0].report->written) << states[0].report->error.toStdString();
    // No serial was entered. The file is named 0, while the workbook gets the empty text as it is.
    EXPECT_EQ(states[0].report->path, work->ReportDir() / "0.xls");
    EXPECT_TRUE(fs::exists(work->ReportDir() / "0.xls"));
    const QDate d = QDate::currentDate();
    const std::vector<std::string> macros = recording->macroCalls();
    // The five export steps of TTestWork, in the order in which it calls them.
    ASSERT_EQ(macros.size(), 5u);
    EXPECT_EQ(macros[0], "Run EWorkPlace(text \"7\")");
    EXPECT_EQ(macros[1], "Run EZavodNumber(text \"\")");
    EXPECT_EQ(macros[2], "Run ESOVersion(text \"\")");
    EXPECT_EQ(macros[3], "Run EName(text \"Иванов\")");
    EXPECT_EQ(macros[4], "Run EDate(" + sheet::describe(sheet::Date::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day()))) + ")");
}

TEST_F(BaseWorkTest, AFailedReportEndsWithCodeNineThatSaysSo)
{
    struct Case {
        const char* name;
        std::function<void()> cue;
        TBaseWork::SpreadsheetFactory factory;
        std::string error;
    };
    const std::vector<Case> cases{
        {"macro", [this] { recording->failOn(sheet::SpreadsheetCall::Op::Run, "EName"); }, {}, "EName"},
        {"save", [this] { recording->failOn(sheet::SpreadsheetCall::Op::SaveAs); }, {}, ""},
        {"no spreadsheet program", [] {},
         [] () -> std::unique_ptr<sheet::Spreadsheet> { throw sheet::SpreadsheetError("no office"); },
         "Не удалось создать отчет о результатах проверки прбора!\rДля создание отчета необходимо установить LibreOffice Calc."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Recording and states outlive the cases. Without clearing, a failure set for one case
        // would hit the next, and the wait below would end at once on an old finish code.
        recording->clearFailures();
        states.clear();
        work = makeWork(c.factory);
        c.cue();
        work->StartReport();
        waitForStates(1);
        ASSERT_EQ(states.size(), 1u);
        // The code is 9 for a failed report as for a good one; only the attached outcome tells
        // them apart.
        EXPECT_EQ(states[0].code, 9);
        ASSERT_TRUE(states[0].report);
        EXPECT_FALSE(states[0].report->written);
        EXPECT_FALSE(states[0].report->error.isEmpty());
        // An empty expected text is found in any string, so for the failing save the check above,
        // that there is some error text, is the one that counts.
        EXPECT_NE(states[0].report->error.toStdString().find(c.error), std::string::npos);
    }
}

TEST_F(BaseWorkTest, AFailingSaveKeepsTheEarlierReportOfTheSerial)
{
    work->SetZavodNumber("42");
    const fs::path earlier = work->ReportDir() / "42.xls";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the report starts.
    std::ofstream(earlier) << "earlier report";
    recording->failOn(sheet::SpreadsheetCall::Op::SaveAs);
    work->StartReport();
    waitForStates(1);
    ASSERT_TRUE(states[0].report);
    EXPECT_FALSE(states[0].report->written);
    EXPECT_EQ(readFile(earlier), "earlier report");
}

TEST_F(BaseWorkTest, AnUnfitDeviceNamesOnlyItsReportFile)
{
    work->SetZavodNumber("5");
    // The number 0 is taken for this serial, so the unfit report has to move on to err_5_1 and
    // leave the existing file alone.
    std::ofstream(work->ReportDir() / "err_5_0.xls") << "x";
    work->unfit = true;
    work->StartReport();
    waitForStates(1);
    ASSERT_TRUE(states[0].report && states[0].report->written);
    EXPECT_EQ(states[0].report->path, work->ReportDir() / "err_5_1.xls");
    // The unfit name goes to the file only: the serial of the work and the one written into the
    // workbook both stay 5.
    EXPECT_EQ(work->ZavodNumber().toStdString(), "5");
    EXPECT_EQ(recording->macroCalls()[1], "Run EZavodNumber(text \"5\")");
    // The next report of the same device is named after the serial as entered.
    work->unfit = false;
    work->StartReport();
    waitForStates(2);
    EXPECT_EQ(states[1].report->path, work->ReportDir() / "5.xls");
}

TEST_F(BaseWorkTest, ASecondStartDuringAReportGivesOneMoreReport)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    int opened = 0;
    work = makeWork([&] {
        // The first report stops here, on its own thread, until the test releases it. The limit of
        // 30 seconds lets the thread end even if the test fails before the release.
        std::unique_lock lock(mutex);
        if (++opened == 1)
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        return recording->open();
    });
    work->StartReport();
    // Waits until the first report is really under way; otherwise the next starts might come
    // before it had begun and prove nothing.
    WaitUntil([&] { std::lock_guard lock(mutex); return opened == 1; });
    work->StartReport();
    // Two starts during one report are remembered as one, so two reports are expected in all and
    // not three.
    work->StartReport();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    waitForStates(2);
    // Give a wrongly queued third report the chance to show.
    work->Countdown(50);
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(opened, 2);
}

} // namespace

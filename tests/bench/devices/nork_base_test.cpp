// The base model's operations on a small model of the test's own: the event dispatch, the
// group and channel checks, the clock, the parameter kinds, the archive read, the line a run
// goes to, and the results of a run's answers.

#include "bench/comm/bitbus_manager.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork_base.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

constexpr std::uint32_t kAny = ~0u;

constexpr TRegSpec kTestRegisters[] = {
    {"Режим поверки", rtHolding, 17, 0x10, 1, 0, 0, 0, 1, TRegField::VerifyModeReg, kAny},
    {"Т%d", rtInput, 4, 0x20, 6, 2, 0, 0, 1, TRegField::TemperatureReg, kAny},
    {"Kp%d", rtHolding, 4, 0x40, 6, 2, 1, 0, 1, TRegField::KpReg, kAny},
    {"Часы", rtHolding, 19, 0x50, 1, 0, 0, 0, 1, TRegField::ClockReg, kAny},
    {"Статус", rtHolding, 17, 0x60, 1, 0, 0, 0, 1, TRegField::StatusReg, kAny},
};

// The verify-mode write comes first, at transaction 1: where a zero field would still match
// "first + 0..5".
constexpr TTransSpec kTestTransactions[] = {
    {"Режим поверки - запись", 1, TTransField::WriteVerifyModeTr, false,
     {{{TRegField::VerifyModeReg, akWrite, TActScope::First}}}},
    {"Температура %d", 6, TTransField::ReadTTr, false, {{{TRegField::TemperatureReg, akRead, TActScope::Own}}}},
    {"Температура (три канала) %d", 3, TTransField::StartTTr, false,
     {{{TRegField::TemperatureReg, akRead, TActScope::Own}}}},
};

class TestModel : public TNORKBase {
public:
    QString ClassName() const override { return QStringLiteral("TTestModel"); }

    void RequestQID() override
    {
        BindManager(QStringLiteral("TTestModel.RequestQID FMBM = nil"));
        ClearGroups();
        TMapBuilder builder = Builder(kAny, QStringLiteral("wrong type"));
        builder.AddRegisters(kTestRegisters, RegGroups());
        builder.AddTransactions(kTestTransactions, RegGroups(), TransGroups());
    }

    // A temperature read per channel on a BitBus line, as the 010m's model keeps it.
    void RequestBitBus(TBitBusManager& bbm)
    {
        SetBBManager(&bbm);
        TBBRegisters& regs = bbm.Registers();
        const int first = regs.AddFloatArray(QStringLiteral("Т%d"), 0x20, 0x20, 6, Variant::r8(0), 3);
        TBBActions actions;
        actions.AddAction(first, akRead, true);
        TransGroups()[std::size_t(TTransField::ReadTTr)] =
            TIdGroup{bbm.Transactions().AddTransactionArray(QStringLiteral("Т %d"), actions, 6), 6};
    }

    void SetRecordLength(int n) { FRecordLength = n; }
    void SetLastChannel(int n) { LastChannel = n; }
};

class NorkBaseTest : public testing_support::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        bind(*model, 7);
    }

    std::shared_ptr<TestModel> model = std::make_shared<TestModel>();
    testing_support::WaitGuard guard;
};

} // namespace

TEST_F(NorkBaseTest, VersionTextsAreClassifiedByTheDeviceTypeTable)
{
    EXPECT_EQ(model->VersionID(), 255);
    EXPECT_EQ(model->SetVersion(QStringLiteral("62.10.04 v3")), 7);
    EXPECT_EQ(model->SetVersion(QStringLiteral("неизвестная прошивка")), 3); // what the table gives it
    EXPECT_EQ(model->Version(), QStringLiteral("неизвестная прошивка"));
    EXPECT_EQ(model->SetVersionID(4), 4);
}

TEST_F(NorkBaseTest, ChannelAccessorsRefuseIndexesOutsideTheChannelsWithTheirTexts)
{
    EXPECT_EQ(errorOf([&] { model->GetTemperature(0); }), "TNORK.GetTemperature wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetTemperature(7); }), "TNORK.GetTemperature wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetKp(7); }), "TNOR.GetKp wrong AIndex");
    // The pulse accessors stay within 1..6 even when the model's channel range is wider, and
    // within the model's channels when it is narrower.
    model->SetLastChannel(8);
    EXPECT_EQ(errorOf([&] { model->GetKp(7); }), "TNOR.GetKp wrong AIndex");
    model->SetLastChannel(3);
    EXPECT_EQ(errorOf([&] { model->SetKp(4, 2.0); }), "TNOR.SetKp wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetImpCounter(4); }), "TTestModel.GetImpCounter wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetTCW(4, true); }), "TTestModel.SetTCW wrong AIndex");
    EXPECT_DOUBLE_EQ(model->GetKp(3), 1.0);
    // A register the map did not build is refused, never taken from the next identifier.
    EXPECT_EQ(errorOf([&] { model->GetR(1); }), "Пустой регистр TTestModel.GetR");
    EXPECT_EQ(errorOf([&] { model->GetSerial(); }), "Пустой регистр TTestModel.GetSerial");
}

TEST_F(NorkBaseTest, OperationsTheModelDoesNotProvideSaySo)
{
    EXPECT_EQ(errorOf([&] { model->GetSensor(1); }), "TTestModel.GetSensor not supported");
    EXPECT_EQ(errorOf([&] { model->GetFlowRate(1); }), "TTestModel.GetFlowRate not supported");
    EXPECT_EQ(LastErr.Text(), "TTestModel.GetFlowRate not supported");
    EXPECT_EQ(errorOf([&] { model->ReleaseQID(); }), "TTestModel.ReleaseQID not supported");
}

TEST_F(NorkBaseTest, ClockIsNaiveSecondsSince1970WhateverTheZone)
{
    // Berlin (the test's zone) has no 02:30 on 2024-03-31 and two on 2024-10-27: neither may
    // move the device clock.
    struct Case {
        QDate date;
        QTime time;
        double seconds;
    };
    const Case cases[] = {
        {QDate(1970, 1, 2), QTime(0, 0), 86400},
        {QDate(2024, 3, 31), QTime(2, 30), 1711852200},
        {QDate(2024, 10, 27), QTime(2, 30, 15), 1729996215},
        {QDate(2024, 6, 1), QTime(12, 0, 0, 600), 1717243201}, // to the nearest second
    };
    for (const Case& c : cases) {
        model->SetDate(QDateTime(c.date, QTime(23, 59), Qt::LocalTime));
        model->SetTime(QDateTime(QDate(2000, 1, 1), c.time, Qt::UTC));
        EXPECT_EQ(model->GetClockRaw(), c.seconds) << c.date.toString().toStdString();
        const QDateTime back = model->GetDate();
        EXPECT_EQ(back.date(), c.date);
        EXPECT_EQ(back.time().toString(QStringLiteral("HH:mm:ss")),
                  QTime::fromMSecsSinceStartOfDay(int(std::llround(c.seconds) % 86400 * 1000)).toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(model->GetTime(), back);
    }
}

TEST_F(NorkBaseTest, SetDateKeepsTheTimeOfDayOfTheLastSetTime)
{
    model->SetTime(QDateTime(QDate(1999, 5, 5), QTime(13, 14, 15), Qt::UTC));
    model->SetDate(QDateTime(QDate(2023, 2, 28), QTime(1, 2, 3), Qt::UTC));
    EXPECT_EQ(model->GetDate(), QDateTime(QDate(2023, 2, 28), QTime(13, 14, 15), Qt::UTC));
    EXPECT_TRUE(requests().empty());

    manager->Registers().SetValue(model->Reg(TRegField::ClockReg).First, -1, Variant::i4(86400));
    EXPECT_EQ(model->GetDate(), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(model->GetTime(), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
}

TEST_F(NorkBaseTest, AZeroFieldMatchesNoFinishedTransaction)
{
    // Transaction 1 is the verify-mode write; the unregistered failure, period and
    // parameter groups must not claim it.
    ASSERT_EQ(model->Trans(TTransField::WriteVerifyModeTr).First, 1);
    model->WriteParamValue(1, 25, 1);
    EXPECT_TRUE(requests().empty()); // a local value only
    EXPECT_EQ(manager->Registers().GetValue(model->Reg(TRegField::VerifyModeReg).First).asInteger(), 1);
    EXPECT_TRUE(model->WriteParam(25, 1));
    EXPECT_EQ(requests(), (std::vector<std::string>{"WriteHoldRegs 2 0 16 17:1"}));
    answerAll();
    EXPECT_EQ(events, (std::vector<std::string>{"ParamWritten 25"}));
}

TEST_F(NorkBaseTest, RunsAreCheckedAgainstTheCopiesBuilt)
{
    // Start has three copies here: the fourth would be the first copy of the next group.
    EXPECT_TRUE(model->StartTemperature(3));
    answerAll();
    EXPECT_EQ(errorOf([&] { model->StartTemperature(4); }), "TTestModel.StartTemperature wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->ReadStatus(4, 0); }), "TTestModel.ReadStatus wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->ReadStatus(4, 7); }), "TTestModel.ReadStatus wrong AIndex");
    // Groups the model never built: refused, nothing sent.
    EXPECT_EQ(errorOf([&] { model->ReadFailures(1); }), "TTestModel.ReadFailures: Попытка выполнить пустую транзакцию.");
    EXPECT_EQ(errorOf([&] { model->StartConsumption(2); }),
              "TTestModel.StartConsumption: Попытка выполнить пустую транзакцию.");
    EXPECT_EQ(errorOf([&] { model->ReadParam(19, 1); }), "TTestModel.ReadParam: Попытка выполнить пустую транзакцию.");
    EXPECT_EQ(errorOf([&] { model->Reset(); }), "TTestModel.Reset: Попытка выполнить пустую транзакцию.");
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"VerifyStarted 4"}));
}

TEST_F(NorkBaseTest, KindsWithoutATransactionDoNothing)
{
    EXPECT_FALSE(model->ReadParam(6, 1));
    EXPECT_FALSE(model->ReadParam(29, 1));
    EXPECT_FALSE(model->WriteParam(17, 1)); // a read-only kind
    EXPECT_TRUE(requests().empty());
}

TEST_F(NorkBaseTest, UnknownMeasurementKindsShowABoxAndRunNothing)
{
    EXPECT_FALSE(model->ReadStatus(9, 1));
    EXPECT_FALSE(model->Calibrate(1, 4));
    ASSERT_EQ(guard.dialogs.boxes().size(), 2u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text, QStringLiteral("TNORKBase.ReadStatus - Acp ???"));
    EXPECT_EQ(guard.dialogs.boxes()[1].text, QStringLiteral("TNORKBase.Calibrate - Acp ???"));
    EXPECT_TRUE(requests().empty());
}

TEST_F(NorkBaseTest, UnassignedEventsAreSkipped)
{
    model->OnStatusRead = nullptr;
    EXPECT_TRUE(model->ReadStatus(4, 2));
    EXPECT_EQ(requests(), (std::vector<std::string>{"ReadInputRegs 4 0 34 3:4 1"}));
    answerAll();
    EXPECT_TRUE(events.empty());
}

TEST_F(NorkBaseTest, AFailedAnswerStillFinishesTheRunButIsReported)
{
    model->ReadStatus(4, 1);
    answerAll(1);
    EXPECT_EQ(events, (std::vector<std::string>{"StatusRead 4"}));
    EXPECT_EQ(model->LastTransactionResult(), 1);
    model->ReadStatus(4, 1);
    EXPECT_EQ(model->LastTransactionResult(), 0); // a new run starts clean
    answerAll(0);
    EXPECT_EQ(model->LastTransactionResult(), 0);
}

TEST_F(NorkBaseTest, ArchiveRecordsFitOneAnswer)
{
    model->SetRecordLength(0);
    EXPECT_EQ(errorOf([&] { model->ReadArchive(3); }), "TTestModel.ReadArchive - FRecordLength = 0");
    EXPECT_TRUE(requests().empty());
    // 51 data bytes and one more per record: four records, 208 bytes.
    model->SetRecordLength(51);
    model->ReadArchive(3);
    const auto calls = requests();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("ReadIndexArch 0 3 4 0 ", 0), 0u) << calls[0];
}

TEST_F(NorkBaseTest, DeviceStatusLandsInTheStatusRegister)
{
    model->ReadDeviceStatus();
    EXPECT_EQ(rec->calls.back(), fmt::format("ReadStatus {} 0", model->Reg(TRegField::StatusReg).First));
}

TEST_F(NorkBaseTest, RunsGoToTheLineOfTheBoundManager)
{
    // A Modbus model whose type reads 0 still runs on its Modbus line.
    model->SetVersionID(0);
    EXPECT_TRUE(model->ReadStatus(4, 2));
    EXPECT_EQ(requests(), (std::vector<std::string>{"ReadInputRegs 4 0 34 3:4 1"}));

    // The BitBus device's model (type 0) bound to the BitBus line: the second channel's read.
    auto bbRec = std::make_shared<testing_support::Recording>();
    TBitBusManager bbm(nullptr, [bbRec] { return std::make_unique<testing_support::FakeBBComClient>(bbRec); });
    bbm.Connect();
    bbm.BBCMOnChangeConnected(true);
    auto bbModel = std::make_shared<TestModel>();
    bbModel->SetVersionID(0);
    bbModel->RequestBitBus(bbm);
    bbRec->calls.clear();
    EXPECT_TRUE(bbModel->ReadStatus(4, 2));
    const int second = bbm.Transactions().Item(bbModel->Trans(TTransField::ReadTTr).Id(2)).Actions[0].RegID;
    ASSERT_FALSE(bbRec->calls.empty());
    EXPECT_EQ(bbRec->calls.back().rfind(fmt::format("Exchange {} ", second), 0), 0u) << bbRec->calls.back();
}

// The PX2 primary board: its own registers around the 022 board's map, the transactions that
// replace the 022's of the same roles, the discrete inputs and outputs, the fuse, and the
// pulse-input parameters that have nothing to send.

#include "bench/devices/px2_primary.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;

namespace {

// clang-format off
const std::vector<MapRow> kOwnRegisters = {
    {"Kr", 0, 17, 0x0005, 1, 0, 0, 1},
    {"Ki", 0, 17, 0x0006, 1, 0, 0, 1},
    {"Состояние предохранителя", 1, 17, 0x0010, 1, 0, 0, 1},
    {"дискретный вход %d", 0, 18, 0x4041, 6, 1, 0, 1},
    {"дискретный выход", 1, 17, 0x000F, 1, 0, 0, 1},
    {"Канал %d - отказ датчиков ПТ", 1, 17, 0x0001, 6, 1, 0, 1},
    {"Канал %d - опорное сопротивление (Ом)", 0, 4, 0xC00E, 6, 8, 0, 1},
    {"Канал %d - отказ датчиков ПР", 1, 17, 0x000D, 6, 1, 0, 1},
    {"Канал %d -  линейный коэффициент", 0, 4, 0xC012, 6, 8, 1, 1},
    {"Канал %d - смещение", 0, 4, 0xC014, 6, 8, 0, 1},
    {"Канал %d - сопротивление (Ом)", 1, 4, 0x8064, 6, 2, 0, 1},
    {"Канал %d - число импульсов", 1, 19, 0x8004, 6, 2, 0, 1},
};

// These rows are expected after the 022 board's. The frequency and mode fields must resolve to
// them, which the map test checks by the address 0x4000 and by the name.
const std::vector<MapRow> kLateRegisters = {
    {"Канал 3 - частота", 1, 18, 0x4000, 1, 0, 0, 1},
    {"Режим работы", 0, 17, 0x0004, 1, 0, 3, 1},
};

// The 022 board's registers the transactions name.
const std::string kTMul = "Канал %d -  мультипликативная  температурная поправка";
// The two corrections are named in both orders below, and the order decides what goes out first:
// the calibration write sends the multiplicative one first, the parameter read and write the
// additive one.
const std::string kTAdd = "Точка %d - аддитивная температурная поправка";
// A row of kOwnRegisters bears this name too, at 0x0010. Listings compare names, so the address is
// settled by the operations test, where the frequency read asks for 0x10.
const std::string kFuse = "Состояние предохранителя";

// The number is how many copies the transaction has, one per channel where it is 6. The star marks
// an action on the whole register group: the single discrete-input write sends six requests,
// 0x4041 to 0x4046. Rows with an empty action list still take their place and their identifiers.
const std::vector<TransRow> kOwnTransactions = {
    {"Запись дискретных входов", 1, {"W *дискретный вход %d"}},
    {"Чтение дискретных входов", 1, {"R дискретный выход"}},
    {"Запись режима работы", 1, {"W Режим работы"}},
    {"Запись Kr", 1, {"W Kr"}},
    {"Чтение Kr", 1, {"R Kr"}},
    {"Запись Ki", 1, {"W Ki"}},
    {"Чтение Ki", 1, {"R Ki"}},
    {"Температура - считываем измеренные значения", 6, {"R Точка %d - сопротивление (Ом)"}},
    {"Температура - запись поправок для температуры", 6, {"W " + kTMul, "W " + kTAdd}},
    {"Канал 3 - частота", 1, {"R Канал 3 - частота", "R " + kFuse}},
    {"Канал %d - импульсный вход - чтение", 2, {"R Точка %d - число импульсов за период усреднения", "R " + kFuse}},
    {"Температурный вход %d - чтение параметров", 6, {"R " + kTAdd, "R " + kTMul}},
    {"Импульсный вход %d - чтение параметров", 6, {}},
    {"Температурный вход %d - запись параметров", 6, {"W " + kTAdd, "W " + kTMul}},
    {"Импульсный вход %d - запись параметров", 6, {}},
};
// clang-format on

class PX2PrimaryTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        // The 022 board's map as it builds it on its own, for the comparison of the middle part.
        auto board = std::make_shared<TNORK22Primary>();
        // The manager has to be set before RequestQID, which builds the map in it. The model under
        // test is then bound to the same manager.
        board->SetMBManager(manager.get());
        board->SetMBAddress(13);
        // The counts taken before the build mark where the board's own rows begin, so anything
        // already in the manager stays out of the listings.
        const int boardReg = manager->Registers().Count();
        const int boardTrans = manager->Transactions().Count();
        board->RequestQID();
        boardRegisters = registersFrom(*manager, boardReg);
        boardTransactions = transactionsFrom(*manager, boardTrans);
        // The listings are plain strings by now, so they outlive the release of the board's map.
        board->ReleaseQID();

        // No SetVersionID: the board still binds and runs on its Modbus line.
        bind(*model, 13);
        // Records the command event beside the others, so that the operations test can see it come
        // before "ParamWritten 24" when the operating mode is set.
        model->OnCommandDone = [this](TNORKBase&, int) { seen("CommandDone"); };
    }

    void set(TRegField field, int index, int v) { manager->Registers().SetValue(reg(field, index), -1, Variant::i4(v)); }

    std::shared_ptr<TPX2Primary> model = std::make_shared<TPX2Primary>();
    std::vector<std::string> boardRegisters;
    std::vector<std::string> boardTransactions;
    WaitGuard guard;
};

} // namespace

TEST_F(PX2PrimaryTest, OwnRegistersSurroundThe022MapAndOwnTransactionsFollowIt)
{
    // Registers run own, 022, late, while transactions run 022 first and own after. Identifiers
    // follow this order, so a group moved within the map shifts those behind it.
    std::vector<std::string> expected = expectedRegisters(kOwnRegisters);
    expected = joined(expected, boardRegisters);
    expected = joined(expected, expectedRegisters(kLateRegisters));
    EXPECT_EQ(registersFrom(*manager, firstReg), expected);
    EXPECT_EQ(transactionsFrom(*manager, firstTrans), joined(boardTransactions, expectedTransactions(kOwnTransactions)));
    for (int id = firstReg; id < manager->Registers().Count(); ++id)
        EXPECT_EQ(manager->Registers().Item(id).MBAddress, 13);

    // The frequency and the operating mode are the late registers, not the 022's.
    EXPECT_EQ(model->Reg(TRegField::FreqReg).Count, 1);
    EXPECT_EQ(manager->Registers().Item(reg(TRegField::FreqReg)).RegAddress, 0x4000);
    EXPECT_EQ(manager->Registers().Item(reg(TRegField::ModeReg)).Name.toStdString(), "Режим работы");
    // The 022's resistances and corrections take the roles of the board's unused groups.
    EXPECT_EQ(manager->Registers().Item(reg(TRegField::ResistanceReg)).RegAddress, 0xC04A);
    // The model's own rows with similar names lie at 0x8064 and 0xC00E. The addresses 0xC04A and
    // 0x400A prove that these fields point to the 022's groups instead.
    EXPECT_EQ(manager->Registers().Item(reg(TRegField::RefResistanceReg)).RegAddress, 0x400A);
}

TEST_F(PX2PrimaryTest, OperationsRunTheBoardsTransactionsAndRaiseTheirEvents)
{
    // Each row gives a call, the requests it must send in order, and the events after the answers.
    // Channel addresses follow the group's step: resistance starts at 0xC04A and moves by 8, so
    // channel 3 is read at 0xC05A. The corrections move by 0x18, from 0xC002 and 0xC004 on channel
    // 1 to 0xC01A and 0xC01C on channel 2.
    expectRuns({
        {[&] { return model->WriteParam(29, 1); }, {"W0x4041", "W0x4042", "W0x4043", "W0x4044", "W0x4045", "W0x4046"},
         {"ParamWritten 29"}},
        {[&] { return model->ReadParam(30, 1); }, {"R0xf"}, {"ParamRead 30"}},
        {[&] { return model->ReadStatus(5, 1); }, {"R0x4000", "R0x10"}, {"StatusRead 5"}},
        {[&] { return model->ReadStatus(4, 3); }, {"R0xc05a"}, {"StatusRead 4"}},
        {[&] { return model->Calibrate(2, 2); }, {"W0xc01a", "W0xc01c"}, {"Calibrated 4"}},
        {[&] { return model->ReadParam(1, 6); }, {"R0xc07c", "R0xc07a"}, {"ParamRead 1"}},
        {[&] { return model->WriteParam(1, 1); }, {"W0xc004", "W0xc002"}, {"ParamWritten 1"}},
        {[&] { return model->WriteParam(19, 1); }, {"W0x5"}, {"ParamWritten 19"}},
        {[&] { return model->ReadParam(19, 1); }, {"R0x5"}, {"ParamRead 19"}},
        {[&] { return model->WriteParam(20, 1); }, {"W0x6"}, {"ParamWritten 20"}},
        {[&] { return model->ReadParam(20, 1); }, {"R0x6"}, {"ParamRead 20"}},
        {[&] { return model->SetOperatingMode(3); }, {"W0x4"}, {"CommandDone", "ParamWritten 24"}},
        // The pulse counts: the 022 board's read of parameter kind 6.
        {[&] { return model->ReadParam(6, 2); }, {"R0x8004", "R0x4011"}, {"ParamRead 6"}},
    });
    // The frequency read has one copy, so index 2 is refused before it can reach the transaction
    // that follows.
    EXPECT_EQ(errorOf([&] { model->ReadStatus(5, 2); }), "TPX2Primary.ReadStatus wrong AIndex");
    EXPECT_TRUE(requests().empty());
}

TEST_F(PX2PrimaryTest, DiscreteInputsAreSentAndOutputsReadBitByBit)
{
    // Odd inputs get 0xFFFF and even ones 0, so a value landing in a neighbour's register would
    // show.
    for (int n = 1; n <= 6; ++n)
        model->SetDiscreteInput(n, n % 2 ? 0xFFFF : 0);
    model->WriteParam(29, 1);
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(manager->Registers().GetValue(reg(TRegField::DiscreteInReg, n)).asInteger(), n % 2 ? 0xFFFF : 0);
    // Finishes the write before the reads below start their own runs.
    answerAll();

    struct Case {
        int byte;
        int output;
        bool set;
    };
    // Output n is bit n - 1 of the byte. 0x04 is bit 2 and so output 3; 0x03 covers outputs 1 and
    // 2 and leaves 3 off; 0x1F covers 1 to 5 and leaves 6 off.
    const Case cases[] = {{0x04, 3, true}, {0x03, 3, false}, {0x03, 1, true}, {0x20, 6, true}, {0x1F, 6, false}};
    for (const Case& c : cases) {
        model->ReadParam(30, 1);
        answerAll(0, {{reg(TRegField::DiscreteOutReg), Variant::i4(c.byte)}});
        EXPECT_EQ(model->IsOutputSet(c.output), c.set) << c.byte << " " << c.output;
    }
    // The two refusals differ: output 0 fails an index check, while input 7 fails because the
    // group of six has no such register.
    EXPECT_EQ(errorOf([&] { model->IsOutputSet(0); }), "TPX2Primary.IsOutputSet wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetDiscreteInput(7, 1); }), "Пустой регистр TPX2Primary.SetDiscreteInput");
}

TEST_F(PX2PrimaryTest, FrequencyAndFuseComeWithTheFrequencyRead)
{
    model->ReadStatus(5, 1);
    // One run reads both registers, so a single set of answers fills the frequency and the fuse
    // state.
    answerAll(0, {{reg(TRegField::FreqReg), Variant::i4(59)}, {reg(TRegField::FuseReg), Variant::i4(1)}});
    EXPECT_EQ(model->GetFreq(1), 59);
    EXPECT_EQ(model->GetFuseState(), 1);
    // Channels without a frequency register of their own name none.
    EXPECT_EQ(errorOf([&] { model->GetFreq(2); }), "Пустой регистр TPX2Primary.GetFreq");
}

TEST_F(PX2PrimaryTest, PulseInputParametersHaveNothingToSendAndAreRefused)
{
    // These transactions exist with six copies but no actions, so the index is valid and the
    // refusal comes from the empty run itself. Its text therefore has no class and method in
    // front, unlike the refusal of a group that was never built.
    EXPECT_EQ(errorOf([&] { model->ReadParam(2, 1); }), "Попытка выполнить пустую транзакцию.");
    EXPECT_EQ(errorOf([&] { model->WriteParam(2, 3); }), "Попытка выполнить пустую транзакцию.");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(events.empty());
}

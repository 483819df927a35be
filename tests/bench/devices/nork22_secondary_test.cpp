// The 022 calculator board and the bench control board: the 020m map they reuse with its moved
// registers and removed actions followed by their own entries, and their parameter kinds 12-16,
// on a recording fake of the server's client.

#include "bench/devices/nork22_secondary.h"
#include "bench/devices/stend20m.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

#include <regex>

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;

namespace {

// clang-format off
const std::vector<MapRow> kSecondaryRegisters = {
    {"Транзитный режим", 0, 17, 0xD8, 1, 0, 1, 1},
    {"Kr", 0, 17, 0xD9, 1, 0, 0, 1},
    {"Ki", 0, 17, 0xDA, 1, 0, 0, 1},
};
// Each row holds a transaction name, the number of its copies and its actions, where W or R stands
// before the name of a register. The order of rows is the order of registration, so a new
// transaction belongs at the matching place.
const std::vector<TransRow> kSecondaryTransactions = {
    {"Переход в сквозной режим", 1, {"W Транзитный режим"}},
    {"Запись Kr", 1, {"W Kr"}},
    {"Чтение Kr", 1, {"R Kr"}},
    {"Запись Ki", 1, {"W Ki"}},
    {"Чтение Ki", 1, {"R Ki"}},
};
const std::vector<MapRow> kStendRegisters = {
    {"Запуск режима тестирования первичника", 0, 17, 0x0, 1, 0, 2, 1},
    {"Поднятие ножки на первичнике", 0, 17, 0x1, 1, 0, 0, 1},
    {"Состояние ножки PE6", 0, 17, 0x2, 1, 0, 0, 1},
    {"Защелка ножки PE6", 0, 17, 0x3, 1, 0, 0, 1},
    {"Транзитный режим", 0, 17, 0x4, 1, 0, 1, 1},
};
// The action names must match the register names above letter for letter. The two PE6 registers
// have a read and no write.
const std::vector<TransRow> kStendTransactions = {
    {"Запуск режима тестирования первичника", 1, {"W Запуск режима тестирования первичника"}},
    {"Поднятие ножки на первичник (запись)", 1, {"W Поднятие ножки на первичнике"}},
    {"Поднятие ножки на первичник (чтение)", 1, {"R Поднятие ножки на первичнике"}},
    {"Состояние ножки PE6 (чтение)", 1, {"R Состояние ножки PE6"}},
    {"Защелка ножки PE6 (чтение)", 1, {"R Защелка ножки PE6"}},
    {"Переход в сквозной режим", 1, {"W Транзитный режим"}},
};
// clang-format on

// The register of LINE named "<prefix><p><suffix>" moved to BASE + STEP·(p − 1).
struct Move {
    // The point number stands between prefix and suffix. The spaces, doubled ones included, are
    // part of the match, so they must stay exactly as the map has them.
    const char* prefix;
    const char* suffix;
    // Address of point 1. Point p lies at base + step * (p - 1).
    int base;
    int step;
};

// Applied for both types of the calculator board and for the bench control board. Point 2 of the
// temperature factor moves to 0xC11C + 8 = 0xC124, the address that the calibration test expects.
const Move kCorrections[] = {
    {"Канал ", " -  мультипликативная  температурная поправка", 0xC11C, 8},
    {"Точка ", " - мультипликативная поправка давления", 0xC120, 8},
};
// Applied for type 6 alone. Six resistances at a step of 2 fill 0xC07A to 0xC085, so the currents
// start right behind them at 0xC086.
const Move kType6Inputs[] = {
    {"Точка ", " - сопротивление (Ом)", 0xC07A, 2},
    {"Точка ", " - ток (А)", 0xC086, 2},
};

// Changes only the address of a matching line. Its position, type, default and factor stay,
// because the boards alter the 020m map in place and the lists are compared in order. A move that
// matches no line changes nothing.
void applyMoves(std::vector<std::string>& lines, std::span<const Move> moves)
{
    for (std::string& line : lines) {
        for (const Move& m : moves) {
            for (int p = 1; p <= 6; ++p) {
                // The trailing space ends the name, so a longer name that merely begins the same
                // way is not taken.
                const std::string name = m.prefix + std::to_string(p) + m.suffix + " ";
                // rfind with position 0 can match only at the start of the line, which makes it a
                // "starts with" test.
                if (line.rfind(name, 0) != 0)
                    continue;
                // "<name> <space> <type> <address> <default> <koef>"
                std::istringstream rest(line.substr(name.size()));
                int space = 0, type = 0;
                // The old address is read just to get past it to the default and the factor.
                std::string address;
                double def = 0, koef = 0;
                rest >> space >> type >> address >> def >> koef;
                // The space added for the match is cut off again before the line is rebuilt.
                line = registerLine(name.substr(0, name.size() - 1), space, type, m.base + m.step * (p - 1), def, koef);
            }
        }
    }
}

// Drops the action "R <name of point p>;" from the copies of the transaction named TRANSACTION.
void dropAction(std::vector<std::string>& lines, const std::string& transaction, const std::string& pointFormat)
{
    // Copies are listed in point order, so the running count of matching lines is also the point
    // number whose action has to go.
    int p = 0;
    for (std::string& line : lines) {
        if (line.rfind(transaction + ":", 0) != 0)
            continue;
        // The leading space and the closing semicolon belong to the action, so erasing it leaves
        // the neighbouring actions correctly separated.
        const std::string action = " R " + withIndex(pointFormat, ++p) + ";";
        const auto at = line.find(action);
        // A failed ASSERT leaves this helper only. The calling test goes on with a list that is
        // partly changed.
        ASSERT_NE(at, std::string::npos) << line;
        line.erase(at, action.size());
    }
    // Catches a transaction name that matches nothing, which would otherwise drop no action and
    // pass unnoticed here.
    EXPECT_EQ(p, 6);
}

// There is no SetUp of its own: a test builds the boards it needs on the shared manager, and calls
// open() only if it is going to look at requests.
class BoardTest : public ModelTest {
protected:
    // The 020m map as the 020 model builds it for type 7: what the boards start from.
    void map020m(std::vector<std::string>& regs, std::vector<std::string>& trans)
    {
        auto reference = std::make_shared<TNORK20>();
        reference->SetMBManager(manager.get());
        reference->SetVersionID(7);
        // RequestQID adds the map to whatever the manager already holds. Counting before it lets
        // the listing start at the first entry of this reference model, even on the second pass of
        // a loop.
        const int r = manager->Registers().Count();
        const int t = manager->Transactions().Count();
        reference->RequestQID();
        // The lists hold text, so they stay valid after the reference model is released at the end
        // of this function.
        regs = registersFrom(*manager, r);
        trans = transactionsFrom(*manager, t);
    }

    template <class Model>
    std::shared_ptr<Model> build(int type)
    {
        auto model = std::make_shared<Model>();
        model->SetMBManager(manager.get());
        model->SetMBAddress(5);
        // The type must be set before RequestQID, which chooses the map by it.
        model->SetVersionID(std::uint8_t(type));
        // These marks must be taken before RequestQID too. Each build overwrites them, so a test
        // has to compare its lists before it builds the next board.
        firstReg = manager->Registers().Count();
        firstTrans = manager->Transactions().Count();
        model->RequestQID();
        return model;
    }

};

} // namespace

TEST_F(BoardTest, SecondaryMapsAreThe020mMapChangedInPlaceThenTheirOwnEntries)
{
    for (const int type : {5, 6}) {
        std::vector<std::string> regs, trans;
        map020m(regs, trans);
        // The corrections move for both types. Type 6 then moves its resistance and current inputs
        // as well, while type 5 does not read them and loses those two actions.
        applyMoves(regs, kCorrections);
        if (type == 6)
            applyMoves(regs, kType6Inputs);
        if (type == 5) {
            dropAction(trans, "Температура - считываем измеренные значения", "Точка %d - сопротивление (Ом)");
            dropAction(trans, "Давление - считываем измеренные значения в канале", "Точка %d - ток (А)");
        }
        auto model = build<TNORK22Secondary>(type);
        // The changed 020m lines come first and the board's own follow. The own entries must
        // therefore be registered after the common map.
        EXPECT_EQ(registersFrom(*manager, firstReg), joined(regs, expectedRegisters(kSecondaryRegisters))) << type;
        EXPECT_EQ(transactionsFrom(*manager, firstTrans), joined(trans, expectedTransactions(kSecondaryTransactions)))
            << type;
        // Building the common 020m part must not leave type 7 behind in the model.
        EXPECT_EQ(model->VersionID(), type);
    }
}

TEST_F(BoardTest, StendMapIsThe020mMapWithTemperatureOnlyReadsThenItsOwnEntries)
{
    std::vector<std::string> regs, trans;
    map020m(regs, trans);
    applyMoves(regs, kCorrections);
    // Only the temperature read loses its raw input. The pressure read keeps the current, which is
    // why ReadStatus(6, 2) sends two requests in a later test.
    dropAction(trans, "Температура - считываем измеренные значения", "Точка %d - сопротивление (Ом)");
    // Used whatever type is set: here the 022 primary's.
    auto model = build<TStend20m>(4);
    EXPECT_EQ(registersFrom(*manager, firstReg), joined(regs, expectedRegisters(kStendRegisters)));
    EXPECT_EQ(transactionsFrom(*manager, firstTrans), joined(trans, expectedTransactions(kStendTransactions)));
    // The type given from outside must survive although the map does not depend on it.
    EXPECT_EQ(model->VersionID(), 4);
}

TEST_F(BoardTest, SecondaryRefusesOtherTypesAfterThe020mMap)
{
    const int before = manager->Registers().Count();
    auto model = std::make_shared<TNORK22Secondary>();
    model->SetMBManager(manager.get());
    model->SetVersionID(7);
    // The type is checked after the common map has been registered, so a refused board still
    // leaves those entries in the manager. Its own entries, TransitReg among them, do not get
    // there.
    EXPECT_EQ(errorOf([&] { model->RequestQID(); }), "TNORK22Secondary.RequestQID wrong FVersionID");
    EXPECT_EQ(model->VersionID(), 7);
    EXPECT_GT(manager->Registers().Count(), before);
    EXPECT_FALSE(model->Reg(TRegField::TransitReg).Registered());
}

TEST_F(BoardTest, TemperatureReadsByTypeAndTheMovedCorrections)
{
    open();
    struct Case {
        int type;
        std::vector<std::string> readT1;
        std::vector<std::string> readT2;
    };
    // Type 5 reads the temperature alone. Type 6 also reads the resistance from its moved address:
    // 0xC07A for channel 1 and 0xC07C for channel 2.
    const Case cases[] = {
        {5, {"R0xc058"}, {"R0xc05e"}},
        {6, {"R0xc058", "R0xc07a"}, {"R0xc05e", "R0xc07c"}},
    };
    for (const Case& c : cases) {
        auto model = build<TNORK22Secondary>(c.type);
        // The line is already open while the board is built, so anything recorded during the build
        // is dropped before requests are compared.
        rec->calls.clear();
        model->ReadStatus(4, 1);
        EXPECT_EQ(addresses(), c.readT1) << c.type;
        answerAll();
        model->ReadStatus(4, 2);
        EXPECT_EQ(addresses(), c.readT2) << c.type;
        answerAll();
        // 0xC124 is the moved factor of channel 2, 0xC11C + 8, and it is written second, after
        // 0xC126.
        model->Calibrate(2, 2);
        EXPECT_EQ(addresses(), (std::vector<std::string>{"W0xc126", "W0xc124"})) << c.type;
        answerAll();
    }
    auto stend = build<TStend20m>(7);
    rec->calls.clear();
    stend->Calibrate(2, 2);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"W0xc126", "W0xc124"}));
    answerAll();
    // Even with type 7 the bench board reads the temperature alone, as type 5 of the calculator
    // board does.
    stend->ReadStatus(4, 2);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"R0xc05e"}));
    answerAll();
    stend->ReadStatus(6, 2);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"R0xc060", "R0xc080"}));
}

TEST_F(BoardTest, ParameterKindsOfTheSecondaryBoard)
{
    open();
    auto model = build<TNORK22Secondary>(6);
    hook(*model);
    rec->calls.clear();
    // Both setters only store their values. They leave with the write requests below, as 17:3 and
    // 17:250.
    model->SetKr(3);
    model->SetKi(250);
    struct Case {
        std::function<bool()> run;
        std::string sent;
        std::string event;
    };
    // 216, 217 and 218 are 0xD8, 0xD9 and 0xDA from the register table. Writing kind 16 is
    // reported as ParamRead, unlike the writes of kinds 19 and 20, so the expected event differs
    // on purpose.
    const Case cases[] = {
        {[&] { return model->WriteParam(16, 1); }, fmt::format("WriteHoldRegs {} 0 216 17:1", model->Reg(TRegField::TransitReg).First), "ParamRead 16"},
        {[&] { return model->WriteParam(19, 1); }, fmt::format("WriteHoldRegs {} 0 217 17:3", model->Reg(TRegField::KrReg).First), "ParamWritten 19"},
        {[&] { return model->WriteParam(20, 1); }, fmt::format("WriteHoldRegs {} 0 218 17:250", model->Reg(TRegField::KiReg).First), "ParamWritten 20"},
        {[&] { return model->ReadParam(19, 1); }, fmt::format("ReadHoldRegs {} 0 217 3:17 1", model->Reg(TRegField::KrReg).First), "ParamRead 19"},
        {[&] { return model->ReadParam(20, 1); }, fmt::format("ReadHoldRegs {} 0 218 3:17 1", model->Reg(TRegField::KiReg).First), "ParamRead 20"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run());
        EXPECT_EQ(requests(), (std::vector<std::string>{c.sent}));
        // The answer 7 for Kr is offered on each pass but is taken only by the read: the second
        // case still sends the 3 that was set, although the first answer already carried 7.
        answerAll(0, {{model->Reg(TRegField::KrReg).First, Variant::i4(7)}});
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        events.clear();
    }
    EXPECT_EQ(model->GetKr(), 7);
}

TEST_F(BoardTest, ParameterKindsOfTheBenchControlBoard)
{
    open();
    // Type 0 is accepted here, since this board builds the same map for any type the tests give
    // it.
    auto stend = build<TStend20m>(0);
    hook(*stend);
    rec->calls.clear();
    stend->SetTestMode(3);
    stend->SetPinRaised(true);
    struct Case {
        std::function<bool()> run;
        std::string sent;
        std::string event;
    };
    auto id = [&](TRegField f) { return stend->Reg(f).First; };
    // The addresses 0 to 4 follow the board's own register table. SetPinRaised(true) goes out as
    // 1, and the write of kind 16 is again reported as ParamRead.
    const Case cases[] = {
        {[&] { return stend->WriteParam(12, 1); }, fmt::format("WriteHoldRegs {} 0 0 17:3", id(TRegField::TestModeReg)), "ParamWritten 12"},
        {[&] { return stend->WriteParam(13, 1); }, fmt::format("WriteHoldRegs {} 0 1 17:1", id(TRegField::PinReg)), "ParamWritten 13"},
        {[&] { return stend->ReadParam(13, 1); }, fmt::format("ReadHoldRegs {} 0 1 3:17 1", id(TRegField::PinReg)), "ParamRead 13"},
        {[&] { return stend->ReadParam(14, 1); }, fmt::format("ReadHoldRegs {} 0 2 3:17 1", id(TRegField::PE6StateReg)), "ParamRead 14"},
        {[&] { return stend->ReadParam(15, 1); }, fmt::format("ReadHoldRegs {} 0 3 3:17 1", id(TRegField::PE6LatchReg)), "ParamRead 15"},
        {[&] { return stend->WriteParam(16, 1); }, fmt::format("WriteHoldRegs {} 0 4 17:1", id(TRegField::TransitReg)), "ParamRead 16"},
    };
    EXPECT_FALSE(stend->IsPE6Latched());
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run());
        EXPECT_EQ(requests(), (std::vector<std::string>{c.sent}));
        // Offers 1 for the latch in every case, so IsPE6Latched turns from false before the loop
        // to true once kind 15 has been read.
        answerAll(0, {{id(TRegField::PE6LatchReg), Variant::i4(1)}});
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        events.clear();
    }
    EXPECT_TRUE(stend->IsPE6Latched());
    stend->SetPinRaised(false);
    // Lowering the pin must store 0 at once, without waiting for a write.
    EXPECT_EQ(manager->Registers().GetValue(id(TRegField::PinReg)).asInteger(), 0);
}

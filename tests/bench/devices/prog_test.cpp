// The programmer unit's model: its two registers and the programming transaction, the event of
// an answered programming write, and the status byte as text lines.

#include "bench/devices/prog.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;

namespace {

class ProgTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        bind(*model, 12);
    }

    // Puts a value straight into the manager's register, so the text test needs no exchange on the
    // line.
    void setStatus(int v) { manager->Registers().SetValue(model->Reg(TRegField::StatusReg).First, -1, Variant::i4(v)); }

    std::shared_ptr<TProg> model = std::make_shared<TProg>();
    WaitGuard guard;
};

} // namespace

TEST_F(ProgTest, MapIsTheProgrammingByteTheStatusByteAndOneUnnamedWrite)
{
    EXPECT_EQ(registersFrom(*manager, firstReg),
              expectedRegisters({{"Программирование контроллера", 0, 17, 0x3, 1, 0, 32, 1}, {"Статус прибора", 0, 17, 0x0, 1, 0, 0, 1}}));
    EXPECT_EQ(transactionsFrom(*manager, firstTrans), (std::vector<std::string>{": W Программирование контроллера;"}));
    EXPECT_EQ(manager->Registers().Item(firstReg).MBAddress, 12);

    auto unbound = std::make_shared<TProg>();
    EXPECT_EQ(errorOf([&] { unbound->RequestQID(); }), "TProg.RequestQID FMBM = nil");
}

TEST_F(ProgTest, ProgrammingWritesItsCommandAndTheStatusComesByTheStatusRead)
{
    // Nothing sets the register beforehand: the 32 sent is the initial value given in its map row.
    EXPECT_TRUE(model->StartProgramming());
    EXPECT_EQ(requests(), (std::vector<std::string>{fmt::format("WriteHoldRegs {} 0 3 17:32", firstReg)}));
    answerAll();
    EXPECT_EQ(events, (std::vector<std::string>{"ParamWritten 26"}));
    events.clear();

    model->ReadDeviceStatus();
    // The status register follows the programming one, hence firstReg + 1. It is read by a call of
    // its own, since the map holds no transaction for it.
    EXPECT_EQ(rec->calls.back(), fmt::format("ReadStatus {} 0", firstReg + 1));
    rec->calls.clear();
    // The answer is handed to the manager directly, with the register's identifier and the unit's
    // address 12. GetProgStatus then returns the 9 it carried.
    manager->MBCMExchange(firstReg + 1, 12, 7, Variant::i4(9), 0);
    EXPECT_EQ(model->GetProgStatus(), 9);
}

TEST_F(ProgTest, StatusTextsFollowTheBitsInOrder)
{
    struct Case {
        int status;
        QStringList lines;
    };
    // Bits give their lines from the lowest up: 0x36 is 0x02 + 0x04 + 0x10 + 0x20, hence four
    // lines. Zero has a text of its own, while 0x80 alone gives an empty list and not the success
    // text.
    const Case cases[] = {
        {0, {QStringLiteral("Успешно")}},
        {0x09, {QStringLiteral("Общая ошибка конфигурации программатора"), QStringLiteral("Неверное устройство")}},
        {0x80, {}},
        {0x40, {QStringLiteral("Программируемое устройство отсутствует")}},
        {0x36, {QStringLiteral("Общая ошибка программирования"), QStringLiteral("Ошибка конфигурации прошивки"),
                QStringLiteral("Отсутствует прошивка"), QStringLiteral("Ошибка верификации")}},
    };
    const QStringList* list = nullptr;
    for (const Case& c : cases) {
        setStatus(c.status);
        // Held by reference so that its address can be compared with the previous call's. The
        // contents have to be checked before the next call, which refills the same list.
        const QStringList& lines = model->GetProgStatusText();
        EXPECT_EQ(lines, c.lines) << c.status;
        // One list, owned by the model, refilled by every call.
        if (list) {
            EXPECT_EQ(&lines, list);
        }
        list = &lines;
    }
}

// Registers, actions and transactions of the Modbus manager, on a recording fake of the
// server's client: identifiers, adders, the raw values of writes, the requests of a run and the
// counting of its answers.

#include "bench/comm/registers.h"
#include "tests/bench/comm/manager_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::ModBusManagerTest;

using RegistersTest = ModBusManagerTest;

// Checks how registers, actions and transactions turn into requests. An adder stores a register
// and returns its identifier; actions refer to registers by it, and a transaction sends its
// actions through the client, whose calls land in rec. A typed adder gives the register the
// manager's current device address and listener, so bindModel has to come before the adders
// wherever those matter. Tests that send must open the line first, and open() clears the record.
// Refusals are checked by their text and, for values out of range, by the record staying empty.
TEST_F(RegistersTest, FreshManagerNumbersEntriesFromTheSerialNumberRegister)
{
    TRegisters& regs = manager->Registers();
    // A new manager already holds two entries, the placeholder at 0 and the serial number register
    // at 1. An identifier is also the position in the list, so the next register gets 2.
    ASSERT_EQ(regs.Count(), 2);
    const TRegItem& serial = regs.Item(manager->ZavodNumberID());
    EXPECT_EQ(serial.ID, 1);
    EXPECT_EQ(serial.Name, QStringLiteral("Заводской номер прибора"));
    EXPECT_EQ(serial.RegAddress, 0x8000);
    EXPECT_EQ(serial.DataType, 19);
    EXPECT_EQ(serial.RegType, rtHolding);

    bindModel(7);
    const int first = regs.AddHoldWord(QStringLiteral("Версия"), 5, Variant::i4(0), Variant::i4(1));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(regs.Item(first).MBAddress, 7);
    EXPECT_EQ(regs.Item(first).Listener, listener);
    // Transactions have a placeholder at 0 as well, hence 1 for the first one.
    EXPECT_EQ(manager->Transactions().AddTransaction(QStringLiteral("Чтение")).ID, 1);
}

TEST_F(RegistersTest, TypedAddersSetSpaceAndDataType)
{
    using Adder = std::function<int(TRegisters&)>;
    // %d is there for the array adders, which number their elements with it; the plain adders are
    // given the same text.
    const QString n = QStringLiteral("r %d");
    const Variant d = Variant::i4(0), k = Variant::i4(1);
    // dataType is the number a write later puts before its value, as in 17:255, and regType
    // decides between the ReadHoldRegs and ReadInputRegs calls.
    const struct {
        const char* name;
        Adder add;
        std::uint8_t regType;
        int dataType;
    } cases[] = {
        {"AddHoldByte", [&](TRegisters& r) { return r.AddHoldByte(n, 1, d, k); }, rtHolding, 17},
        {"AddHoldByteArray", [&](TRegisters& r) { return r.AddHoldByteArray(n, 1, d, k, 2, 1); }, rtHolding, 17},
        {"AddHoldShortIntArray", [&](TRegisters& r) { return r.AddHoldShortIntArray(n, 1, d, k, 2, 1); }, rtHolding, 16},
        {"AddHoldWord", [&](TRegisters& r) { return r.AddHoldWord(n, 1, d, k); }, rtHolding, 18},
        {"AddHoldWordArray", [&](TRegisters& r) { return r.AddHoldWordArray(n, 1, d, k, 2, 1); }, rtHolding, 18},
        {"AddHoldLongWord", [&](TRegisters& r) { return r.AddHoldLongWord(n, 1, d, k); }, rtHolding, 19},
        {"AddHoldSingle", [&](TRegisters& r) { return r.AddHoldSingle(n, 1, d, k); }, rtHolding, 4},
        {"AddHoldSingleArray", [&](TRegisters& r) { return r.AddHoldSingleArray(n, 1, d, k, 2, 2); }, rtHolding, 4},
        {"AddInputByte", [&](TRegisters& r) { return r.AddInputByte(n, 1, d, k); }, rtInput, 17},
        {"AddInputByteArray", [&](TRegisters& r) { return r.AddInputByteArray(n, 1, d, k, 2, 1); }, rtInput, 17},
        {"AddInputWord", [&](TRegisters& r) { return r.AddInputWord(n, 1, d, k); }, rtInput, 18},
        {"AddInputLongWord", [&](TRegisters& r) { return r.AddInputLongWord(n, 1, d, k); }, rtInput, 19},
        {"AddInputLongWordArray", [&](TRegisters& r) { return r.AddInputLongWordArray(n, 1, d, k, 2, 2); }, rtInput, 19},
        {"AddInputSingle", [&](TRegisters& r) { return r.AddInputSingle(n, 1, d, k); }, rtInput, 4},
        {"AddInputSingleArray", [&](TRegisters& r) { return r.AddInputSingleArray(n, 1, d, k, 2, 2); }, rtInput, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one manager, so registers pile up. The returned identifier finds the one
        // just added; for an array it is that of the first element.
        const int id = c.add(manager->Registers());
        EXPECT_EQ(manager->Registers().Item(id).RegType, c.regType);
        EXPECT_EQ(manager->Registers().Item(id).DataType, c.dataType);
    }
}

TEST_F(RegistersTest, ArrayAddsConsecutiveRegistersNamedByTheFormat)
{
    TRegisters& regs = manager->Registers();
    // Six registers, 8 addresses apart: 100, 108 and so on up to 140, under identifiers 2 to 7.
    // Names count from 1, so the register at first + i is channel i + 1.
    const int first = regs.AddHoldWordArray(QStringLiteral("Канал %d"), 100, Variant::i4(0), Variant::i4(1), 6, 8);
    EXPECT_EQ(first, 2);
    ASSERT_EQ(regs.Count(), 8);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(regs.Item(first + i).RegAddress, 100 + 8 * i);
        EXPECT_EQ(regs.Item(first + i).Name, QStringLiteral("Канал %1").arg(i + 1));
    }
}

TEST_F(RegistersTest, UnusableCoefficientIsRefusedWhenAdded)
{
    // A write divides by the coefficient, so neither zero can be used; an empty Variant and a text
    // that is no number give nothing to divide by.
    const Variant bad[] = {Variant::i4(0), Variant::r8(0.0), Variant(), Variant::str("x")};
    for (const Variant& koef : bad) {
        SCOPED_TRACE(koef.toText());
        EXPECT_NE(errorOf([&] { manager->Registers().AddHoldWord(QStringLiteral("T"), 1, Variant::i4(0), koef); })
                      .find("Koef"),
                  std::string::npos);
    }
    // Still the two starting entries: a refused register is not left in the list and uses up no
    // identifier.
    EXPECT_EQ(manager->Registers().Count(), 2);
}

TEST_F(RegistersTest, WriteSendsValueOverCoefficientRoundedHalfToEvenAndRefusesOutOfRange)
{
    open();
    // The raw value is value / koef: 25.5 / 0.1 gives 255. A half goes to the even neighbour, 2.5
    // to 2 and 3.5 to 4. The range applies to the rounded number, so -0.4 becomes 0 and passes for
    // an unsigned type, while 256 is refused for a byte. Type 4 is not rounded, but 1e300 is too
    // large for it. A text with a decimal comma counts as a number: "12,5" / 0.1 is 125.
    const struct {
        int dataType;
        Variant value;
        Variant koef;
        const char* sent; // "" when refused
    } cases[] = {
        {17, Variant::r8(25.5), Variant::r8(0.1), "17:255"},
        {17, Variant::r8(2.5), Variant::i4(1), "17:2"},
        {17, Variant::r8(3.5), Variant::i4(1), "17:4"},
        {17, Variant::i4(255), Variant::i4(1), "17:255"},
        {17, Variant::i4(256), Variant::i4(1), ""},
        {17, Variant::i4(-1), Variant::i4(1), ""},
        {16, Variant::i4(-128), Variant::i4(1), "16:-128"},
        {16, Variant::i4(128), Variant::i4(1), ""},
        {18, Variant::r8(6553.5), Variant::r8(0.1), "18:65535"},
        {18, Variant::i4(65536), Variant::i4(1), ""},
        {19, Variant::r8(4294967295.0), Variant::i4(1), "19:4294967295"},
        {19, Variant::r8(4294967296.0), Variant::i4(1), ""},
        {19, Variant::r8(-0.4), Variant::i4(1), "19:0"},
        {4, Variant::r8(1.5), Variant::i4(1), "4:1.5"},
        {4, Variant::r8(1e300), Variant::i4(1), ""},
        {18, Variant::str("12,5"), Variant::r8(0.1), "18:125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("type {} value {} koef {}", c.dataType, c.value.toText(), c.koef.toText()));
        // AddReg is told the device address directly, here 3 after the register address 40, so no
        // bindModel is needed and DeviceAddres 3 leads the calls.
        TRegItem& reg = manager->Registers().AddReg(QStringLiteral("R"), Variant::i4(0), c.koef, c.dataType, rtHolding,
                                                    40, 3, 1, nullptr);
        rec->calls.clear();
        const std::string error = errorOf([&] { manager->Registers().Write(reg.ID, c.value); });
        if (*c.sent) {
            EXPECT_EQ(error, "");
            const std::vector<std::string> expected = {"DeviceAddres 3",
                                                       fmt::format("WriteHoldRegs {} 0 40 {}", reg.ID, c.sent)};
            EXPECT_EQ(rec->calls, expected);
        } else {
            EXPECT_NE(error.find("вне диапазона"), std::string::npos) << error;
            // The refusal comes before the device is even selected, so an out-of-range value
            // causes no traffic.
            EXPECT_TRUE(rec->calls.empty());
        }
    }
}

TEST_F(RegistersTest, RegisterOperationsRefuseWhatTheyCannotDo)
{
    TRegisters& regs = manager->Registers();
    const int hold = regs.AddHoldWord(QStringLiteral("H"), 1, Variant::i4(0), Variant::i4(1));
    const int input = regs.AddInputWord(QStringLiteral("I"), 1, Variant::i4(0), Variant::i4(1));
    // Data type 20 is accepted when the register is added; the refusal comes at the write.
    const int odd = regs.AddReg(QStringLiteral("X"), Variant::i4(0), Variant::i4(1), 20, rtHolding, 1, 1, 1, nullptr).ID;
    // The order of the cases matters: those with opened false need a manager without a client, and
    // nothing here undoes open(). The closed cases also show that a bad identifier is reported
    // ahead of the missing client: Write(99) complains about the register, Write(hold) about
    // MBManager.
    const struct {
        const char* name;
        bool opened;
        std::function<void()> op;
        const char* error;
    } cases[] = {
        {"read of the placeholder", false, [&] { regs.Read(0); }, "Пустой регистр TRegisters.Read"},
        {"write beyond", false, [&] { regs.Write(99); }, "Пустой регистр TRegisters.Write"},
        {"name beyond", false, [&] { regs.GetStringID(99); }, "Пустой регистр TRegisters.GetStringID"},
        {"value beyond", false, [&] { regs.GetValue(-1); }, "Пустой регистр TRegisters.GetValue"},
        {"empty value", false, [&] { regs.SetValue(hold, -1, Variant()); }, "TRegisters.SetValue AValue = Unassigned"},
        {"read without client", false, [&] { regs.Read(hold); }, "TRegisters.Read MBManager = nil"},
        {"write without client", false, [&] { regs.Write(hold); }, "TRegisters.Write MBManager = nil"},
        {"write of an input register", true, [&] { regs.Write(input); }, "TRegisters.WriteRegister RegType = rtInput"},
        {"unknown data type", true, [&] { regs.Write(odd); }, "TRegisters.Write - uknown DataType"},
        {"empty transaction", true, [&] { manager->Transactions().Execute(0); }, "Попытка выполнить пустую транзакцию."},
        {"transaction beyond", true, [&] { manager->Transactions().Execute(5); }, "TTransactions.Execute 5 wrong AIndex"},
    };
    bool opened = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.opened && !opened) {
            open();
            opened = true;
        }
        // Catches a closed case placed after an opened one, which would otherwise run on an open
        // line and meet a different outcome.
        ASSERT_EQ(opened, c.opened) << "order the cases closed first";
        EXPECT_EQ(errorOf(c.op), c.error);
    }
}

TEST_F(RegistersTest, ReadOnAClosedLineRaisesInsteadOfWaitingForever)
{
    const int id = manager->Registers().AddInputSingle(QStringLiteral("T"), 4, Variant::i4(0), Variant::i4(1));
    // Here the client exists but its opening fails, which is not the same as having none: the text
    // names the port and does not say MBManager = nil. If the read went through, a wait for its
    // answer could not be satisfied.
    rec->openResult = false;
    manager->SetComPort(QStringLiteral("COM9"));
    manager->Connect();
    EXPECT_FALSE(manager->Connected());
    EXPECT_EQ(errorOf([&] { manager->Registers().Read(id); }), "COM9 - закрыт");
}

TEST_F(RegistersTest, ReadGoesToTheRegistersSpaceAndAddress)
{
    bindModel(9);
    TRegisters& regs = manager->Registers();
    // 0x10 and 0x20 appear below as 16 and 32. In 3:4 and 3:19 the 3 is the type of the Variant
    // itself, an i4, and the number after it is the register's data type.
    const int hold = regs.AddHoldSingle(QStringLiteral("H"), 0x10, Variant::i4(0), Variant::i4(1));
    const int input = regs.AddInputLongWord(QStringLiteral("I"), 0x20, Variant::i4(0), Variant::i4(1));
    open();
    regs.Read(hold);
    regs.Read(input);
    // The device address is sent again for the second read although it has not changed.
    const std::vector<std::string> expected = {
        "DeviceAddres 9", fmt::format("ReadHoldRegs {} 0 16 3:4 1", hold),
        "DeviceAddres 9", fmt::format("ReadInputRegs {} 0 32 3:19 1", input)};
    EXPECT_EQ(rec->calls, expected);
}

TEST_F(RegistersTest, TransactionArrayShiftsThePerChannelRegisters)
{
    TRegisters& regs = manager->Registers();
    const int first = regs.AddHoldWordArray(QStringLiteral("Канал %d"), 10, Variant::i4(0), Variant::i4(1), 3, 1);
    const int common = regs.AddHoldWord(QStringLiteral("Общий"), 20, Variant::i4(0), Variant::i4(1));
    TActions tmpl;
    // true marks a register that moves with the copy: copy i reads first + i, so the third one
    // reads first + 2. false keeps the same register in each copy, as the shared one needs.
    tmpl.AddAction(first, akRead, true);
    tmpl.AddAction(common, akWrite, false);
    const int t = manager->Transactions().AddTransactionArray(QStringLiteral("Чтение %d"), tmpl, 3);
    for (int i = 0; i < 3; ++i) {
        const TTransactionItem& x = manager->Transactions().Item(t + i);
        EXPECT_EQ(x.Name, QStringLiteral("Чтение %1").arg(i + 1));
        ASSERT_EQ(x.Actions.Count(), 2);
        EXPECT_EQ(x.Actions[0].RegID, first + i);
        EXPECT_EQ(x.Actions[1].RegID, common);
        // Compared after the three transactions exist, so the pointer kept in the register must
        // stay good while later ones are added; a list that moved its items in memory would break
        // it.
        EXPECT_EQ(regs.Item(first + i).Transaction, &x);
    }

    TActions empty;
    // An action on the placeholder can be put into a template; it is refused when the copies are
    // made, and the text shows the name with its %d unfilled.
    empty.AddAction(0, akRead);
    EXPECT_EQ(errorOf([&] { manager->Transactions().AddTransactionArray(QStringLiteral("Пустая %d"), empty, 2); }),
              "Пустая %d - пустой регистр");
}

TEST_F(RegistersTest, AMovedRegisterKeepsItsIdentifierAndARemovedActionIsNoLongerSent)
{
    bindModel(9);
    TRegisters& regs = manager->Registers();
    // Two registers 2 addresses apart, at 0x10 and 0x12. The first copy of the template reads the
    // one at 0x10 and the second the one at 0x12, each followed by R.
    const int first = regs.AddInputSingleArray(QStringLiteral("Т%d"), 0x10, Variant::i4(0), Variant::i4(1), 2, 2);
    const int r = regs.AddInputSingle(QStringLiteral("R"), 0x20, Variant::i4(0), Variant::i4(1));
    TActions tmpl;
    tmpl.AddAction(first, akRead, true);
    tmpl.AddAction(r, akRead);
    const int t = manager->Transactions().AddTransactionArray(QStringLiteral("Чтение %d"), tmpl, 2);

    // Moves the second register from 0x12 to 0x40. Actions hold the identifier and not the
    // address, so a transaction made before the move reads from the new place, the 64 in the call
    // below.
    regs.SetAddress(first + 1, 0x40);
    EXPECT_EQ(regs.Item(first + 1).RegAddress, 0x40);
    EXPECT_EQ(regs.Item(first).RegAddress, 0x10);
    // Index 1 is the read of R; without it the second copy has a single request left to send.
    manager->Transactions().Item(t + 1).Actions.RemoveAction(1);
    EXPECT_EQ(manager->Transactions().Item(t).Actions.Count(), 2); // the other copy keeps it

    open();
    manager->Transactions().Execute(t + 1);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"DeviceAddres 9", fmt::format("ReadInputRegs {} 0 64 3:4 1", first + 1)}));

    EXPECT_EQ(errorOf([&] { regs.SetAddress(0, 1); }), "Пустой регистр TRegisters.SetAddress");
    // Two actions have indexes 0 and 1, so 2 is the first wrong one. A refused removal leaves the
    // list as it was.
    EXPECT_EQ(errorOf([&] { manager->Transactions().Item(t).Actions.RemoveAction(2); }),
              "TActions.RemoveAction - wrong index 2");
    EXPECT_EQ(manager->Transactions().Item(t).Actions.Count(), 2);
}

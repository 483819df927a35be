/*
 * Maps the programmer unit's two registers and turns its answers into an event, a noted result and
 * status texts. RequestQID comes first, as the other methods look up the groups it fills. The
 * status register belongs to no transaction, so its answers are caught in ActionDone, while the
 * programming write is caught in TransactionDone. To poll, call ForgetStatus, start the read, wait
 * for StatusAnswered and check StatusResult before using the value.
 */
#include "bench/devices/prog.h"

#include "bench/comm/modbus_manager.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

constexpr int kProgramKind = 26;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Программирование контроллера", rtHolding, 17, 0x0003, 1, 0, 32, 0, 1, F::ProgramReg, any},
    {"Статус прибора", rtHolding, 17, 0x0000, 1, 0, 0, 0, 1, F::StatusReg, any},
};

constexpr TTransSpec kTransactions[] = {
    {"", 1, T::ProgramTr, false, {{{F::ProgramReg, akWrite, TActScope::First}}}},
};
// clang-format on

// Texts of status bits 0..6.
const char* const kStatusBits[] = {
    "Общая ошибка конфигурации программатора",
    "Общая ошибка программирования",
    "Ошибка конфигурации прошивки",
    "Неверное устройство",
    "Отсутствует прошивка",
    "Ошибка верификации",
    "Программируемое устройство отсутствует",
};

} // namespace

void TProg::RequestQID()
{
    BindManager(ClassName() + QStringLiteral(".RequestQID FMBM = nil"));
    ClearGroups();
    TMapBuilder builder = Builder(any, QString());
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

void TProg::ReleaseQID()
{
    // A model that was never bound has no manager to leave. shared_from_this needs the model to be
    // held by a std::shared_ptr.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

void TProg::TransactionDone(int id)
{
    TNORKBase::TransactionDone(id);
    if (Trans(T::ProgramTr).IndexOf(id) != 0 && OnParamWritten)
        OnParamWritten(kProgramKind);
}

void TProg::ActionDone(int qid, int result, const QString& transName)
{
    TNORKBase::ActionDone(qid, result, transName);
    // Answers of other registers, the programming write included, must not pass for a status
    // answer.
    if (Reg(F::StatusReg).IndexOf(qid) == 0)
        return;
    statusAnswered_ = true;
    statusResult_ = result;
}

int TProg::GetProgStatus()
{
    return Integer(F::StatusReg, 1, "GetProgStatus");
}

const QStringList& TProg::GetProgStatusText()
{
    statusText_.clear();
    const int status = GetProgStatus();
    if (status == 0) {
        statusText_ << QStringLiteral("Успешно");
        return statusText_;
    }
    // Bits add up: status 0x24 gives the lines of bits 2 and 5. Bit 7 has no text, so 0x80 alone
    // leaves the list empty.
    for (int bit = 0; bit < int(std::size(kStatusBits)); ++bit)
        if (status & (1 << bit))
            statusText_ << QString::fromUtf8(kStatusBits[bit]);
    return statusText_;
}

} // namespace brenmo::zeb

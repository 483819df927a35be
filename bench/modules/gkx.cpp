/*
 * Keeps one current per channel and moves it to and from the module over Modbus. SetCurrent only
 * changes the stored value, WriteCurrent sends it, and the two reads bring the module's values
 * back into the same store. Answers enter at ProcessAnswer, and dispatch recognises them by the
 * qids that RequestQID took earlier. writes_ counts the writes under way and keeps a status answer
 * from overwriting a channel whose new value has not been answered yet.
 */
#include "bench/modules/gkx.h"

#include "bench/core/last_err.h"
#include "bench/modules/module_registers.h"
#include "platform/qt/dialog_service.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

namespace brenmo::zeb {

namespace {

enum Slot {
    sWrite = 0,
    sRead = 1,
    sStray = 2,
    sStatus = 3,
};
constexpr int kPerChannelSlots = 2;

bool isChannel(int channel)
{
    return channel >= 1 && channel <= TGKX::kChannels;
}

// The result code reported for an answer that arrived without error but did not hold the expected
// number of values.
constexpr int kWrongAnswerLength = 16;

} // namespace

QString ExponentText(double value)
{
    // 15 significant digits and a signed exponent of three digits.
    std::string text = fmt::format("{:.14E}", value);
    // fmt writes at least two exponent digits: 0.00025 comes as 2.50000000000000E-04, is cut at
    // the E and leaves as 2.50000000000000E-004. Infinity and NaN have no E and are returned as
    // fmt writes them.
    const std::size_t e = text.find('E');
    if (e == std::string::npos || e + 2 > text.size())
        return QString::fromStdString(text);
    const char sign = text[e + 1];
    const int exponent = std::abs(std::atoi(text.c_str() + e + 2));
    text = fmt::format("{}E{}{:03d}", text.substr(0, e), sign, exponent);
    return QString::fromStdString(text);
}

TGKX::TGKX(QObject* owner) : TModuleDriver(owner)
{
    for (auto& row : qid_)
        row.fill(-1);
}

TGKX::~TGKX() = default;

int TGKX::GetQIDArray(int channel, int slot) const
{
    if (!isChannel(channel) || slot < 0 || slot >= kSlots)
        return -1;
    return qid_[std::size_t(channel)][std::size_t(slot)];
}

void TGKX::SetQIDArray(int channel, int slot, int qid)
{
    if (!isChannel(channel) || slot < 0 || slot >= kSlots)
        return;
    qid_[std::size_t(channel)][std::size_t(slot)] = qid;
}

void TGKX::RequestQID()
{
    if (!FMBManager || FQIDRequested)
        return;
    // Slots 0 and 1 are taken for each channel, 2 and 3 once; dispatch looks for the single ones
    // in row 1, the first channel's.
    TakeQIDs(1, kChannels, kPerChannelSlots, kSlots,
             [this](int channel, int slot, int qid) { SetQIDArray(channel, slot, qid); });
}

double TGKX::GetCurrent(int channel) const
{
    return isChannel(channel) ? current_[std::size_t(channel)] : -1;
}

void TGKX::SetCurrent(int index, double value)
{
    // NaN fails both comparisons and is refused along with values outside 0 to 20; both ends are
    // allowed.
    if (!(value >= 0 && value <= kMaxCurrent))
        LastErr.RaiseFmt("TGKX.SetCurrent - Value {}", ExponentText(value).toStdString());
    if (index < 0 || index > kChannels)
        LastErr.RaiseFmt("TGKX.SetCurrent - AIndex {}", index);
    // Elements 1 to 3 are set and element 0 stays unused, as GetCurrent answers -1 for it.
    if (index == 0) {
        for (int channel = 1; channel <= kChannels; ++channel)
            current_[std::size_t(channel)] = value;
        return;
    }
    current_[std::size_t(index)] = value;
}

int TGKX::GetCurrentRegAddress(int channel)
{
    return isChannel(channel) ? 0xC000 + 2 * (channel - 1) : -1;
}

// A request outside channels 1..3 would write register -1; one on a slot not taken would come
// back as the answer of something else on the line.
int TGKX::requestSlot(int channel, int slot, const char* method) const
{
    if (!isChannel(channel))
        LastErr.RaiseFmt("TGKX.{} - AIndex {}", method, channel);
    const int qid = qid_[std::size_t(channel)][std::size_t(slot)];
    if (qid < 0)
        LastErr.RaiseFmt("TGKX.{} qid - ?", method);
    return qid;
}

void TGKX::WriteCurrent(int channel)
{
    if (!FMBManager)
        return;
    const int qid = requestSlot(channel, sWrite, "WriteCurrent");
    FMBManager->SetDeviceAddress(FMBAddress);
    FMBManager->WriteZEBRegs(qid, 0, GetCurrentRegAddress(channel),
                             Variant::r4(float(current_[std::size_t(channel)])));
    // Counted until dispatch sees the answer; statusAnswered skips the channel as long as this is
    // above zero.
    ++writes_[std::size_t(channel)];
}

void TGKX::ReadCurrent(int channel)
{
    if (!FMBManager) {
        dialogs().showMessage(QStringLiteral("TGKX.ReadCurrent MBManager = nil"));
        return;
    }
    const int qid = requestSlot(channel, sRead, "ReadCurrent");
    FMBManager->SetDeviceAddress(FMBAddress);
    FMBManager->ReadZEBRegs(qid, 0, GetCurrentRegAddress(channel), RegTypeFloat(), 1);
}

void TGKX::ReadStatus()
{
    if (!FMBManager) {
        dialogs().showMessage(QStringLiteral("TGKX.ReadStatus MBManager = nil"));
        return;
    }
    // The status slot sits in channel 1's row, and the read starts at channel 1's register, so
    // element 0 of the answer is channel 1.
    const int qid = requestSlot(1, sStatus, "ReadStatus");
    FMBManager->SetDeviceAddress(FMBAddress);
    FMBManager->ReadZEBRegs(qid, 0, GetCurrentRegAddress(1), RegTypeFloat(), kChannels);
}

void TGKX::currentReadAnswered(int channel, const Variant& value, int result)
{
    const QString what = QStringLiteral("ГКХ - не удалось прочитать ток канала %1").arg(channel);
    if (result != 0) {
        FailAnswer(channel, what, result);
        return;
    }
    // A lone value is wrapped in an array so that both forms pass the same length check.
    const auto items = value.isArray() ? AnswerElements(value, 1) : AnswerElements(Variant::array({value}), 1);
    if (!items) {
        FailAnswer(channel, what, kWrongAnswerLength);
        return;
    }
    // A current outside the module's range raises the value text: the read has failed.
    GuardAnswer(channel, [&] {
        // SetCurrent raises before it stores, so an answer of 21 mA leaves the old current in
        // place and OnReadCurrent is not emitted. This inner guard is given the channel; the one
        // in ProcessAnswer only has 0.
        SetCurrent(channel, items->front().asDouble());
        emit OnReadCurrent(channel);
    });
}

void TGKX::statusAnswered(const Variant& value, int result)
{
    const auto items = result == 0 ? AnswerElements(value, kChannels) : std::nullopt;
    if (!items) {
        FailAnswer(0, QStringLiteral("ГКХ - не удалось прочитать состояние"), result != 0 ? result : kWrongAnswerLength);
        return;
    }
    // With a write to channel 2 open, channels 1 and 3 take the module's values, 2 keeps its own,
    // and OnReadStatus is still emitted.
    for (int channel = 1; channel <= kChannels; ++channel)
        if (writes_[std::size_t(channel)] == 0)
            current_[std::size_t(channel)] = (*items)[std::size_t(channel - 1)].asDouble();
    emit OnReadStatus();
}

void TGKX::ProcessAnswer(int qid, const Variant& value, int result)
{
    GuardAnswer(0, [&] { dispatch(qid, value, result); });
}

void TGKX::dispatch(int qid, const Variant& value, int result)
{
    if (qid == qid_[1][sStray]) {
        if (FMBManager)
            FMBManager->SetErrorText(QStringLiteral("Отправлен неверный QID."));
        return;
    }
    if (qid == qid_[1][sStatus]) {
        statusAnswered(value, result);
        return;
    }
    for (int channel = 1; channel <= kChannels; ++channel)
        if (qid == qid_[std::size_t(channel)][sWrite]) {
            auto& pending = writes_[std::size_t(channel)];
            // Lowered for failed writes as well, else the channel would be left out of later
            // status reads; the test against zero absorbs an answer that was not counted.
            pending = pending > 0 ? pending - 1 : 0;
            if (result != 0)
                FailAnswer(channel, QStringLiteral("ГКХ - не удалось задать ток канала %1").arg(channel), result);
            else
                emit OnWriteCurrent(channel);
            return;
        }
    for (int channel = 1; channel <= kChannels; ++channel)
        if (qid == qid_[std::size_t(channel)][sRead]) {
            currentReadAnswered(channel, value, result);
            return;
        }
}

} // namespace brenmo::zeb

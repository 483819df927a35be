#pragma once
// What the three bench module drivers share on top of TZEB: how they take and give back their
// slots, and the report of a request that failed. A module that answers with an error, or not
// at all (the server then answers "no answer"), must never leave a waiting procedure or page
// hanging, and nothing raised while an answer is handled may leave the handler. Either becomes
// OnFailure(channel, text); its listeners end their own waits with the text (FailWaitFlag) and
// show it. With no listener the driver shows the text itself, so a failure is never silent.
//
// Main thread only.

#include "bench/comm/modbus_manager.h"

#include <QString>

#include <functional>

namespace brenmo::zeb {

class TModuleDriver : public TZEB {
    Q_OBJECT
public:
    using TZEB::TZEB;

    // The text of the last failure; empty while none happened.
    const QString& ErrorText() const { return errorText_; }

    void ReleaseQID() override;

signals:
    // CHANNEL is the channel index of the failed request (0 for the whole module).
    void OnFailure(int channel, const QString& text);

protected:
    // Reports a failure of CHANNEL's request.
    void Fail(int channel, const QString& text);
    // Reports a failed answer: WHAT and the text of the Modbus result.
    void FailAnswer(int channel, const QString& what, int result);
    // Runs the handling of one answer for CHANNEL; what it raises is reported, not thrown.
    void GuardAnswer(int channel, const std::function<void()>& handle);
    // The bench manager, or the error "<method> MBManager = nil" when none is set.
    TModBusManager& RequireManager(const char* method) const;
    // Takes the module's slots from the manager, which must be set: one of its own for every
    // row FIRSTROW..LASTROW and slot below PERROWSLOTS, then one per slot from PERROWSLOTS to
    // SLOTCOUNT - 1 that all rows share. STORE keeps each; the slots count as taken.
    void TakeQIDs(int firstRow, int lastRow, int perRowSlots, int slotCount,
                  const std::function<void(int row, int slot, int qid)>& store);

private:
    QString errorText_;
};

// "WHAT: <text of the Modbus result>".
QString AnswerFailureText(const QString& what, int result);

} // namespace brenmo::zeb

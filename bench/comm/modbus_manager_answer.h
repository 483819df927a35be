#pragma once
// The listener a device model hands to a manager before it adds its registers and
// transactions. Registers and transactions hold it, so a model lives as long as the entries it
// added (they stay for the manager's life): models are created with std::make_shared and pass
// shared_from_this().

#include "common/variant.h"

#include <QString>

#include <memory>

namespace brenmo::zeb {

class IModBusManagerAnswer {
public:
    virtual ~IModBusManagerAnswer() = default;
    // Declared for the models; the managers never call it.
    virtual void AnswerData(int qid, const Variant& value, int result) = 0;
    // One register request of this listener was answered; TRANSNAME is the name of the
    // transaction it was sent for (empty when none; always empty on the BitBus line).
    virtual void ActionDone(int qid, int result, const QString& transName) = 0;
    // Every action of transaction ID has been answered once, successfully or not.
    virtual void TransactionDone(int id) = 0;
};

using ModBusAnswerRef = std::shared_ptr<IModBusManagerAnswer>;

} // namespace brenmo::zeb

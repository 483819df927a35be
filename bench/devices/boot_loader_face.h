#pragma once
// What a procedure that hands a board to the external programmer asks of the verification
// wizard that runs it: let go of the port, and take it again afterwards.

namespace brenmo::zeb {

class IBootLoaderFace {
public:
    virtual ~IBootLoaderFace() = default;
    virtual void RequestClosePort() = 0;
    virtual void RequestConnect() = 0;
};

} // namespace brenmo::zeb

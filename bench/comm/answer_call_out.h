#pragma once
// The managers' answer handlers run inside the server's events; nothing may leave them. Each
// call-out (a listener, the slots of a signal) runs guarded, so what one of them throws goes
// to the debug output and the handler's bookkeeping and the other call-outs still happen.

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

template <class Fn>
void AnswerCallOut(const char* where, const char* what, Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        DebugOutFmt("{} {}: {}", where, what, CurrentExceptionText().value_or("unknown error"));
    }
}

} // namespace brenmo::zeb

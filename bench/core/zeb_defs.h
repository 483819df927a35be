#pragma once
// The shared definitions every part of the bench uses: errors, waits, text routines,
// device types and range helpers.

#include "bench/shell/debug_out.h"
#include "bench/shell/device_coll.h"
#include "bench/shell/device_types.h"
#include "bench/shell/last_err.h"
#include "bench/shell/measure_ranges.h"
#include "bench/shell/message_pump.h"
#include "bench/shell/text_routines.h"

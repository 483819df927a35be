#pragma once
// The shared definitions every part of the bench uses: errors, waits, text routines,
// device types and range helpers.

#include "bench/core/debug_out.h"
#include "bench/core/device_coll.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"
#include "bench/core/message_pump.h"
#include "bench/core/text_routines.h"

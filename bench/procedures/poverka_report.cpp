// The report request types are plain data; this unit anchors the library.
#include "bench/procedures/poverka_report.h"
#include "bench/procedures/calibration_frames.h"

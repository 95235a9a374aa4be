// The locale's measurement system.
#pragma once

namespace platform {

// 1 for the U.S. system, 0 for metric, from LC_ALL, else LC_MEASUREMENT, else
// LANG (the first one set and not empty). Territories US, LR and MM use the
// U.S. system; "C", "POSIX" and an unset locale count as metric.
int MeasurementSystem();

}  // namespace platform

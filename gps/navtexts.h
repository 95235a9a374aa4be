// The shared texts of distances, clock times, durations and compass
// directions that the navigation pane, the GPS status views and the track
// log show, and that the spoken prompts are built from.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

// A distance in map units (metres): "500 m", ".5 km", "1.2 km", "12 km" or
// "660 ft", ".2 mi", ... by the "Use Metric Units" setting. With precise, short
// distances are not rounded to 10 and up to 10 units show two decimals.
MapString PaneDistanceText(int32_t d, bool precise);
MapString PaneDistanceText(int32_t d, bool precise, bool metric);

// Local seconds since 1970 as a 12-hour clock: "3:05pm", or with seconds
// "3:05:09 pm". Without seconds the time is rounded to the nearest minute.
MapString ClockText(int64_t seconds, bool withSeconds);

// A duration in seconds as hours, a colon and two-digit minutes ("1:05").
MapString DurationText(int64_t seconds);

// The eight 45-degree compass sectors: "N", "NE", ... and the words
// "North", "Northeast", ... for a course in degrees (0 north, clockwise).
int CompassSector(int32_t degrees);
const char* CompassSectorAbbreviation(int32_t degrees);
const char* CompassSectorWord(int32_t degrees);

// km/h in the display unit: unchanged with metric units, else miles per hour
// ((km/h x 1000 + 804) / 1609).
int32_t DisplaySpeed(int32_t kmh, bool metric);
const char* SpeedUnitText(bool metric);  // " km/h" or " mph"

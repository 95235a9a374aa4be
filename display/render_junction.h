// Junction clean-up of the renderer (zoom levels 0 to 2): where streets meet,
// the road surface is painted again over the outlines of the streets that
// end or cross there.
#pragma once

// Runs over the main draw list after the streets are drawn.
void CleanJunctions();

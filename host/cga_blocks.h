// CGA graphics on a text front end: the 320x200 or 640x200 picture as
// 80x25 cells of upper half blocks.
#pragma once

#include <cstdint>

#include "machine/host_console.h"

namespace host {

// True when the adapter shows one of the CGA graphics modes (04h..06h).
bool cga_graphics(const pc::ScreenView& view);

// The picture of `view` as 4,000 bytes of text cells: each cell covers 4x8
// pixels of 320x200 (8x8 of 640x200) with CP437 DFh, the upper half block,
// in the colour of its upper 4 pixel rows as foreground and of its lower 4
// as background (attribute bit 7 a bright background), a block's colour
// being its most frequent one other than the background.
void cga_as_blocks(const pc::ScreenView& view, uint8_t out[4000]);

}  // namespace host

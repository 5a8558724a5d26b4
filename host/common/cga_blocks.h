// CGA graphics for the front ends: the 320x200 or 640x200 picture pixel by
// pixel (for those that show pixels), or as 80x25 cells of upper half
// blocks (for the terminal); and 40-column text in 80 columns.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/platform/host_console.h"

namespace host {

// True when the adapter shows one of the CGA graphics modes (04h..06h).
bool cga_graphics(const pc::ScreenView& view);
// True when it shows text in 40 columns (modes 00h and 01h).
bool text_40_columns(const pc::ScreenView& view);

// 40-column text as 4,000 bytes of 80-column cells, for front ends of 80
// character cells: each cell doubled, its character followed by a blank in
// its attribute.
void text_40_as_80(const pc::ScreenView& view, uint8_t out[4000]);

// The picture of `view` exactly, one colour (0..15, the text colours) per
// pixel, row by row: 320x200 in modes 04h and 05h, 640x200 in mode 06h.
void cga_pixels(const pc::ScreenView& view, int& width, int& height, std::vector<uint8_t>& pixels);

// The picture of `view` as 4,000 bytes of text cells: each cell covers 4x8
// pixels of 320x200 (8x8 of 640x200) with CP437 DFh, the upper half block,
// in the colour of its upper 4 pixel rows as foreground and of its lower 4
// as background (attribute bit 7 a bright background), a block's colour
// being its most frequent one other than the background.
void cga_as_blocks(const pc::ScreenView& view, uint8_t out[4000]);

}  // namespace host

#pragma once
// What a brush fills with, cell by cell. Hatches and pattern bitmaps repeat in device pixels
// from the brush origin (SetBrushOrg; the device's origin unless set), whatever the mapping and
// the world transform; every device (the
// preview's painter, the PDF converter's tiling patterns) fills from this one tile.
#include <cstdint>
#include <optional>
#include <string_view>

#include "Canvas.h"

// True for a brush that fills with a tile rather than with one colour.
bool TiledBrush(const TLogBrush& brush);

// The tile: 32-bit pixels whose fourth byte is 255 where the brush paints and 0 where what lies
// under it shows. Hatches are 8 x 8 pixels with their lines in the brush colour and the gaps in
// the background colour in the opaque background mode (open in the transparent one). A
// monochrome pattern (BS_PATTERN of one bit per pixel) paints its 0 bits in the text colour and
// its 1 bits in the background colour, in either mode; other patterns paint their own colours.
// Nothing for solid and null brushes.
std::optional<TBitmap> BrushTile(const TLogBrush& brush, TColor text, TColor background,
                                 int32_t bkMode);

// The pattern bitmap of a brush record: the DIB at info (header and colour table) and bits. A
// colour table of palette indexes (usage other than DIB_RGB_COLORS) reads as black and white
// steps: a monochrome brush takes its colours from the device context anyway. Nothing for a
// layout the picture model does not read; EReadError for a damaged one.
std::optional<TBitmap> ReadBrushDib(std::string_view info, std::string_view bits, uint32_t usage);
// The same from a packed DIB (header, colour table and rows in one run of bytes).
std::optional<TBitmap> ReadPackedBrushDib(std::string_view dib, uint32_t usage);

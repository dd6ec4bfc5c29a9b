#pragma once
// What the PDF writer asks of the system: which installed face carries a Windows character
// set, whether a face is TrueType, and mirroring a bitmap in place.
#include <string>

#include "CodePages.h"

class TBitmap;

// The family of an installed TrueType face that carries the character set (DEFAULT_CHARSET is
// the ANSI set); the common sans faces first, then the others in name order. At most 31
// characters; empty when none.
std::string FindFontForCharset(int charset);
// Whether the face resolves to an installed TrueType face that carries the character set.
bool IsTrueTypeFont(const std::string& face, int charset);
// Mirrors the pixels: horizontal swaps left and right, vertical top and bottom.
void FlipBitmap(TBitmap& bitmap, bool horizontal, bool vertical);

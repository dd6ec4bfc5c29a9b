#pragma once
// Drawing a metafile picture into a rectangle of another canvas: the picture's own mapping runs
// in a canvas of its own, and what it draws is scaled from the picture's frame onto the
// rectangle. Enhanced metafiles and Windows metafiles (with or without a placeable header) alike.
#include <string_view>

#include "Canvas.h"
#include "Graphics.h"

// Plays the metafile bytes into dest (device units of target), every record passed on to the
// target under a world transform. Returns false, drawing nothing, for bytes that are not a
// readable metafile.
bool DrawMetafileBytes(TCanvas& target, std::string_view bytes, const TRect& dest);

// The same for a picture; one that cannot be read draws the frame of dest.
void DrawMetafile(TCanvas& target, const TMetafile& picture, const TRect& dest);

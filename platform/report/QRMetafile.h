#pragma once
// Drawing an enhanced-metafile picture into a rectangle of another canvas: the picture's own
// mapping runs in a canvas of its own, and what it draws is scaled from the picture's frame onto
// the rectangle.
#include "Canvas.h"
#include "Graphics.h"

// Plays the metafile into dest (device units of target), every record passed on to the target
// under a world transform. Bytes that are not a readable enhanced metafile draw the frame of
// dest; a Windows metafile draws nothing.
void DrawMetafile(TCanvas& target, const TMetafile& picture, const TRect& dest);

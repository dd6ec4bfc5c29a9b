#pragma once
// Drawing an enhanced-metafile picture into a rectangle of another canvas: the picture's own
// mapping runs in a canvas of its own, and what it draws is scaled from the picture's frame onto
// the rectangle.
#include "Canvas.h"
#include "Graphics.h"

// Plays the metafile into dest (device units of target). Throws EInvalidGraphic for bytes that
// are not a readable enhanced metafile; a Windows metafile draws nothing.
void DrawMetafile(TCanvas& target, const TMetafile& picture, const TRect& dest);

#pragma once
// The pictures that rich text shows for its pictures and embedded objects: device-independent
// bitmaps, PNG and JPEG images are decoded, metafiles (Windows and enhanced) played; other forms
// (device bitmaps) and pictures that cannot be read are shown as a frame of the picture's size.
#include <optional>

#include "Canvas.h"
#include "RichDocument.h"

// The object's picture as a bitmap; none when it has no picture in a form decoded here or its
// bytes are bad (never throws for bad bytes).
std::optional<TBitmap> DecodeObjectPicture(const TRichObject& object);

// Draws the object into rect (logical units): its picture stretched or played, or a frame.
void DrawObject(TCanvas& canvas, const TRichObject& object, const TRect& rect);

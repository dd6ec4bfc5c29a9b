#pragma once
// Plays an enhanced metafile onto any canvas: state records become the canvas's setters, object
// records go through the metafile's own object table, drawing records become primitives. The
// preview, the printer and the tests see the same page the PDF writer converts.
#include "Canvas.h"
#include "EmfReader.h"

class TEmfPlayer {
 public:
  explicit TEmfPlayer(const TEmfFile& file) : file_(file) {}
  // Plays every record in order: state, objects, paths, clips, world transforms, shapes, text
  // and block transfers. A record whose fields do not fit its size or that names an object
  // outside the table is passed over alone. The mask idioms of transparent pictures (a mask
  // ANDed then an image ORed, or XOR/AND/XOR) become one bitmap with coverage. Glyph-index
  // text and palettes are not drawn.
  void Play(TCanvas& canvas) const;

 private:
  const TEmfFile& file_;
};

// Plays metafile bytes onto a canvas (reads, then plays).
void PlayEmf(std::string bytes, TCanvas& canvas);

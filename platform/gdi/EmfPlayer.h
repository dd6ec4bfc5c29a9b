#pragma once
// Plays an enhanced metafile onto any canvas: state records become the canvas's setters, object
// records go through the metafile's own object table, drawing records become primitives. The
// preview, the printer and the tests see the same page the PDF writer converts.
#include "Canvas.h"
#include "EmfReader.h"

class TEmfPlayer {
 public:
  explicit TEmfPlayer(const TEmfFile& file) : file_(file) {}
  // Plays every record in order. Throws EInvalidGraphic (record number, type and offset) on a
  // record whose fields do not fit its size or name an object outside the table. Besides what
  // the recorder writes, it draws the poly-polygon, polyline-to, Bezier (as polylines) and
  // block-transfer records of metafiles made elsewhere; records it does not draw (paths,
  // regions, world transforms, glyph-index text, ...) are passed over.
  void Play(TCanvas& canvas) const;

 private:
  const TEmfFile& file_;
};

// Plays metafile bytes onto a canvas (reads, then plays).
void PlayEmf(std::string bytes, TCanvas& canvas);

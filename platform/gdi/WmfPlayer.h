#pragma once
// Plays a Windows metafile onto any canvas, through the same calls the enhanced metafile player
// makes: state records become the canvas's setters, objects go through the metafile's own table
// (each new one in the lowest free slot), drawing records become primitives, block transfers
// share the enhanced player's mask idioms.
#include "Canvas.h"
#include "WmfReader.h"

class TWmfPlayer {
 public:
  explicit TWmfPlayer(const TWmfFile& file) : file_(file) {}
  // Plays every record in order. The viewport records are passed over: where the picture goes is
  // the caller's, set on the canvas before. A record whose fields do not fit its size, that names
  // an object outside the table or that fails in any other way is passed over alone. Palettes,
  // flood fills, escapes and device-dependent bitmaps are not drawn.
  void Play(TCanvas& canvas) const;

 private:
  const TWmfFile& file_;
};

// The metafile reader and player on arbitrary bytes: reading and playing onto a canvas that
// keeps the state may fail only with EInvalidGraphic.
#include <cstddef>
#include <cstdint>
#include <string>

#include "EmfPlayer.h"

namespace {

// Keeps the context's state (mapping, clip, save levels) but draws and measures nothing, so
// the run does not depend on installed fonts.
class TNullCanvas : public TCanvas {
 public:
  void Polyline(std::span<const TPoint>) override {}
  void Polygon(std::span<const TPoint>) override {}
  void Rectangle(const TRect& r) override { (void)LPtoDP(r); }
  void RoundRect(const TRect&, TSize) override {}
  void Ellipse(const TRect&) override {}
  void Arc(const TRect&, TPoint, TPoint) override {}
  void Chord(const TRect&, TPoint, TPoint) override {}
  void Pie(const TRect&, TPoint, TPoint) override {}
  void PolyPolygon(std::span<const TPoint>, std::span<const uint32_t>) override {}
  void PolyBezier(std::span<const TPoint>) override {}
  void ExtTextOut(int32_t, int32_t, uint32_t, const TRect*, std::u16string_view,
                  std::span<const int32_t>) override {}
  void StretchDIBits(const TRect&, const TRect&, const TBitmap& b, uint32_t) override { Touch(b); }
  void PatBlt(const TRect& r, uint32_t) override { (void)LPtoDP(r); }
  void AlphaBlend(const TRect&, const TRect&, const TBitmap& b, uint8_t, bool) override {
    Touch(b);
  }
  void TransparentBlt(const TRect&, const TRect&, const TBitmap& b, TColor) override { Touch(b); }
  void FillRgn(std::span<const TRect>, const TLogBrush&) override {}

 private:
  static void Touch(const TBitmap& b) {
    if (b.Width() > 0 && b.Height() > 0) (void)b.Pixel(b.Width() - 1, b.Height() - 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TNullCanvas canvas;
    PlayEmf(std::string(reinterpret_cast<const char*>(data), size), canvas);
  } catch (const EInvalidGraphic&) {
  }
  return 0;
}

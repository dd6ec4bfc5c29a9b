// The Windows metafile reader and player on records written byte by byte: each record becomes
// the canvas call the enhanced player makes for its counterpart, objects take the lowest free
// slot, and a damaged record is passed over alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "ByteReader.h"
#include "RecordingCanvas.h"
#include "WmfBytes.h"
#include "WmfPlayer.h"

namespace {

// A packed DIB: 24-bit rows of the colours (0xRRGGBB), bottom row first, or 16-bit ones with the
// channel masks when masks is given.
std::string Dib(int width, int height, std::initializer_list<uint32_t> colours,
                const uint32_t* masks = nullptr) {
  const int bpp = masks ? 16 : 24;
  std::string d;
  PutU32LE(d, 40);
  PutU32LE(d, uint32_t(width));
  PutU32LE(d, uint32_t(height));
  PutU16LE(d, 1);
  PutU16LE(d, uint16_t(bpp));
  PutU32LE(d, masks ? 3 : 0);
  for (int i = 0; i < 5; ++i) PutU32LE(d, 0);
  if (masks)
    for (int i = 0; i < 3; ++i) PutU32LE(d, masks[i]);
  auto c = colours.begin();
  for (int y = 0; y < height; ++y) {
    size_t row = d.size();
    for (int x = 0; x < width; ++x, ++c) {
      if (masks) {  // 5-6-5
        PutU16LE(d, uint16_t(((*c >> 19) & 31) << 11 | ((*c >> 10) & 63) << 5 | ((*c >> 3) & 31)));
      } else {
        PutU8(d, uint8_t(*c));
        PutU8(d, uint8_t(*c >> 8));
        PutU8(d, uint8_t(*c >> 16));
      }
    }
    while ((d.size() - row) % 4) PutU8(d, 0);
  }
  return d;
}

// Bytes of a literal, its NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::vector<std::string> Play(const std::string& bytes) {
  TRecordingCanvas canvas;
  TWmfFile file(bytes);
  TWmfPlayer(file).Play(canvas);
  return canvas.Log;
}

// A pen with ends and joins of its own wider than a pixel is a geometric pen of that width
// (a one-pixel pen stays as it is).
TEST(Wmf, PensWithEndsAndJoinsAreGeometric) {
  const std::vector<std::string> log =
      Play(Wmf(W(META_CREATEPENINDIRECT, {PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_MITER, 38, 0, 0, 0}) +
               W(META_SELECTOBJECT, {0}) +
               W(META_CREATEPENINDIRECT, {PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, 0, 0, 0}) +
               W(META_SELECTOBJECT, {1})));
  const std::vector<std::string> want = {"SetPen style=#012201 width=38 color=#000000",
                                         "SetPen style=#002200 width=1 color=#000000"};
  EXPECT_EQ(log, want);
}

TEST(Wmf, RecordsBecomeTheCanvasCalls) {
  const std::string records =
      // A region of one band with two rectangles, selected as the clip, painted and freed.
      W(META_CREATEREGION, {0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 10, 1, 3, 5, 7, 4}) +
      W(META_SELECTCLIPREGION, {0}) + W(META_PAINTREGION, {0}) + W(META_INVERTREGION, {0}) +
      W(META_DELETEOBJECT, {0}) + W(META_SETMAPMODE, {MM_ANISOTROPIC}) +
      W(META_SETWINDOWORG, {-20, -10}) + W(META_SETWINDOWEXT, {500, 1000}) +
      W(META_SETVIEWPORTEXT, {7, 7}) +  // the caller places the picture: passed over
      W(META_CREATEPENINDIRECT, {PS_DASH, 3, 0, 0x3412, 0x56}) +
      W(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0x0000, 0}) + W(META_SELECTOBJECT, {0}) +
      W(META_SELECTOBJECT, {1}) + W(META_RECTANGLE, {40, 30, 20, 10}) + W(META_DELETEOBJECT, {0}) +
      // The font goes into slot 0, freed above.
      W(META_CREATEFONTINDIRECT, {-24, 0, 0, 0, 700, 0x0001, 0x0002, 0, 0},
        std::string("Arial\0", 6)) +
      W(META_SELECTOBJECT, {0}) + W(META_SETTEXTALIGN, {TA_BASELINE}) +
      W(META_EXTTEXTOUT, {50, 40, 3, ETO_CLIPPED, 1, 2, 3, 4},
        Bytes("ab\xE9\0\x0A\0\x0B\0\x0C\0")) +
      W(META_TEXTOUT, {3}, Bytes("xyz\0\x05\0\x06\0")) +
      W(META_POLYPOLYGON, {2, 3, 2, 0, 0, 10, 0, 10, 10, 5, 5, 6, 6}) +
      W(META_ARC, {4, 3, 2, 1, 40, 30, 20, 10}) + W(META_SELECTOBJECT, {9}) +  // outside the table
      W(META_LINETO, {8, 9}) + W(META_ROUNDRECT, {6, 5, 40, 30, 20, 10}) +
      W(META_OFFSETCLIPRGN, {-3, 7});  // y, then x
  const std::vector<std::string> log = Play(Wmf(records));
  const std::vector<std::string> want = {
      "PatBlt 1 0 3 10 rop=#550009",
      "PatBlt 5 0 7 10 rop=#550009",
      "SetMapMode 8",
      "SetWindowOrg -10 -20",
      "SetWindowExt 1000 500",
      "SetPen style=#000001 width=3 color=#563412",
      "SetBrush style=0 color=#0000FF hatch=0",
      "Rectangle 10 20 30 40",
      "SetFont h=-24 w=0 esc=0 or=0 wt=700 i=1 u=0 s=1 cs=0 pf=0 'Arial'",
      "SetTextAlign 24",
      "ExtTextOut 40 50 opt=4 rect=1 2 3 4 'ab\xC3\xA9' dx=10,11,12",
      "ExtTextOut 6 5 opt=0 'xyz'",
      "PolyPolygon 3 2: 0,0 10,0 10,10 5,5 6,6",
      "Arc 10 20 30 40 1,2 3,4",
      "LineTo 9 8",
      "RoundRect 10 20 30 40 5 6",
      "OffsetClipRgn 7,-3",
  };
  std::vector<std::string> got;
  for (const std::string& line : log)
    if (line.rfind("ExtSelectClipRgn", 0) != 0 && line.rfind("FillRgn", 0) != 0)
      got.push_back(line);
  EXPECT_EQ(got, want);
  EXPECT_EQ(log.at(0), "ExtSelectClipRgn mode=5 [1 0 3 10] [5 0 7 10]");
  EXPECT_EQ(log.at(1), "FillRgn style=0 color=#FFFFFF hatch=0 [1 0 3 10] [5 0 7 10]");
}

TEST(Wmf, BitmapsAndTheirMaskIdiomsDraw) {
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  const std::string image = Dib(2, 1, {0xFF0000, 0x0000FF});
  const std::string mask = Dib(2, 1, {0x000000, 0xFFFFFF});
  const std::string records =
      // STRETCHDIB: rop, usage, source h w y x, destination h w y x.
      W(META_STRETCHDIB, {0x0020, 0x00CC, 0, 1, 2, 0, 0, 20, 40, 5, 6}, image) +
      // Channel masks (5-6-5): the pixels' own colours, not black.
      W(META_STRETCHDIB, {0x0020, 0x00CC, 0, 1, 2, 0, 0, 20, 40, 50, 60},
        Dib(2, 1, {0xFF0000, 0x00FF00}, masks)) +
      // The mask ANDed, then the image ORed at one destination: one picture with coverage.
      W(META_DIBSTRETCHBLT, {0x00C6, 0x0088, 1, 2, 0, 0, 10, 10, 0, 0}, mask) +
      W(META_DIBSTRETCHBLT, {0x0086, 0x00EE, 1, 2, 0, 0, 10, 10, 0, 0}, image) +
      // Without a bitmap a transfer fills with the brush.
      W(META_DIBBITBLT, {0x0021, 0x00F0, 0, 0, 0, 3, 4, 1, 2}) +
      W(META_PATBLT, {0x0049, 0x005A, 7, 8, 9, 10});
  const std::vector<std::string> log = Play(Wmf(records));
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0].rfind("StretchDIBits 6 5 46 25 src=0 0 2 1 2x1", 0), 0u) << log[0];
  EXPECT_EQ(log[2].rfind("AlphaBlend 0 0 10 10 src=0 0 2 1 2x1", 0), 0u) << log[2];
  EXPECT_EQ(log[3], "PatBlt 2 1 6 4 rop=#F00021");
  EXPECT_EQ(log[4], "PatBlt 10 9 18 16 rop=#5A0049");
  bool bottomUp = false;
  const std::optional<TBitmap> read =
      ReadPackedDib(Dib(2, 1, {0xFF0000, 0x00FF00}, masks), &bottomUp);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Pixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(read->Pixel(1, 0), RGBColor(0, 255, 0));
}

TEST(Wmf, HeadersAndTheirWindow) {
  const std::string body = W(META_SETWINDOWORG, {5, 6}) + W(META_SETWINDOWEXT, {300, 400});
  {
    TWmfFile file(Wmf(body));
    EXPECT_FALSE(file.Box());
    ASSERT_TRUE(file.Window());
    EXPECT_EQ(*file.Window(), (TRect{6, 5, 406, 305})) << "from the window records";
    EXPECT_EQ(file.Records().size(), 2u);
  }
  {
    TWmfFile file(Placeable(-100, -50, 900, 450, 1440) + Wmf(body));
    EXPECT_EQ(*file.Window(), (TRect{-100, -50, 900, 450})) << "the placeable box";
    EXPECT_EQ(file.UnitsPerInch(), 1440);
    TMetafile picture;
    picture.LoadFromBytes(Placeable(-100, -50, 900, 450, 1440) + Wmf(body));
    EXPECT_EQ(picture.Width(), 67);  // 1000 twips at 96 dpi
  }
  EXPECT_FALSE(TWmfFile(Wmf(W(META_RECTANGLE, {1, 2, 3, 4}))).Window()) << "none: no window";
  const std::string good = Wmf(body);
  std::string noEof = good.substr(0, good.size() - 6);
  EXPECT_EQ(TWmfFile(noEof).Records().size(), 2u) << "the end of the bytes ends the records";
  struct TCase {
    const char* name;
    std::string bytes;
  };
  std::string shortRecord = good, longRecord = good;
  shortRecord[18] = 2;
  longRecord[18] = 100;
  const TCase bad[] = {
      {"empty", ""},
      {"not a metafile", "\x03\x00\x09\x00\x00\x03" + good.substr(6)},
      {"header cut", good.substr(0, 10)},
      {"record under 3 words", shortRecord},
      {"record past the end", longRecord},
      {"placeable header alone", Placeable(0, 0, 10, 10, 96)},
  };
  for (const TCase& c : bad) {
    EXPECT_THROW(TWmfFile{c.bytes}, EInvalidGraphic) << c.name;
  }
}

TEST(Wmf, DamagedRecordsArePassedOverAlone) {
  const std::string huge = Dib(1, 1, {0});
  std::string hugeDib = huge;  // 0x7FFFFFFF square at 32 bits: rows past any allocation
  hugeDib.replace(4, 8, std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F", 8));
  hugeDib[14] = 32;
  const std::string cases[] = {
      W(META_POLYLINE, {0x4000, 1, 2}),
      W(META_POLYPOLYGON, {3, 100, 100, 100}),
      W(META_TEXTOUT, {-5, 0, 0}),
      W(META_TEXTOUT, {200, 0, 0}),
      W(META_EXTTEXTOUT, {1, 2, 9, ETO_OPAQUE}),
      W(META_SELECTOBJECT, {40000}),
      W(META_FILLREGION, {0, 0}),
      W(META_CREATEREGION, {0, 6, 0, 0, 0, 5000}),
      W(META_STRETCHDIB, {0x0020, 0x00CC, 0, 1, 1, 0, 0, 20, 40, 5, 6}, hugeDib),
      W(META_DIBSTRETCHBLT, {0x00C6, 0x0088, 1, -32768, 0, 0, 10, 10, 0, 0}, huge) +
          W(META_DIBSTRETCHBLT, {0x0086, 0x00EE, 1, 1, 0, 0, 10, 10, 0, 0}, huge),
      W(META_RECTANGLE, {1}),
  };
  for (const std::string& c : cases) {
    std::vector<std::string> log;
    ASSERT_NO_THROW(log = Play(Wmf(c + W(META_RECTANGLE, {4, 3, 2, 1}))));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Rectangle 1 2 3 4") << "the next record plays";
  }
  // More objects than the header counted still find a slot.
  std::string many;
  for (int i = 0; i < 6; ++i) many += W(META_CREATEBRUSHINDIRECT, {BS_SOLID, i, 0, 0});
  const std::vector<std::string> log = Play(Wmf(many + W(META_SELECTOBJECT, {5}), 2));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "SetBrush style=0 color=#000005 hatch=0");
}

}  // namespace

namespace {

// The XOR clip idiom (gradient XORed, shape filled black, gradient XORed again) becomes the
// shape as a clip around one pass of the gradient; when the passes differ it is no idiom and
// every record draws as it is.
TEST(Wmf, XorClipIdiomBecomesAClip) {
  auto idiom = [](int secondRight) {
    return W(META_SETROP2, {7}) + W(META_RECTANGLE, {40, 30, 20, 10}) + W(META_SETROP2, {13}) +
           W(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0, 0, 0}) + W(META_SELECTOBJECT, {0}) +
           W(META_POLYGON, {3, 0, 0, 50, 0, 25, 50}) + W(META_SETROP2, {7}) +
           W(META_DELETEOBJECT, {0}) + W(META_RECTANGLE, {40, secondRight, 20, 10}) +
           W(META_SETROP2, {13}) + W(META_ELLIPSE, {4, 3, 2, 1});
  };
  std::vector<std::string> log = Play(Wmf(idiom(30)));
  std::erase_if(log, [](const std::string& l) { return l.rfind("Set", 0) == 0; });
  const std::vector<std::string> clip = {
      "SaveDC",       "BeginPath",        "Polygon 0,0 50,0 25,50",
      "EndPath",      "SelectClipPath 1", "Rectangle 10 20 30 40",
      "RestoreDC -1", "Ellipse 1 2 3 4"};
  EXPECT_EQ(log, clip);
  log = Play(Wmf(idiom(31)));
  std::erase_if(log, [](const std::string& l) { return l.rfind("Set", 0) == 0; });
  const std::vector<std::string> plain = {"Rectangle 10 20 30 40", "Polygon 0,0 50,0 25,50",
                                          "Rectangle 10 20 31 40", "Ellipse 1 2 3 4"};
  EXPECT_EQ(log, plain);
}

}  // namespace

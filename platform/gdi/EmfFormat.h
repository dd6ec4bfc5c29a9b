#pragma once
// Enhanced metafile record types and fixed values, in the format's own numbering. The recorder
// writes them, the reader and the player read them; the PDF writer's converter parses the same.
#include <cstdint>
#include <string_view>

enum TEmrType : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_POLYDRAW = 56,
  EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_FLATTENPATH = 65,
  EMR_WIDENPATH = 66,
  EMR_FILLRGN = 71,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_MASKBLT = 78,
  EMR_PLGBLT = 79,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_SMALLTEXTOUT = 108,
  EMR_ALPHABLEND = 114,
  EMR_TRANSPARENTBLT = 116,
  EMR_GRADIENTFILL = 118,
};

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfVersion = 0x00010000;
constexpr uint32_t kEmfHeaderSize = 108;  // through szlMicrometers, no description
constexpr uint32_t kEmfStockObject = 0x80000000;

// Point types of a POLYDRAW record; PT_CLOSEFIGURE is a flag on a line or curve point.
enum TPointType : uint8_t { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };

// The font a device context holds before any is selected: the stock proportional font, at 12
// logical units to the em. The recorder, both players and the converter start from it, so that
// text drawn before a font is chosen is measured and drawn in one face.
constexpr std::string_view kDefaultFontFace = "Arial";
constexpr double kDefaultFontEm = 12;

// The stock objects a metafile selects by number (kEmfStockObject | number), as the platform
// defines them. Both the player and the PDF converter read them from this one table.
enum TEmfStockKind : uint8_t { kStockNone, kStockBrush, kStockPen, kStockFont, kStockPalette };
struct TEmfStockObject {
  TEmfStockKind kind = kStockNone;
  uint32_t style = 0;          // brushes: BS_SOLID 0 or BS_NULL 1; pens: PS_SOLID 0 or PS_NULL 5
  uint32_t color = 0;          // 0x00BBGGRR
  bool fixedPitch = false;     // fonts: a fixed-pitch face (Courier New), else a proportional one
  const char* face = nullptr;  // fonts: the face that stands in for the platform's stock font
};
enum TEmfStockIndex : uint32_t {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13,
  DEVICE_DEFAULT_FONT = 14,
  DEFAULT_PALETTE = 15,
  SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17,
  DC_BRUSH = 18,
  DC_PEN = 19,
};
// The stock object of a number (without the high bit); kind kStockNone for a number that names
// none. DC_BRUSH and DC_PEN stand as their defaults (white, black): no record changes them.
constexpr TEmfStockObject EmfStockObject(uint32_t index) {
  constexpr const char* kFixed = "Courier New";
  constexpr const char* kVariable = kDefaultFontFace.data();
  switch (index) {
    case WHITE_BRUSH:
    case DC_BRUSH:
      return {kStockBrush, 0, 0xFFFFFF};
    case LTGRAY_BRUSH:
      return {kStockBrush, 0, 0xC0C0C0};
    case GRAY_BRUSH:
      return {kStockBrush, 0, 0x808080};
    case DKGRAY_BRUSH:
      return {kStockBrush, 0, 0x404040};
    case BLACK_BRUSH:
      return {kStockBrush, 0, 0x000000};
    case NULL_BRUSH:
      return {kStockBrush, 1, 0x000000};
    case WHITE_PEN:
      return {kStockPen, 0, 0xFFFFFF};
    case BLACK_PEN:
    case DC_PEN:
      return {kStockPen, 0, 0x000000};
    case NULL_PEN:
      return {kStockPen, 5, 0x000000};
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return {kStockFont, 0, 0, true, kFixed};
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT:
      return {kStockFont, 0, 0, false, kVariable};
    case DEFAULT_PALETTE:
      return {kStockPalette};
  }
  return {};
}
constexpr uint32_t GM_COMPATIBLE = 1;
constexpr uint32_t PATCOPY = 0x00F00021;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t BI_RGB = 0;
// ETO_OPAQUE, ETO_CLIPPED, ETO_GLYPH_INDEX, ETO_RTLREADING and SRCCOPY stand in Canvas.h beside
// the calls that take them.
constexpr uint32_t ETO_NO_RECT = 0x100;
constexpr uint32_t ETO_SMALL_CHARS = 0x200;
constexpr uint32_t ETO_PDY = 0x2000;
constexpr uint32_t RDH_RECTANGLES = 1;
constexpr uint32_t kRegionHeaderSize = 32;  // RGNDATAHEADER
constexpr uint8_t AC_SRC_ALPHA = 1;         // BLENDFUNCTION.AlphaFormat
// A LOGFONTW: 92 bytes; the recorder writes the 320-byte LogFontPanose form around it.
constexpr uint32_t kLogFontSize = 92;
constexpr uint32_t kLogFontPanoseSize = 320;

#pragma once
// Option types of the PDF writer: compression, security options and the metafile converter's
// options.
#include <cstdint>
#include <initializer_list>
#include <string>

enum TCompressionType { ctNone, ctFlate };

enum TPDFSecurityState { ssNone, ss40RC4, ss128RC4, ss128AES };

enum TPDFSecurityPermission {
  coPrint,
  coModifyStructure,
  coCopyInformation,
  coModifyAnnotation,
  coPrintHi,
  coFillAnnotation,
  coExtractInfo,
  coAssemble,
};

// A set of permissions, one bit per member.
class TPDFSecurityPermissions {
 public:
  TPDFSecurityPermissions() = default;
  TPDFSecurityPermissions(std::initializer_list<TPDFSecurityPermission> members) {
    for (auto m : members) Include(m);
  }
  static TPDFSecurityPermissions All() {
    TPDFSecurityPermissions p;
    p.bits_ = 0xFF;
    return p;
  }
  void Include(TPDFSecurityPermission m) { bits_ |= uint8_t(1u << m); }
  void Exclude(TPDFSecurityPermission m) { bits_ &= uint8_t(~(1u << m)); }
  bool Contains(TPDFSecurityPermission m) const { return bits_ & (1u << m); }
  bool Empty() const { return bits_ == 0; }
  bool operator==(const TPDFSecurityPermissions&) const = default;

 private:
  uint8_t bits_ = 0;
};

struct TPDFSecurityOptions {
  TPDFSecurityPermissions Permissions;
  TPDFSecurityState State = ssNone;
  std::string UserPassword;
  std::string OwnerPassword;
};

enum TPDFLineCap { lcButtEnd, lcRound, lcProjectingSquare };
enum TPDFLineJoin { ljMiter, ljRound, ljBevel };

// Options of the metafile converter. The reference device stands for the screen the metafiles
// were recorded for: its pixels per inch and its size in pixels.
struct TPDFEMFParseOptions {
  bool CanvasOver = false;
  bool Redraw = true;
  bool ColorImagesAsJPEG = false;
  TPDFLineCap LineCap = lcProjectingSquare;
  TPDFLineJoin LineJoin = ljBevel;
  bool UseFrame = false;
  // Reference device (the screen unless a caller sets another).
  int LogPixelsX = 96;
  int LogPixelsY = 96;
  int HorzRes = 1920;
  int VertRes = 1080;
  bool ScreenDevice = true;
};

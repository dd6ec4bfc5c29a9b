#pragma once
// Reads RTF into the document model: the RTF that a Rich Edit 2.0 control and the question bank
// write (fonts, colours, character effects and sizes, paragraph indents and alignment, tabs,
// bullets and numbering, \'hh bytes in the code page of the font, \uN with \ucN, pictures kept
// as objects). Unknown destinations are skipped, unknown words ignored. Input is outside bytes:
// nesting, numbers and lengths are bounded, and nothing in it can make reading crash or run long.
#include <string_view>

#include "Exception.h"
#include "RichDocument.h"

// The bytes are not RTF at all (they do not start with "{\rtf").
class ERtfError : public Exception {
 public:
  using Exception::Exception;
};

// Groups nested deeper than this are read as skipped destinations.
constexpr int kRtfMaxDepth = 128;

// Whether bytes start as RTF does (leading white space allowed).
bool IsRtf(std::string_view bytes);

// Reads RTF. defaultFormat is the format of text before any \f or \fs (a control's default
// attributes); the document's default format becomes it too. Throws ERtfError when the bytes
// are not RTF; anything after that is read as well as it can be: an unbalanced or truncated
// document keeps what it holds.
TRichDocument ReadRtf(std::string_view bytes, const TRichCharFormat& defaultFormat = {});

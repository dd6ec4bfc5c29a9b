#include "RichTextPlain.h"

#include "Encoding.h"
#include "RtfReader.h"

std::string RichTextPlain(std::string_view stored) {
  if (!IsRtf(stored)) return std::string(stored);
  std::string plain = Utf16ToWin1252(ReadRtf(stored).PlainText());
  // The last paragraph mark closes the document; it is not a line of its own.
  if (plain.size() >= 2 && plain.compare(plain.size() - 2, 2, "\r\n") == 0)
    plain.resize(plain.size() - 2);
  return plain;
}

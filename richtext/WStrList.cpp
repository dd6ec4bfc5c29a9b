/*
 * Builds the list operations of TWideStrings on the descendant's primitives (GetW, InsertW,
 * GetCount, Clear, Delete and the object accessors). Changes that make several edits hold a
 * TWideStringsUpdate, so SetUpdateState is called once around the whole batch. GetTextW joins the
 * lines with CR LF and SetWideText splits them again; the stream, file and hexadecimal property
 * forms are all built on these two.
 */
#include "WStrList.h"

#include <cstring>

// The locale is used only by IndexOfW's case-blind comparison.
TWideStrings::TWideStrings() : lcid_(GetSystemDefaultLCID()) {}

void TWideStrings::BeginUpdate() {
  // Updates nest; only the change from 0 to 1 reports the start of an update.
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TWideStrings::EndUpdate() {
  // An EndUpdate with no update open is ignored, so the count never goes below zero.
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TWideStrings::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TWideStrings::PutW(int index, const std::u16string& text) {
  CheckIndex(index);
  // The object is read before Delete removes the line, and InsertObjectW puts it back on the new
  // text.
  void* object = GetObject(index);
  Delete(index);
  InsertObjectW(index, text, object);
}

std::u16string TWideStrings::GetTextW() const {
  std::u16string text;
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    // Every line gets CR LF, the last one too: ["a","b"] gives "a\r\nb\r\n", and an empty list
    // gives empty text.
    text += GetW(i);
    text += u"\r\n";
  }
  return text;
}

void TWideStrings::SetWideText(std::u16string_view text) {
  TWideStringsUpdate update(*this);
  Clear();
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      AddW(std::u16string(text.substr(start, i - start)));
      // CR LF counts as one break, while a lone CR or LF each count as one: "a\r\n\r\nb" gives
      // "a", "", "b".
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Text after the last break becomes the final line; "a\r\n" gives just "a", so GetTextW followed
  // by SetWideText returns the same lines.
  if (start < text.size()) AddW(std::u16string(text.substr(start)));
}

void TWideStrings::SetTextW(const char16_t* text) {
  // A null buffer clears the list.
  if (!text) return SetWideText({});
  SetWideText(std::u16string_view(text));
}

std::unique_ptr<char16_t[]> TWideStrings::GetTextWBuf() const {
  const std::u16string text = GetTextW();
  // (length x 2 + 10) bytes, as callers of the buffer expect room beyond the terminator.
  auto buffer = std::make_unique<char16_t[]>(text.size() + 5);
  // The terminator is written separately. make_unique value-initialises the array, so the spare
  // units after it are zero too.
  std::memcpy(buffer.get(), text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  return buffer;
}

int TWideStrings::AddW(const std::u16string& text) {
  const int index = GetCount();
  InsertW(index, text);
  return index;
}

int TWideStrings::AddObjectW(const std::u16string& text, void* object) {
  const int index = AddW(text);
  PutObject(index, object);
  return index;
}

void TWideStrings::InsertObjectW(int index, const std::u16string& text, void* object) {
  InsertW(index, text);
  PutObject(index, object);
}

void TWideStrings::AddWideStrings(const TWideStrings& source) {
  TWideStringsUpdate update(*this);
  const int n = source.GetCount();
  for (int i = 0; i < n; ++i) AddObjectW(source.GetW(i), source.GetObject(i));
}

int TWideStrings::IndexOfW(std::u16string_view text) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (CompareTextW(lcid_, GetW(i), text) == 0) return i;
  return -1;
}

bool TWideStrings::EqualsW(const TWideStrings& other) const {
  const int n = GetCount();
  if (n != other.GetCount()) return false;
  for (int i = 0; i < n; ++i)
    if (GetW(i) != other.GetW(i)) return false;
  return true;
}

void TWideStrings::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  TWideStringsUpdate update(*this);
  // Both texts and objects are read before any change, because PutW deletes and reinserts the
  // line.
  const std::u16string text1 = GetW(index1), text2 = GetW(index2);
  void* object1 = GetObject(index1);
  void* object2 = GetObject(index2);
  PutW(index1, text2);
  // PutW gives index1 back its old object, so the object is set again afterwards.
  PutObject(index1, object2);
  PutW(index2, text1);
  PutObject(index2, object1);
}

void TWideStrings::Move(int from, int to) {
  // Returns before any index check, so equal indexes never throw.
  if (from == to) return;
  CheckIndex(from);
  TWideStringsUpdate update(*this);
  const std::u16string text = GetW(from);
  void* object = GetObject(from);
  Delete(from);
  // to indexes the list after the Delete, which is one line shorter, and it is not checked here.
  InsertObjectW(to, text, object);
}

void TWideStrings::Assign(const TWideStrings& source) {
  // Without this, Clear would empty the source before it was copied.
  if (&source == this) return;
  TWideStringsUpdate update(*this);
  Clear();
  AddWideStrings(source);
}

void TWideStrings::Assign(const std::vector<std::string>& ansiLines) {
  TWideStringsUpdate update(*this);
  Clear();
  // Each line goes through AnsiToWideCP with code-page argument 0 and gets no object.
  for (const std::string& line : ansiLines) AddObjectW(AnsiToWideCP(line, 0), nullptr);
}

void TWideStrings::SaveToStream(TStream& stream) const {
  const std::u16string text = GetTextW();
  std::string bytes = "\xFE\xFF";
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    // Low byte first: u'A' (0x0041) is written as 41 00.
    bytes.push_back(char(c >> 8));
  }
  stream.WriteBytes(bytes);
}

void TWideStrings::LoadFromStream(TStream& stream) {
  TWideStringsUpdate update(*this);
  const std::string bytes = stream.ReadAll();
  size_t start = 0;
  if (bytes.size() >= 2) {
    const uint8_t b0 = uint8_t(bytes[0]), b1 = uint8_t(bytes[1]);
    // FE FF is this list's own mark (units low byte first after it). FF FE is the standard
    // mark of low-byte-first text, so its units are taken as they are too; only text without
    // either mark is read without skipping anything.
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) start = 2;
  }
  std::u16string text;
  // start is never past the size, so this cannot underflow. An odd trailing byte is dropped by the
  // loop condition.
  text.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    const uint8_t lo = uint8_t(bytes[i]), hi = uint8_t(bytes[i + 1]);
    text.push_back(char16_t(lo | (hi << 8)));
  }
  SetWideText(text);
}

void TWideStrings::SaveToFile(const std::string& path) const {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

void TWideStrings::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

bool TWideStrings::ShouldStoreWideStrings(const TWideStrings* ancestor) const {
  // With an ancestor, the property is stored only when the lines differ; without one, only when
  // there are lines.
  if (ancestor) return !EqualsW(*ancestor);
  return GetCount() > 0;
}

std::string TWideStrings::WriteWideStrings() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t c : GetTextW()) {
    // High nibble first, so u'A' becomes "0041". The CR LF after each line is encoded as well, as
    // "000D000A".
    out.push_back(kHex[(c >> 12) & 15]);
    out.push_back(kHex[(c >> 8) & 15]);
    out.push_back(kHex[(c >> 4) & 15]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

void TWideStrings::ReadWideStrings(std::string_view value) {
  std::u16string text;
  for (size_t i = 0; i + 4 <= value.size(); i += 4) {
    unsigned unit = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = value[i + k];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      // Any character that is not a hex digit, in either case, stops the whole read, and the list
      // is left as it was.
      if (digit < 0)
        throw EReadError("WideStrings: not a hexadecimal group at offset " + std::to_string(i));
      // Digits build the unit from the left: "0041" gives 0x41.
      unit = unit * 16 + unsigned(digit);
    }
    text.push_back(char16_t(unit));
  }
  // The decoded CR LFs split the text back into lines, so a value from WriteWideStrings reads back
  // as the same lines.
  SetWideText(text);
}

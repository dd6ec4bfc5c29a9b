#pragma once
// TWideStrings: a list of wide (UTF-16) lines with a locale for case-blind lookups. It keeps no
// lines itself: a descendant supplies GetW, InsertW, GetCount, Clear and Delete (the rich-edit
// control's wide line list is one). Lines can carry an object reference where the descendant
// keeps one.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CodePages.h"
#include "Exception.h"
#include "Streams.h"

// A line index outside the list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

class TWideStrings {
 public:
  TWideStrings();
  virtual ~TWideStrings() = default;
  TWideStrings(const TWideStrings&) = delete;
  TWideStrings& operator=(const TWideStrings&) = delete;

  // --- what a descendant supplies ---
  virtual std::u16string GetW(int index) const = 0;
  virtual void InsertW(int index, const std::u16string& text) = 0;
  virtual int GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  // The object of a line: none unless the descendant keeps them.
  virtual void* GetObject(int) const { return nullptr; }
  virtual void PutObject(int, void*) {}
  // Called when the outermost update begins (true) and ends (false).
  virtual void SetUpdateState(bool) {}

  // --- built on the above ---
  int GetCapacity() const { return GetCount(); }
  void SetCapacity(int) {}
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Replaces a line, keeping its object.
  virtual void PutW(int index, const std::u16string& text);
  // Every line followed by CR LF.
  std::u16string GetTextW() const;
  // The lines of a text split at CR, LF or CR LF (a final break adds no empty line).
  void SetWideText(std::u16string_view text);
  // The same from a zero-terminated buffer.
  void SetTextW(const char16_t* text);
  // GetTextW in a new zero-terminated buffer.
  std::unique_ptr<char16_t[]> GetTextWBuf() const;

  LCID GetLCID() const { return lcid_; }
  void SetLCID(LCID lcid) { lcid_ = lcid; }

  int AddW(const std::u16string& text);
  int AddObjectW(const std::u16string& text, void* object);
  void InsertObjectW(int index, const std::u16string& text, void* object);
  void AddWideStrings(const TWideStrings& source);
  // The first line equal to text ignoring case; -1 when none.
  int IndexOfW(std::u16string_view text) const;
  // Same count and every line equal, case counted.
  bool EqualsW(const TWideStrings& other) const;

  void Exchange(int index1, int index2);
  void Move(int from, int to);

  // Copies another wide list, or lines of 8-bit text converted with the ANSI code page.
  void Assign(const TWideStrings& source);
  void Assign(const std::vector<std::string>& ansiLines);

  // Wide text files: the mark FE FF, then the units low byte first.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& path) const;
  void LoadFromFile(const std::string& path);

  // The stored form property "WideStrings": four upper-case hexadecimal digits per unit of
  // GetTextW. Written only when it differs from the ancestor's (or, without one, when there are
  // lines).
  bool ShouldStoreWideStrings(const TWideStrings* ancestor) const;
  std::string WriteWideStrings() const;
  // Reads the property; a last group shorter than 4 digits is dropped. Throws EReadError on a
  // group that is not hexadecimal.
  void ReadWideStrings(std::string_view value);

 protected:
  void CheckIndex(int index) const;

 private:
  int updateCount_ = 0;
  LCID lcid_;
};

// Keeps an update open for its lifetime.
class TWideStringsUpdate {
 public:
  explicit TWideStringsUpdate(TWideStrings& list) : list_(list) { list_.BeginUpdate(); }
  ~TWideStringsUpdate() { list_.EndUpdate(); }
  TWideStringsUpdate(const TWideStringsUpdate&) = delete;
  TWideStringsUpdate& operator=(const TWideStringsUpdate&) = delete;

 private:
  TWideStrings& list_;
};

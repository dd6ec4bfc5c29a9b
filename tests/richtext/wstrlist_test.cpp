// Wide-string lists: splitting, wide text files, the stored "WideStrings" property, case-blind
// lookup and the list operations built on a descendant's five.
#include "WStrList.h"

#include <gtest/gtest.h>

#include <vector>

#include "Streams.h"
#include "ToolOutput.h"

namespace {

// The smallest descendant: lines and objects in vectors.
class TMemoryWideStrings : public TWideStrings {
 public:
  // CheckIndex runs before the vector is touched, so GetW(3) on a three-line list throws
  // EStringListError rather than reading past the vector.
  std::u16string GetW(int index) const override {
    CheckIndex(index);
    return lines_[size_t(index)];
  }
  // Every inserted line gets a null object at the same index, which keeps lines_ and objects_ the
  // same length so GetObject and PutObject stay paired with their lines; the index is not checked
  // and must lie in 0..GetCount().
  void InsertW(int index, const std::u16string& text) override {
    lines_.insert(lines_.begin() + index, text);
    objects_.insert(objects_.begin() + index, nullptr);
  }
  int GetCount() const override { return int(lines_.size()); }
  // Both vectors are emptied together to keep the line/object pairing.
  void Clear() override {
    lines_.clear();
    objects_.clear();
  }
  // Removes the line and its object at one index, so later lines keep their objects.
  void Delete(int index) override {
    CheckIndex(index);
    lines_.erase(lines_.begin() + index);
    objects_.erase(objects_.begin() + index);
  }
  // Objects are reached through at(), so a bad index here throws std::out_of_range, not the list's
  // own error.
  void* GetObject(int index) const override { return objects_.at(size_t(index)); }
  void PutObject(int index, void* object) override { objects_.at(size_t(index)) = object; }
  // Records every call in order, so a check can see how many times a bulk operation opened and
  // closed an update.
  void SetUpdateState(bool updating) override { updates.push_back(updating); }

  // The update log, oldest call first: true for each opening, false for each closing.
  std::vector<bool> updates;

 private:
  std::vector<std::u16string> lines_;
  std::vector<void*> objects_;
};

// Reads every line through the public interface, in order, so results compare against a plain
// vector.
std::vector<std::u16string> Lines(const TWideStrings& list) {
  std::vector<std::u16string> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetW(i));
  return out;
}

// A bare CR, a bare LF and a CR LF pair each end one line, and a break at the very end adds no
// empty line after it, so "\r\n" alone yields one empty line and empty text yields none.
TEST(WideStrings, SetWideTextSplitsAtEveryKindOfBreak) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\r\n", {u"a"}},
      {u"a\rb\nc", {u"a", u"b", u"c"}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF then CR are two breaks
      {u"", {}},
      {u"\r\n", {u""}},
  };
  for (const Case& c : cases) {
    TMemoryWideStrings list;
    list.SetWideText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
  }
  TMemoryWideStrings list;
  list.SetWideText(u"x\r\ny");
  // GetTextW ends every line with CR LF, the last one too, so "x\r\ny" comes back with a trailing
  // break.
  EXPECT_EQ(list.GetTextW(), u"x\r\ny\r\n");
  EXPECT_EQ(list.updates, (std::vector<bool>{true, false}));  // one update around it all
  // The buffer ends in a null unit, since the u16string is built from the bare pointer and stops
  // there.
  auto buffer = list.GetTextWBuf();
  EXPECT_EQ(std::u16string(buffer.get()), u"x\r\ny\r\n");
}

// The list saves high-byte-first units behind its own mark, and loading takes that mark, the
// standard low-byte-first mark, or none at all.
TEST(WideStrings, WideTextFiles) {
  TMemoryWideStrings list;
  list.SetWideText(u"\u0410b\r\nc");
  TMemoryStream out;
  list.SaveToStream(out);
  // FE FF, then the units low byte first.
  EXPECT_EQ(out.Data(), std::string("\xFE\xFF\x10\x04"
                                    "b\0\r\0\n\0c\0\r\0\n\0",
                                    16));

  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"own mark", out.Data(), {u"\u0410b", u"c"}},
      {"no mark: all of it is text", std::string("a\0\r\0b\0", 6), {u"a", u"b"}},
      {"standard low-byte-first mark",
       std::string("\xFF\xFE"
                   "a\0\x10\x04",
                   6),
       {u"a\u0410"}},
      {"odd last byte dropped",
       std::string("\xFE\xFF"
                   "a\0b",
                   5),
       {u"a"}},
      {"empty", std::string(), {}},
  };
  // Each case loads into a fresh list, so no lines carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryWideStrings in;
    TMemoryStream stream(c.bytes);
    in.LoadFromStream(stream);
    EXPECT_EQ(Lines(in), c.lines);
  }
  // Through a file.
  const auto dir = TestTempDir("wstrlist");
  const std::string path = (dir / "lines.txt").string();
  // A file round trip must give back lines equal to the original, as compared by EqualsW.
  list.SaveToFile(path);
  TMemoryWideStrings back;
  back.LoadFromFile(path);
  EXPECT_TRUE(back.EqualsW(list));
}

// Whether the property is written depends on the list being non-empty when there is no ancestor,
// or on differing from the ancestor.
TEST(WideStrings, StoredProperty) {
  TMemoryWideStrings list;
  EXPECT_FALSE(list.ShouldStoreWideStrings(nullptr));
  list.AddW(u"a\u20AC");
  // Four hex digits per UTF-16 unit, high byte first: 'a' is 0061, the euro sign 20AC, and the
  // line then ends in CR LF, 000D 000A.
  EXPECT_EQ(list.WriteWideStrings(), "006120AC000D000A");
  EXPECT_TRUE(list.ShouldStoreWideStrings(nullptr));
  TMemoryWideStrings ancestor;
  ancestor.AddW(u"a\u20AC");
  EXPECT_FALSE(list.ShouldStoreWideStrings(&ancestor));
  ancestor.PutW(0, u"A\u20AC");  // case counts here
  EXPECT_TRUE(list.ShouldStoreWideStrings(&ancestor));

  TMemoryWideStrings read;
  read.ReadWideStrings("0041000D000A0042004");  // the last group is cut: dropped
  EXPECT_EQ(Lines(read), (std::vector<std::u16string>{u"A", u"B"}));
  // A second read replaces the earlier lines, and with no 000D 000A the two units form one line
  // "AB".
  read.ReadWideStrings("00410042004");
  EXPECT_EQ(Lines(read), (std::vector<std::u16string>{u"AB"}));
  // A digit outside 0-9 and A-F aborts the read with EReadError.
  EXPECT_THROW(read.ReadWideStrings("00G1"), EReadError);
}

// Lookup ignores case but needs the whole string to match.
TEST(WideStrings, LookupAndListOperations) {
  TMemoryWideStrings list;
  EXPECT_EQ(list.IndexOfW(u"abc"), -1);
  int a = 1, b = 2;
  list.AddObjectW(u"ABC", &a);
  list.AddObjectW(u"\u0414\u0430", &b);
  list.AddW(u"xyz");
  EXPECT_EQ(list.IndexOfW(u"abc"), 0);
  // Both letters differ in case from the stored Cyrillic line and it is still found, so case
  // folding reaches beyond ASCII.
  EXPECT_EQ(list.IndexOfW(u"\u0434\u0410"), 1);
  EXPECT_EQ(list.IndexOfW(u"ab"), -1);

  // Exchange swaps objects along with lines: "xyz" had no object, so index 0 now holds null and
  // index 2 holds &a.
  list.Exchange(0, 2);
  EXPECT_EQ(Lines(list), (std::vector<std::u16string>{u"xyz", u"\u0414\u0430", u"ABC"}));
  EXPECT_EQ(list.GetObject(2), &a);
  EXPECT_EQ(list.GetObject(0), nullptr);
  // Move takes the line at 2 out and reinserts it at 0, carrying its object along.
  list.Move(2, 0);
  EXPECT_EQ(Lines(list), (std::vector<std::u16string>{u"ABC", u"xyz", u"\u0414\u0430"}));
  EXPECT_EQ(list.GetObject(0), &a);
  list.PutW(0, u"new");
  EXPECT_EQ(list.GetObject(0), &a);  // the object stays with the line
  EXPECT_THROW(list.GetW(3), EStringListError);
  // Exchange checks both indices, so an index past the end throws even though 0 is valid.
  EXPECT_THROW(list.Exchange(0, 5), EStringListError);

  TMemoryWideStrings copy;
  copy.AddW(u"old");
  // Assign drops the old "old" line and copies both the lines and their object pointers.
  copy.Assign(list);
  EXPECT_TRUE(copy.EqualsW(list));
  EXPECT_EQ(copy.GetObject(0), &a);
  copy.Assign(std::vector<std::string>{"caf\xE9", "\x80"});  // 8-bit lines, ANSI code page
  // Byte 0xE9 becomes U+00E9 and 0x80 becomes the euro sign U+20AC.
  EXPECT_EQ(Lines(copy), (std::vector<std::u16string>{u"caf\u00E9", u"\u20AC"}));
}

}  // namespace

// The control's answers for embedded objects: the object list, the verb menu built from what
// an object's server offers, running verbs and their faults, closing objects, and the drop
// effects of the callback. A fake server stands in for the object's program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RichEdit2.h"
#include "Streams.h"

namespace {

// Text, an embedded object, text, a picture, a paragraph, another object.
const std::string kObject1 =
    "{\\object\\objemb{\\*\\objclass Equation.3}\\objw300\\objh200{\\*\\objdata 0102}}";
const std::string kObject2 = "{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 03}}";
const std::string kRtf =
    "{\\rtf1 A" + kObject1 + "B{\\pict\\dibitmap0 00}C\\par D" + kObject2 + "}";

void Load(TCustomRichEditEx& edit, const std::string& bytes) {
  TReadOnlyMemoryStream stream(bytes);
  edit.Lines().LoadFromStream(stream);
}

class TFakeObject : public TOleObject {
 public:
  std::vector<TOleVerb> verbs;
  std::vector<int32_t> done;
  HRESULT result = S_OK;
  int closed = 0;
  bool Verb(size_t index, TOleVerb& verb) override {
    if (index >= verbs.size()) return false;
    verb = verbs[index];
    return true;
  }
  HRESULT DoVerb(int32_t verb, const TRect&) override {
    done.push_back(verb);
    return result;
  }
  void Close() override { ++closed; }
};

constexpr uint32_t kOnMenu = OLEVERBATTRIB_ONCONTAINERMENU;

class OleControl : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_.SetIncludeOLE(true);
    Load(edit_, kRtf);
    edit_.PopupMenu = &usual_;
    edit_.ObjectServer = [this](const TRichObject& object) -> std::shared_ptr<TOleObject> {
      started_.push_back(object.className);
      return server_;
    };
    server_->verbs = {{0, u"&Edit", 0, kOnMenu}, {1, u"&Open", 0, kOnMenu}};
  }
  TRichEditEx edit_;
  TPopupMenu usual_;
  std::shared_ptr<TFakeObject> server_ = std::make_shared<TFakeObject>();
  std::vector<std::string> started_;
};

TEST_F(OleControl, ListsEveryObjectInTextOrder) {
  // "A" obj "B" pict "C" CR "D" obj: positions 1, 3 and 7.
  ASSERT_EQ(edit_.ObjectCount(), 3);
  EXPECT_EQ(edit_.ObjectPosition(0), 1);
  EXPECT_EQ(edit_.ObjectPosition(1), 3);
  EXPECT_EQ(edit_.ObjectPosition(2), 7);
  EXPECT_EQ(edit_.ObjectPosition(3), -1);
  EXPECT_EQ(edit_.GetObject(0)->className, "Equation.3");
  EXPECT_EQ(edit_.GetObject(1)->kind, TRichObject::Picture);
  EXPECT_EQ(edit_.GetObject(2)->rtf, kObject2);
  EXPECT_EQ(edit_.GetObject(3), nullptr);
  EXPECT_EQ(edit_.GetObject(-1), nullptr);
  // Saved, the objects are their groups as they came.
  TMemoryStream saved;
  edit_.Lines().SaveToStream(saved);
  EXPECT_NE(saved.Data().find(kObject1), std::string::npos);
  EXPECT_NE(saved.Data().find(kObject2), std::string::npos);

  edit_.Select(3, 1);
  EXPECT_EQ(edit_.SelectedObject(), 1);
  edit_.Select(2, 2);  // more than the object
  EXPECT_EQ(edit_.SelectedObject(), -1);
  edit_.Select(0, 1);  // text
  EXPECT_EQ(edit_.SelectedObject(), -1);
}

TEST_F(OleControl, VerbMenuOffersTheSelectedObjectsVerbs) {
  edit_.Select(1, 1);
  TPopupMenu* menu = edit_.GetPopupMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu, &usual_);
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->items[0].caption, u"&Edit");
  EXPECT_TRUE(menu->items[0].isDefault);
  EXPECT_EQ(menu->items[1].tag, 1);
  EXPECT_FALSE(menu->items[1].isDefault);
  EXPECT_EQ(started_, std::vector<std::string>{"Equation.3"});

  // The same object again: the same menu, no second start.
  EXPECT_EQ(edit_.GetPopupMenu(), menu);
  EXPECT_EQ(started_.size(), 1u);

  menu->items[1].onClick();
  EXPECT_EQ(server_->done, std::vector<int32_t>{1});

  // Text with no object: the usual menu, and the object is forgotten.
  edit_.Select(0, 1);
  EXPECT_EQ(edit_.GetPopupMenu(), &usual_);
  EXPECT_EQ(edit_.ActiveObject(), nullptr);
  EXPECT_TRUE(edit_.VerbList().empty());

  // Without AutoVerbMenu or IncludeOLE only the usual menu is given.
  edit_.Select(1, 1);
  edit_.SetAutoVerbMenu(false);
  EXPECT_EQ(edit_.GetPopupMenu(), &usual_);
  edit_.SetAutoVerbMenu(true);
  edit_.SetIncludeOLE(false);
  EXPECT_EQ(edit_.GetPopupMenu(), &usual_);
}

TEST_F(OleControl, VerbListStopsAtTheFirstVerbNotForTheMenu) {
  struct TCase {
    const char* name;
    std::vector<TOleVerb> verbs;
    std::vector<std::u16string> listed;
  };
  const TCase cases[] = {
      {"all on the menu", {{0, u"a", 0, kOnMenu}, {1, u"b", 0, kOnMenu}}, {u"a", u"b"}},
      {"second lacks the attribute",
       {{0, u"a", 0, kOnMenu}, {1, u"b", 0, 0}, {2, u"c", 0, kOnMenu}},
       {u"a"}},
      {"negative number",
       {{0, u"a", 0, kOnMenu}, {-1, u"show", 0, kOnMenu}, {2, u"c", 0, kOnMenu}},
       {u"a"}},
      {"none on the menu", {{0, u"a", 0, 1}}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_->verbs = c.verbs;
    edit_.Select(0, 1);
    edit_.GetPopupMenu();  // forget the last object
    edit_.Select(1, 1);
    TPopupMenu* menu = edit_.GetPopupMenu();
    std::vector<std::u16string> listed;
    for (const TOleVerb& v : edit_.VerbList()) listed.push_back(v.name);
    EXPECT_EQ(listed, c.listed);
    if (c.listed.empty())
      EXPECT_EQ(menu, nullptr);  // an object with no menu verbs gives no menu at all
    else
      EXPECT_EQ(menu->items.size(), c.listed.size());
  }
}

TEST_F(OleControl, RunningVerbs) {
  edit_.Select(7, 1);
  ASSERT_NE(edit_.GetPopupMenu(), nullptr);
  EXPECT_EQ(started_, std::vector<std::string>{"Paint.Picture"});
  edit_.RunVerb(0);   // a verb number itself
  edit_.RunVerb(-2);  // open
  edit_.RunVerb(1);   // from the list
  EXPECT_EQ(server_->done, (std::vector<int32_t>{0, -2, 1}));
  // Past the list's end, the list's own length included.
  EXPECT_THROW(edit_.RunVerb(2), Exception);
  try {
    edit_.RunVerb(5);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid Verb");
  }
  // A failing result is an OLE error with its code.
  server_->result = E_FAIL;
  try {
    edit_.RunVerb(0);
    ADD_FAILURE() << "no error";
  } catch (const EOleError& e) {
    EXPECT_EQ(e.Code(), E_FAIL);
  }
}

TEST_F(OleControl, WithoutAServerObjectsHaveNoVerbsAndRunNothing) {
  edit_.ObjectServer = nullptr;
  // No object selected: running a verb is an error, not a crash.
  EXPECT_THROW(edit_.RunVerb(0), EOleError);
  edit_.Select(1, 1);
  EXPECT_EQ(edit_.GetPopupMenu(), nullptr);
  EXPECT_THROW(edit_.RunVerb(1), Exception);
  try {
    edit_.RunVerb(0);
    ADD_FAILURE() << "no error";
  } catch (const EOleError& e) {
    EXPECT_NE(std::string(e.what()).find("Equation.3"), std::string::npos) << e.what();
  }
}

TEST_F(OleControl, ObjectsAreClosedOnceWhenDeletedOrWhenTheControlGoes) {
  {
    TRichEditEx edit;
    edit.SetIncludeOLE(true);
    Load(edit, kRtf);
    edit.ObjectServer = [this](const TRichObject&) { return server_; };
    edit.Select(1, 1);
    edit.GetPopupMenu();
    EXPECT_EQ(edit.ActiveObject(), server_.get());
  }
  EXPECT_EQ(server_->closed, 1);

  edit_.Select(1, 1);
  edit_.GetPopupMenu();
  ASSERT_NE(edit_.OleCallback(), nullptr);
  EXPECT_EQ(edit_.OleCallback()->DeleteObject(server_.get()), S_OK);
  EXPECT_EQ(server_->closed, 2);
  EXPECT_EQ(edit_.ActiveObject(), nullptr);
  edit_.CloseObjects();  // nothing is running any more
  EXPECT_EQ(server_->closed, 2);
}

TEST(OleCallback, AnswersAndDropEffects) {
  TRichEditEx edit;
  EXPECT_EQ(edit.OleCallback(), nullptr);
  edit.SetIncludeOLE(true);
  TRichEditOleCallback& cb = *edit.OleCallback();
  EXPECT_EQ(cb.QueryInsertObject(), S_OK);
  EXPECT_EQ(cb.QueryAcceptData(), S_OK);
  EXPECT_EQ(cb.ShowContainerUI(true), E_NOTIMPL);
  EXPECT_EQ(cb.ContextSensitiveHelp(true), E_NOTIMPL);
  void* data = &edit;
  EXPECT_EQ(cb.GetClipboardData(&data), E_NOTIMPL);
  EXPECT_EQ(data, nullptr);
  TPopupMenu dummy;
  TPopupMenu* menu = &dummy;
  EXPECT_EQ(cb.GetContextMenu(&menu), S_OK);
  EXPECT_EQ(menu, nullptr);

  struct TCase {
    bool drag;
    uint32_t keys, allowed, result;
  };
  const uint32_t all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const TCase cases[] = {
      {false, MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
      {false, MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE,
       DROPEFFECT_COPY | DROPEFFECT_MOVE},  // link not allowed: left as it was
      {false, MK_CONTROL, all, DROPEFFECT_COPY},
      {false, MK_ALT, all, DROPEFFECT_MOVE},
      {false, 0, all, DROPEFFECT_MOVE},
      {false, 0, DROPEFFECT_COPY, DROPEFFECT_COPY},
      {true, MK_CONTROL, all, all},  // the drag source offers what it was given
  };
  for (const TCase& c : cases) {
    uint32_t effect = c.allowed;
    EXPECT_EQ(cb.GetDragDropEffect(c.drag, c.keys, effect), S_OK);
    EXPECT_EQ(effect, c.result) << c.keys << " " << c.allowed;
  }
}

}  // namespace

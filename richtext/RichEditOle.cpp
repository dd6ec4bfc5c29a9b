/*
 * Lists the document's embedded objects and runs their verbs through an active object that the
 * owner's ObjectServer supplies. Objects are counted by the characters of runs that carry an
 * object index, and positions also count one for each paragraph mark. GetPopupMenu finds the
 * single selected object, caches its index, RTF, server and verb list, and builds a menu whose
 * items call RunVerb. ForgetActive clears that cache, and it runs whenever the selection or the
 * object changes or the object is deleted.
 */
#include <algorithm>
#include <cstdio>

#include "RichEdit2.h"

namespace {

// A server that lists more verbs than this is not believed.
constexpr size_t kMaxVerbs = 256;

std::string HResultText(HRESULT code) {
  char text[16];
  // Gives eight hex digits; E_FAIL becomes "80004005".
  std::snprintf(text, sizeof text, "%08X", uint32_t(code));
  return text;
}

}  // namespace

HRESULT TRichEditOleCallback::DeleteObject(TOleObject* object) {
  // The cached active state is cleared before the object is closed.
  control_.ForgetActive();
  if (object) object->Close();
  return S_OK;
}

HRESULT TRichEditOleCallback::GetDragDropEffect(bool drag, uint32_t keyState, uint32_t& effect) {
  if (drag) return S_OK;  // as the source of a drag the control offers what it was given
  uint32_t wanted = DROPEFFECT_MOVE;
  if ((keyState & MK_CONTROL) && (keyState & MK_SHIFT))
    wanted = DROPEFFECT_LINK;
  else if (keyState & MK_CONTROL)
    wanted = DROPEFFECT_COPY;
  // If the allowed set lacks the wanted effect, it is left as it is. COPY|MOVE with no keys gives
  // MOVE.
  if (effect & wanted) effect = wanted;
  return S_OK;
}

void TCustomRichEditEx::SetIncludeOLE(bool on) {
  includeOLE_ = on;
  if (on && !callback_) callback_ = std::make_unique<TRichEditOleCallback>(*this);
  if (!on) {
    CloseObjects();
    callback_.reset();
  }
}

int TCustomRichEditEx::ObjectCount() const {
  int count = 0;
  for (const TRichParagraph& para : doc_.Paragraphs())
    for (const TRichRun& run : para.runs)
      if (run.object >= 0) count += int(run.text.size());
  return count;
}

int TCustomRichEditEx::ObjectPosition(int index) const {
  if (index < 0) return -1;
  int position = 0;
  for (const TRichParagraph& para : doc_.Paragraphs()) {
    for (const TRichRun& run : para.runs) {
      // Example: a paragraph "ab" followed by a one-character object run puts object 0 at position
      // 2.
      if (run.object >= 0 && index < int(run.text.size())) return position + index;
      if (run.object >= 0) index -= int(run.text.size());
      position += int(run.text.size());
    }
    ++position;  // the paragraph mark
  }
  return -1;
}

const TRichObject* TCustomRichEditEx::GetObject(int index) const {
  if (index < 0) return nullptr;
  for (const TRichParagraph& para : doc_.Paragraphs())
    for (const TRichRun& run : para.runs) {
      if (run.object < 0) continue;
      if (index < int(run.text.size()))
        return size_t(run.object) < doc_.Objects().size() ? &doc_.Objects()[size_t(run.object)]
                                                          : nullptr;
      index -= int(run.text.size());
    }
  return nullptr;
}

int TCustomRichEditEx::SelectedObject() const {
  if (selLength_ != 1) return -1;
  // The selection must be exactly one character, at the position of an object.
  for (int i = 0, n = ObjectCount(); i < n; ++i)
    if (ObjectPosition(i) == selStart_) return i;
  return -1;
}

void TCustomRichEditEx::ForgetActive() {
  active_.reset();
  activeIndex_ = -1;
  activeRtf_.clear();
  verbs_.clear();
  verbsBuilt_ = false;
  // This also frees the menu that GetPopupMenu returned earlier.
  verbMenu_.reset();
}

void TCustomRichEditEx::BuildVerbList() {
  verbMenu_.reset();
  verbs_.clear();
  verbsBuilt_ = true;
  if (!active_) return;
  for (size_t i = 0; i < kMaxVerbs; ++i) {
    TOleVerb verb;
    // The list stops at the first verb that cannot be read, has a negative number, or is not
    // marked for the container menu.
    if (!active_->Verb(i, verb) || verb.verb < 0 || !(verb.attribs & OLEVERBATTRIB_ONCONTAINERMENU))
      break;
    verbs_.push_back(std::move(verb));
  }
}

TPopupMenu* TCustomRichEditEx::GetPopupMenu() {
  if (!autoVerbMenu_ || !callback_) return PopupMenu;
  const int selected = SelectedObject();
  if (selected < 0) {
    ForgetActive();
    return PopupMenu;
  }
  const TRichObject& object = *GetObject(selected);
  // The cached menu is reused only while the selection is the same object index with the same RTF.
  if (selected != activeIndex_ || object.rtf != activeRtf_) {
    ForgetActive();
    activeIndex_ = selected;
    activeRtf_ = object.rtf;
    if (ObjectServer) active_ = ObjectServer(object);
    BuildVerbList();
    // An object with no listed verbs yields no menu at all, not the owner's PopupMenu.
    if (verbs_.empty()) return nullptr;
    verbMenu_ = std::make_unique<TPopupMenu>();
    for (size_t i = 0; i < verbs_.size(); ++i) {
      TPopupMenu::TItem item;
      item.caption = verbs_[i].name;
      item.tag = int(i);
      // The item for the primary verb is marked as the default.
      item.isDefault = verbs_[i].verb == OLEIVERB_PRIMARY;
      item.onClick = [this, i] { RunVerb(int(i)); };
      verbMenu_->items.push_back(std::move(item));
    }
  }
  return verbMenu_.get();
}

void TCustomRichEditEx::RunVerb(int index) {
  int32_t verb = index;
  // An index of 0 or below is passed on as the verb number, so 0 is the primary verb and -1 is
  // show. A positive index selects from the verb list.
  if (index > 0) {
    if (!verbsBuilt_) BuildVerbList();
    if (size_t(index) >= verbs_.size()) throw Exception("Invalid Verb");
    verb = verbs_[size_t(index)].verb;
  }
  if (activeIndex_ < 0) throw EOleError("No object is selected", E_FAIL);
  if (!active_) {
    const TRichObject* object = GetObject(activeIndex_);
    throw EOleError("No server for the object" +
                        (object && !object->className.empty() ? " " + object->className : ""),
                    E_FAIL);
  }
  const TRichObject* object = GetObject(activeIndex_);
  // The client rectangle takes the object's size in twips, or an empty rectangle when no object is
  // found.
  const TRect rect{0, 0, object ? object->widthTwips : 0, object ? object->heightTwips : 0};
  const HRESULT result = active_->DoVerb(verb, rect);
  // A negative HRESULT means failure.
  if (result < 0) throw EOleError("OLE error " + HResultText(result), result);
}

void TCustomRichEditEx::CloseObjects() {
  if (active_) active_->Close();
  ForgetActive();
}

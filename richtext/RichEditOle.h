#pragma once
// Embedded objects of the rich-edit control. Linux has no OLE: an object's data is kept and its
// result picture shown, and an object runs only when the owner gives the control a server for
// it (ObjectServer); without one an object has no verbs and running a verb reports that no
// server is there. The callback answers what a window's OLE callback answers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "Graphics.h"
#include "RichDocument.h"

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001);
constexpr HRESULT E_FAIL = int32_t(0x80004005);

// A failing OLE result in the verb path.
class EOleError : public Exception {
 public:
  EOleError(const std::string& message, HRESULT code) : Exception(message), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Verb numbers below 0 are the standard verbs.
constexpr int32_t OLEIVERB_PRIMARY = 0;
constexpr int32_t OLEIVERB_SHOW = -1;
constexpr int32_t OLEIVERB_OPEN = -2;
constexpr uint32_t OLEVERBATTRIB_ONCONTAINERMENU = 2;

struct TOleVerb {
  int32_t verb = 0;
  std::u16string name;
  uint32_t menuFlags = 0;
  uint32_t attribs = 0;
};

// A running object, as its server presents it.
class TOleObject {
 public:
  virtual ~TOleObject() = default;
  // The index-th verb; false past the last one or when it cannot be read.
  virtual bool Verb(size_t index, TOleVerb& verb) = 0;
  virtual HRESULT DoVerb(int32_t verb, const TRect& clientRect) = 0;
  // Closes without saving.
  virtual void Close() = 0;
};

// Starts the object's server; none when nothing serves the object.
using TOleServer = std::function<std::shared_ptr<TOleObject>(const TRichObject&)>;

// A popup menu as the control hands it out.
struct TPopupMenu {
  struct TItem {
    std::u16string caption;
    int tag = 0;
    bool isDefault = false;
    std::function<void()> onClick;
  };
  std::vector<TItem> items;
};

// Drop effects and key states of a drag and drop.
constexpr uint32_t DROPEFFECT_COPY = 1;
constexpr uint32_t DROPEFFECT_MOVE = 2;
constexpr uint32_t DROPEFFECT_LINK = 4;
constexpr uint32_t MK_SHIFT = 0x04;
constexpr uint32_t MK_CONTROL = 0x08;
constexpr uint32_t MK_ALT = 0x20;

class TCustomRichEditEx;

// A storage for a new object: an in-memory compound file, freed with its last holder.
struct TOleStorage {
  std::string bytes;
};
// What an object activated in place learns about its frame: no window of the platform's own,
// no accelerators.
struct TOleInPlaceFrameInfo {
  uint32_t cb = 0;
  bool fMDIApp = false;
  void* hwndFrame = nullptr;
  void* haccel = nullptr;
  uint32_t cAccelEntries = 0;
};

// The control's answers to its window's questions about objects.
class TRichEditOleCallback {
 public:
  explicit TRichEditOleCallback(TCustomRichEditEx& control) : control_(control) {}
  HRESULT ShowContainerUI(bool) { return E_NOTIMPL; }
  // A new storage for an object being inserted.
  HRESULT GetNewStorage(std::shared_ptr<TOleStorage>* storage) {
    if (!storage) return E_FAIL;
    *storage = std::make_shared<TOleStorage>();
    return S_OK;
  }
  // The frame of an object activated in place: the outputs cleared, then the frame's facts.
  HRESULT GetInPlaceContext(void** frame, void** document, TOleInPlaceFrameInfo* info) {
    if (frame) *frame = nullptr;
    if (document) *document = nullptr;
    if (!info) return E_FAIL;
    *info = TOleInPlaceFrameInfo{};
    info->cb = uint32_t(sizeof(TOleInPlaceFrameInfo));
    return S_OK;
  }
  HRESULT QueryInsertObject() { return S_OK; }
  // The object goes: the control forgets it and it is closed without saving.
  HRESULT DeleteObject(TOleObject* object);
  HRESULT QueryAcceptData() { return S_OK; }
  HRESULT ContextSensitiveHelp(bool) { return E_NOTIMPL; }
  HRESULT GetClipboardData(void** result) {
    if (result) *result = nullptr;
    return E_NOTIMPL;
  }
  // For a drop, the effect the keys ask for replaces the allowed set when the set holds it.
  HRESULT GetDragDropEffect(bool drag, uint32_t keyState, uint32_t& effect);
  HRESULT GetContextMenu(TPopupMenu** menu) {
    if (menu) *menu = nullptr;
    return S_OK;
  }

 private:
  TCustomRichEditEx& control_;
};

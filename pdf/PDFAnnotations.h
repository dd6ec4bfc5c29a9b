#pragma once
// Link annotations, URI actions and the interactive-form dictionary. A page owns its
// annotations and writes them before itself; the document's action collection writes the
// actions at the end.
#include <memory>
#include <string>
#include <vector>

#include "PDFEngine.h"
#include "PDFMisc.h"

class TPDFActions;

class TPDFAction : public TPDFObject {
 public:
  // Appends itself to the collection, which owns it.
  explicit TPDFAction(TPDFActions* actions);
  TPDFActions* Actions() const { return actions_; }
  TPDFAction* Next = nullptr;  // run after this one (not owned)

 private:
  TPDFActions* actions_;
};

class TPDFUrlAction : public TPDFAction {
 public:
  TPDFUrlAction(TPDFActions* actions, std::string url);
  void Save() override;
  const std::string& Url() const { return url_; }

 private:
  std::string url_;
};

class TPDFActions : public TPDFManager {
 public:
  explicit TPDFActions(TPDFEngine* engine) : TPDFManager(engine) {}
  void Clear() override { actions_.clear(); }
  int GetCount() override { return int(actions_.size()); }
  void Save() override;
  TPDFAction& Action(int index) { return *actions_.at(size_t(index)); }
  // Creates a URI action owned by the collection.
  TPDFUrlAction* AddUrlAction(const std::string& url);

 private:
  friend class TPDFAction;
  std::vector<std::unique_ptr<TPDFAction>> actions_;
};

// An annotation's rectangle is kept in page units (points from the bottom-left corner).
class TPDFAnnotation : public TPDFObject {
 public:
  // Takes a rectangle in page units, in any corner order; rounds each side to the nearest
  // integer (halves to even).
  TPDFAnnotation(TPDFEngine* engine, double x1, double y1, double x2, double y2);

  std::string Border = "[0 0 1]";
  uint8_t Flags = 4;  // Print
  TPDFColor Color;
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Right() const { return right_; }
  int Bottom() const { return bottom_; }

 protected:
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

class TPDFActionAnnotation : public TPDFAnnotation {
 public:
  TPDFActionAnnotation(TPDFEngine* engine, double x1, double y1, double x2, double y2,
                       TPDFAction* action);
  void Save() override;
  TPDFAction* Action() const { return action_; }
  uint8_t Highlight = 1;  // 0 none, 1 invert, 2 outline, 3 push

 private:
  TPDFAction* action_;
};

// A link to a URL over a rectangle in page units: a URI action in actions and an invisible
// link annotation ([0 0 0] border), which the caller (the page) owns.
std::unique_ptr<TPDFActionAnnotation> MakeUrlLink(TPDFEngine* engine, TPDFActions& actions,
                                                  double x1, double y1, double x2, double y2,
                                                  const std::string& url);

// Form fields: nothing in this program creates one, so they write no object of their own.
class TPDFAcroFormAnnotation : public TPDFAnnotation {
 public:
  using TPDFAnnotation::TPDFAnnotation;
  void Save() override {}
};

class TPDFInputAnnotation : public TPDFAcroFormAnnotation {
 public:
  using TPDFAcroFormAnnotation::TPDFAcroFormAnnotation;
  bool Calculate = false;
};

class TPDFAcroForms : public TPDFManager {
 public:
  explicit TPDFAcroForms(TPDFEngine* engine) : TPDFManager(engine) {}
  void Clear() override;
  int GetCount() override { return fields_.empty() && owned_.empty() ? 0 : 1; }
  void Save() override;

  // Fields belong to their pages; the form only lists them.
  void AddField(TPDFAcroFormAnnotation* field) { fields_.push_back(field); }
  void AddFont(const std::string& alias, TPDFObject* font) { fonts_.push_back({alias, font}); }
  void AddObject(std::unique_ptr<TPDFObject> object) { owned_.push_back(std::move(object)); }

 private:
  struct TFontRef {
    std::string Alias;
    TPDFObject* Font;
  };
  std::vector<TPDFAcroFormAnnotation*> fields_;
  std::vector<TFontRef> fonts_;
  std::vector<std::unique_ptr<TPDFObject>> owned_;
};

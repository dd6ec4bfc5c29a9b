/*
 * Writes URI actions, link annotations and the interactive-form dictionary as PDF objects through
 * the engine. Actions live in a TPDFActions collection that saves them all in one pass, while a
 * link annotation refers to its action only by object ID. Annotation rectangles are normalised and
 * rounded once, at construction. The form dictionary saves the objects it owns before itself, then
 * lists the page-owned fields and those objects in /Fields.
 */
#include "PDFAnnotations.h"

#include <cmath>

namespace {
// Nearest integer, halves to even; values PDF cannot hold as integers are clamped.
int RoundCoord(double v) {
  // NaN and infinities become 0, so the rectangle never holds a non-number.
  if (!std::isfinite(v)) return 0;
  // In the default rounding mode nearbyint sends halves to even: 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(v);
  // The bounds are symmetric at 2147483647, so 3e9 becomes 2147483647 before the int conversion,
  // which could not hold it.
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return int(r);
}
}  // namespace

TPDFAction::TPDFAction(TPDFActions* actions) : TPDFObject(actions->Engine()), actions_(actions) {}

TPDFUrlAction::TPDFUrlAction(TPDFActions* actions, std::string url)
    : TPDFAction(actions), url_(std::move(url)) {}

void TPDFUrlAction::Save() {
  engine_->StartObj(GetID());
  engine_->SaveToStream("/S /URI /URI " + CryptString(url_));
  // Next is written only as a reference; the chained action is a separate object and is saved by
  // whoever owns it.
  if (Next) engine_->SaveToStream("/Next " + RefStr(Next->GetID()));
  engine_->CloseObj();
}

TPDFUrlAction* TPDFActions::AddUrlAction(const std::string& url) {
  // The raw pointer stays valid after later push_backs because the vector moves the unique_ptr,
  // not the action; it dies on Clear.
  auto action = std::make_unique<TPDFUrlAction>(this, url);
  auto* raw = action.get();
  actions_.push_back(std::move(action));
  return raw;
}

void TPDFActions::Save() {
  for (auto& a : actions_) a->Save();
}

TPDFAnnotation::TPDFAnnotation(TPDFEngine* engine, double x1, double y1, double x2, double y2)
    : TPDFObject(engine) {
  // After normalising, (x1, y1) is the lower-left and (x2, y2) the upper-right corner, so the four
  // sides follow directly.
  NormRectExt(x1, y1, x2, y2);
  left_ = RoundCoord(x1);
  bottom_ = RoundCoord(y1);
  right_ = RoundCoord(x2);
  top_ = RoundCoord(y2);
}

TPDFActionAnnotation::TPDFActionAnnotation(TPDFEngine* engine, double x1, double y1, double x2,
                                           double y2, TPDFAction* action)
    : TPDFAnnotation(engine, x1, y1, x2, y2), action_(action) {}

void TPDFActionAnnotation::Save() {
  engine_->StartObj(GetID());
  engine_->SaveToStream("/Type /Annot");
  engine_->SaveToStream("/Subtype /Link");
  engine_->SaveToStream("/Border " + Border);
  // Index 1 (invert) has no entry and writes no /H; values above 3 write none either.
  static const char* const kHighlight[] = {"/H /N", nullptr, "/H /O", "/H /P"};
  if (Highlight < 4 && kHighlight[Highlight]) engine_->SaveToStream(kHighlight[Highlight]);
  // Only the low seven flag bits are written, so the default 4 gives "/F 4".
  engine_->SaveToStream("/F " + IStr(Flags & 0x7F));
  engine_->SaveToStream("/C [" + ColorStr(Color) + " ]");
  engine_->SaveToStream("/Rect [" + RectStr(left_, bottom_, right_, top_) + "]");
  // A null action leaves out /A, so the link does nothing when clicked.
  if (action_) engine_->SaveToStream("/A " + RefStr(action_->GetID()));
  engine_->CloseObj();
}

std::unique_ptr<TPDFActionAnnotation> MakeUrlLink(TPDFEngine* engine, TPDFActions& actions,
                                                  double x1, double y1, double x2, double y2,
                                                  const std::string& url) {
  TPDFUrlAction* action = actions.AddUrlAction(url);
  auto link = std::make_unique<TPDFActionAnnotation>(engine, x1, y1, x2, y2, action);
  // A border width of 0 draws nothing around the link.
  link->Border = "[0 0 0]";
  return link;
}

void TPDFAcroForms::Clear() {
  fields_.clear();
  fonts_.clear();
  owned_.clear();
}

void TPDFAcroForms::Save() {
  // With no fields and no owned objects the form writes no dictionary at all.
  if (GetCount() == 0) return;
  for (auto& o : owned_) o->Save();
  engine_->StartObj(GetID());
  std::string fields = "/Fields [";
  for (auto* f : fields_) fields += RefStr(f->GetID()) + " ";
  for (auto& o : owned_) fields += RefStr(o->GetID()) + " ";
  engine_->SaveToStream(fields + "]");
  engine_->SaveToStream("/DR <<");
  std::string fonts = "/Font <<";
  for (auto& f : fonts_) fonts += "/" + f.Alias + " " + RefStr(f.Font->GetID());
  engine_->SaveToStream(fonts);
  engine_->SaveToStream(">> >>");
  // The calculation order lists only input fields with Calculate set; the dynamic_cast skips every
  // other field kind.
  std::string co = "/CO [";
  for (auto* f : fields_) {
    auto* input = dynamic_cast<TPDFInputAnnotation*>(f);
    if (input && input->Calculate) co += RefStr(f->GetID()) + " ";
  }
  engine_->SaveToStream(co + "]");
  engine_->CloseObj();
}

/*
 * Collects named destinations, JavaScript functions and embedded files, and writes them when Save
 * is called. Each non-empty group becomes a single-node name tree, followed by the objects its
 * keys point to. Last comes the names dictionary, which refers to each tree written. Object
 * numbers for the entries are reserved before the tree, so the tree can refer to objects written
 * after it. Destination page numbers are read through GetID only at save time.
 */
#include "PDFNames.h"

#include <algorithm>

#include "Exception.h"
#include "PDFMisc.h"

namespace {
template <typename T>
void CheckNew(const std::vector<T>& entries, const std::string& name) {
  // The scan runs before push_back, so a duplicate name throws and leaves the list unchanged.
  for (const auto& e : entries)
    if (e.Name == name) throw Exception("Name already exists: " + name);
}

// Name trees need their keys in byte order.
template <typename T>
std::vector<const T*> Sorted(const std::vector<T>& entries) {
  // The sorted list holds pointers into entries, so it stays valid only while that vector is not
  // changed. std::string comparison orders keys by unsigned byte value.
  std::vector<const T*> out;
  for (const auto& e : entries) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->Name < b->Name; });
  return out;
}

// A name tree of one leaf: a number for each entry's object, then the tree holding the sorted
// keys with references to them. Returns the tree's number and the entries' numbers.
template <class T>
std::pair<int, std::vector<int>> WriteNameTree(TPDFEngine& engine,
                                               const std::vector<const T*>& sorted) {
  std::vector<int> ids;
  // Every entry gets its number before the tree takes one. For example, three entries get ids n,
  // n+1 and n+2, and the tree gets n+3.
  for (size_t i = 0; i < sorted.size(); ++i) ids.push_back(engine.GetNextID());
  const int tree = engine.GetNextID();
  engine.StartObj(tree);
  engine.SaveToStream("/Names [");
  for (size_t i = 0; i < sorted.size(); ++i)
    engine.SaveToStream(engine.CryptString(sorted[i]->Name, tree) + " " + RefStr(ids[i]));
  engine.SaveToStream("]");
  engine.CloseObj();
  return {tree, ids};
}
}  // namespace

void TPDFNames::AddDestination(const std::string& name, TPDFObject* page, double top) {
  if (!page) throw Exception("Destination without a page: " + name);
  CheckNew(dests_, name);
  dests_.push_back({name, page, top});
}

void TPDFNames::AddJavaScript(const std::string& name, const std::string& params,
                              const std::string& body) {
  CheckNew(scripts_, name);
  scripts_.push_back({name, params, body});
}

void TPDFNames::AddEmbeddedFile(const std::string& name, const std::string& data) {
  CheckNew(files_, name);
  files_.push_back({name, data});
}

void TPDFNames::Clear() {
  dests_.clear();
  scripts_.clear();
  files_.clear();
}

int TPDFNames::GetCount() {
  // There is one names dictionary, so the count is 1 as soon as any group has an entry.
  return dests_.empty() && scripts_.empty() && files_.empty() ? 0 : 1;
}

int TPDFNames::SaveDestinations() {
  if (dests_.empty()) return 0;
  auto sorted = Sorted(dests_);
  const auto [tree, ids] = WriteNameTree(*engine_, sorted);
  for (size_t i = 0; i < sorted.size(); ++i) {
    engine_->StartObj(ids[i]);
    engine_->SaveToStream("/D [" + RefStr(sorted[i]->Page->GetID()) + " /FitH " +
                          FloatStr(sorted[i]->Top) + "]");
    engine_->CloseObj();
  }
  return tree;
}

int TPDFNames::SaveJavaScript() {
  if (scripts_.empty()) return 0;
  auto sorted = Sorted(scripts_);
  const auto [tree, ids] = WriteNameTree(*engine_, sorted);
  for (size_t i = 0; i < sorted.size(); ++i) {
    const auto& s = *sorted[i];
    engine_->StartObj(ids[i]);
    // The body is wrapped as a named function and encrypted with the action's own number. For
    // example, name f, params a and body "return a" give "function f(a){return a}".
    engine_->SaveToStream(
        "/S /JavaScript /JS " +
        engine_->CryptString("function " + s.Name + "(" + s.Params + "){" + s.Body + "}", ids[i]));
    engine_->CloseObj();
  }
  return tree;
}

int TPDFNames::SaveEmbeddedFiles() {
  if (files_.empty()) return 0;
  auto sorted = Sorted(files_);
  const auto [tree, specs] = WriteNameTree(*engine_, sorted);
  for (size_t i = 0; i < sorted.size(); ++i) {
    const auto& f = *sorted[i];
    // The file stream's number is taken only after the specification numbers are reserved. The
    // stream is written first so the specification can reference it. /Size is the byte count of
    // Data.
    int stream = engine_->GetNextID();
    engine_->StartObj(stream);
    engine_->SaveToStream("/Type /EmbeddedFile");
    engine_->SaveToStream("/Params <</Size " + IStr(int64_t(f.Data.size())) + ">>");
    engine_->SaveStreamData(stream, f.Data, true);
    engine_->StartObj(specs[i]);
    engine_->SaveToStream("/Type /Filespec /F " + engine_->CryptString(f.Name, specs[i]));
    engine_->SaveToStream("/EF <</F " + RefStr(stream) + ">>");
    engine_->CloseObj();
  }
  return tree;
}

void TPDFNames::Save() {
  if (GetCount() == 0) return;
  // Each helper returns 0 for an empty group, and a 0 tree number leaves that key out of the
  // dictionary below.
  int dests = SaveDestinations();
  int scripts = SaveJavaScript();
  int files = SaveEmbeddedFiles();
  engine_->StartObj(GetID());
  if (dests) engine_->SaveToStream("/Dests " + RefStr(dests));
  if (scripts) engine_->SaveToStream("/JavaScript " + RefStr(scripts));
  if (files) engine_->SaveToStream("/EmbeddedFiles " + RefStr(files));
  engine_->CloseObj();
}

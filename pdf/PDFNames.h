#pragma once
// The document's name dictionary with three name trees: named destinations, document-level
// JavaScript and embedded files. Each tree is one node whose keys are sorted byte-wise.
#include <string>
#include <vector>

#include "PDFEngine.h"

class TPDFNames : public TPDFManager {
 public:
  explicit TPDFNames(TPDFEngine* engine) : TPDFManager(engine) {}

  // Each name may be used once per tree; "Name already exists" otherwise.
  void AddDestination(const std::string& name, TPDFObject* page, double top);
  void AddJavaScript(const std::string& name, const std::string& params, const std::string& body);
  void AddEmbeddedFile(const std::string& name, const std::string& data);

  void Clear() override;
  int GetCount() override;
  void Save() override;

 private:
  struct TDestination {
    std::string Name;
    TPDFObject* Page;
    double Top;
  };
  struct TJavaScript {
    std::string Name, Params, Body;
  };
  struct TEmbeddedFile {
    std::string Name, Data;
  };
  int SaveDestinations();
  int SaveJavaScript();
  int SaveEmbeddedFiles();

  std::vector<TDestination> dests_;
  std::vector<TJavaScript> scripts_;
  std::vector<TEmbeddedFile> files_;
};

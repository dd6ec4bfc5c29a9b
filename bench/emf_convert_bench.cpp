// The metafile converter against LibreOffice's metafile import on the corpus pictures
// (tests/fixtures/emf): each picture becomes a one-page PDF, ours in process, LibreOffice's by
// "soffice --convert-to pdf" of the same files in one run (when soffice is installed). Prints
// the time per page and the total size of each, and the ratios, all measured in this run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Graphics.h"
#include "Interleaved.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "Streams.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One page of the picture's own size at 96 dpi, as Save to PDF makes it.
std::string Convert(const std::string& emf) {
  TMetafile mf;
  mf.LoadFromBytes(emf);
  TMemoryStream out;
  TPDFDocument doc;
  doc.OutputStream = &out;
  doc.SetResolution(96);
  doc.BeginDoc();
  TPDFPage& page = doc.CurrentPage();
  page.SetHeight(std::max(1, mf.Height()));
  page.SetWidth(std::max(1, mf.Width()));
  page.PlayMetaFile(mf);
  doc.EndDoc();
  return std::string(out.Data());
}

bool HaveSoffice() {
  return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

}  // namespace

int main() {
  const fs::path corpus = fs::path(ZP_SOURCE_DIR) / "tests" / "fixtures" / "emf";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".emf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::printf("no metafiles in %s\n", corpus.c_str());
    return 1;
  }
  std::vector<std::string> emfs;
  for (const auto& f : files) emfs.push_back(ReadAll(f));

  // Ours: every picture converted kRepeat times a round. LibreOffice: one soffice run over every
  // picture and one over the first alone, so that its start-up falls out of the difference.
  constexpr int kRepeat = 20;
  size_t ourBytes = 0;
  std::vector<TWorkload> loads = {{"ours", [&] {
                                     size_t bytes = 0;
                                     for (int r = 0; r < kRepeat; ++r)
                                       for (const auto& emf : emfs) bytes += Convert(emf).size();
                                     ourBytes = bytes / kRepeat;
                                   }}};
  const fs::path out = fs::temp_directory_path() / ("zp_emf_bench_" + std::to_string(getpid()));
  auto soffice = [&](size_t count) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::string command = "soffice --headless --convert-to pdf --outdir '" + out.string() + "'";
    for (size_t i = 0; i < count; ++i) command += " '" + files[i].string() + "'";
    command += " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("soffice failed");
  };
  const bool peer = HaveSoffice() && files.size() > 1;
  if (peer) {
    loads.push_back({"LO all", [&] { soffice(files.size()); }});
    loads.push_back({"LO first", [&] { soffice(1); }});
  }
  std::vector<TTiming> t = RunInterleaved(loads, peer ? 5 : 9);
  const double perPage = 1.0 / (kRepeat * double(emfs.size()));
  std::printf("pictures: %zu, %d interleaved rounds\n", emfs.size(), peer ? 5 : 9);
  std::printf("ours:        %.3f ms per page [%.3f .. %.3f], %zu bytes in all\n",
              t[0].median * perPage, t[0].low * perPage, t[0].high * perPage, ourBytes);
  if (!peer) {
    std::printf("LibreOffice: not installed, no ratio\n");
    return 0;
  }
  size_t theirBytes = 0;
  soffice(files.size());
  for (const auto& f : files) {
    const fs::path pdf = out / f.filename().replace_extension(".pdf");
    if (fs::exists(pdf)) theirBytes += size_t(fs::file_size(pdf));
  }
  fs::remove_all(out);
  const double n = double(files.size() - 1);
  const double theirs = (t[1].median - t[2].median) / n;
  const double low = (t[1].low - t[2].high) / n, high = (t[1].high - t[2].low) / n;
  std::printf("LibreOffice: %.3f ms per page [%.3f .. %.3f] without its start-up, %zu bytes\n",
              theirs, low, high, theirBytes);
  const double ours = t[0].median * perPage;
  std::printf("ours / LibreOffice: %.3fx  (%.3f .. %.3f); output %.2f of LibreOffice's size\n",
              ours / theirs, t[0].low * perPage / std::max(high, 1e-9),
              t[0].high * perPage / std::max(low, 1e-9), double(ourBytes) / double(theirBytes));
  return 0;
}

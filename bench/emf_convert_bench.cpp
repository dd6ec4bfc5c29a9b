// The metafile converter against LibreOffice's metafile import on the corpus pictures
// (tests/fixtures/emf): each picture becomes a one-page PDF, ours in process, LibreOffice's by
// "soffice --convert-to pdf" of the same files in one run (when soffice is installed). Prints
// the time per page and the total size of each, and the ratios, all measured in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Graphics.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "Streams.h"

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point since) {
  return std::chrono::duration<double>(TClock::now() - since).count();
}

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

  // Ours: every picture converted several times; the best of three rounds.
  constexpr int kRepeat = 20;
  double best = 1e9;
  size_t ourBytes = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = TClock::now();
    size_t bytes = 0;
    for (int r = 0; r < kRepeat; ++r)
      for (const auto& emf : emfs) bytes += Convert(emf).size();
    best = std::min(best, Seconds(start));
    ourBytes = bytes / kRepeat;
  }
  const double ourPerPage = best / (kRepeat * double(emfs.size()));
  std::printf("pictures: %zu\n", emfs.size());
  std::printf("ours:        %.3f ms per page, %zu bytes in all\n", ourPerPage * 1e3, ourBytes);

  if (!HaveSoffice()) {
    std::printf("LibreOffice: not installed, no ratio\n");
    return 0;
  }
  const fs::path out = fs::temp_directory_path() / ("zp_emf_bench_" + std::to_string(getpid()));
  fs::create_directories(out);
  std::string command = "soffice --headless --convert-to pdf --outdir '" + out.string() + "'";
  for (const auto& f : files) command += " '" + f.string() + "'";
  command += " >/dev/null 2>&1";
  const auto start = TClock::now();
  const int status = std::system(command.c_str());
  const double theirs = Seconds(start);
  size_t theirBytes = 0;
  for (const auto& f : files) {
    const fs::path pdf = out / f.filename().replace_extension(".pdf");
    if (fs::exists(pdf)) theirBytes += size_t(fs::file_size(pdf));
  }
  fs::remove_all(out);
  if (status != 0 || theirBytes == 0) {
    std::printf("LibreOffice: conversion failed\n");
    return 0;
  }
  const double theirPerPage = theirs / double(files.size());
  std::printf("LibreOffice: %.3f ms per page, %zu bytes in all\n", theirPerPage * 1e3, theirBytes);
  std::printf("ratio: ours %.1fx faster, output %.2f of LibreOffice's size\n",
              theirPerPage / ourPerPage, double(ourBytes) / double(theirBytes));
  return 0;
}

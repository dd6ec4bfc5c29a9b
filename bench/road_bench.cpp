// The whole road of a large printout: 10,000 questions of the demo bank (its 630 questions
// over and over) through the exercise report (every page prepared) and the metafile converter
// into one PDF file, against pdflatex typesetting the same text (pdftotext of our PDF) into a
// PDF of its own. Medians over interleaved rounds, with quartiles and the ratio.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "IBBlob.h"
#include "IBDatabase.h"
#include "IBSQL.h"
#include "Interleaved.h"
#include "MarkAllocation.h"
#include "PDFDocument.h"
#include "PDFPages.h"
#include "QRExercise.h"
#include "QuestionDigest.h"
#include "StringsPrintouts.h"

namespace fs = std::filesystem;

namespace {

constexpr int kQuestions = 10000;

struct TRow {
  int id, type, graphic, doc;
};

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error("failed: " + command);
  }
  return out;
}

void Fill(TfQRExercise& r, TStringProxy& strings, const std::vector<TRow>& rows) {
  r.Strings = &strings;
  r.Title = "Revision";
  r.Subject = "Grade 10";
  r.AnswerSpaceNote = strings.GetString(167);
  r.Mode = 0;
  r.MarkDefaults = std::make_unique<TMarkAllocationContainer>(kDefaultMarkAllocation);
  r.RootOrder = std::make_unique<TQuestionPrintOrder>();
  for (const TRow& row : rows) r.RootOrder->Add(row.id, row.graphic, row.type, row.doc);
  r.RootOrder->Build(false, false, {1, 2, 3, 4, 5});
  for (int32_t i = 0; i < r.RootOrder->GetAddendumCount(); ++i)
    r.AddendumNames.push_back({"Addendum " + std::to_string(i + 1), r.RootOrder->GetAddendumID(i)});
  r.QuestionCount = int32_t(rows.size());
}

// What the print options do on Print: every picked record read (the distinct keys, 500 to a
// statement), its marks counted for the total the title block prints, and the packed records
// handed to the report, which then reads none of them again.
void ReadAsTheOptionsDo(TIBDatabase& db, const std::vector<TRow>& rows, TfQRExercise& r) {
  TIBTransaction tr(&db);
  tr.StartTransaction();
  std::vector<int32_t> keys;
  for (const TRow& row : rows) keys.push_back(row.id);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::unordered_map<int32_t, int32_t> marks;
  for (size_t at = 0; at < keys.size(); at += 500) {
    std::string list;
    for (size_t i = at; i < keys.size() && i < at + 500; ++i)
      list += (list.empty() ? "" : ",") + std::to_string(keys[i]);
    TIBSQL q(&db, &tr);
    q.SQL.Add("SELECT \"QuestionID\", \"Type\", \"StemData\", \"MarkAllocation\"");
    q.SQL.Add("FROM Questions WHERE \"QuestionID\" IN (" + list + ")");
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
      std::string stem = IBReadBlob(db, tr, q.Fields(2).AsQuad());
      const int32_t id = q.Fields(0).AsInteger();
      marks[id] =
          PrintMarks(q.Fields(1).AsInteger(), stem, q.Fields(3).AsInteger(), *r.MarkDefaults);
      r.PackedStems.emplace(id, std::move(stem));
    }
  }
  int64_t total = 0;
  for (const TRow& row : rows) total += marks[row.id];
  tr.Commit();
  r.TotalMarks = int32_t(std::min<int64_t>(total, INT32_MAX));
}

// The whole road from Print: the records read as the options read them, every page of the
// report prepared, and all of them written into one PDF as the preview's export writes it.
[[gnu::noinline]] int WritePdf(TIBDatabase& db, TStringProxy& strings,
                               const std::vector<TRow>& rows, const std::string& path) {
  TfQRExercise r(&db);
  Fill(r, strings, rows);
  ReadAsTheOptionsDo(db, rows, r);
  r.Prepare();
  TQRPrinter& printer = r.ReportBody.QRPrinter();
  TPDFDocument doc;
  doc.SetFileName(path);
  doc.SetResolution(96);
  doc.BeginDoc();
  for (int i = 1; i <= printer.PageCount(); ++i) {
    if (i > 1) doc.NewPage();
    std::unique_ptr<TMetafile> page = printer.GetPage(i);
    TPDFPage& p = doc.CurrentPage();
    p.SetWidth(page->Width());
    p.SetHeight(page->Height());
    const double scale = 96.0 / printer.Resolution;
    p.PlayMetaFile(*page, 0, 0, scale, scale);
  }
  doc.EndDoc();
  return printer.PageCount();
}

// From the teacher's Print to the first page on screen: the records read as above, then the
// report generates until its first page is there (the preview shows each page as it comes;
// here generation stops at the first).
void FirstPage(TIBDatabase& db, TStringProxy& strings, const std::vector<TRow>& rows) {
  TfQRExercise r(&db);
  Fill(r, strings, rows);
  ReadAsTheOptionsDo(db, rows, r);
  TQRPrinter& printer = r.ReportBody.QRPrinter();
  printer.OnPageAvailable = [&printer](int32_t) { printer.Cancel(); };
  r.Prepare();
  if (printer.PageCount() < 1) throw std::runtime_error("no first page");
}

// Latin-1 signs that latin1.def sets only in math mode, as the text commands that set them.
const char* MathInText(uint32_t cp) {
  switch (cp) {
    case 0xAC:
      return "\\textlnot{}";
    case 0xB1:
      return "\\textpm{}";
    case 0xB2:
      return "\\textsuperscript{2}";
    case 0xB3:
      return "\\textsuperscript{3}";
    case 0xB5:
      return "\\textmu{}";
    case 0xB9:
      return "\\textsuperscript{1}";
    case 0xD7:
      return "\\texttimes{}";
    case 0xF7:
      return "\\textdiv{}";
    default:
      return nullptr;
  }
}

// pdftotext's text as a LaTeX document on the same paper: a line a line, a page a page;
// characters outside Latin-1 (which plain pdflatex cannot set) become '?'.
std::string LatexOf(const std::string& text) {
  std::string tex =
      "\\documentclass[10pt]{article}\n\\usepackage[a4paper,margin=2cm]{geometry}\n"
      "\\usepackage[T1]{fontenc}\n\\usepackage[latin1]{inputenc}\n"
      "\\setlength{\\parindent}{0pt}\n\\begin{document}\n";
  std::string line;
  auto flush = [&] {
    if (!line.empty()) tex += line + "\\par\n";
    line.clear();
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
      cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0) {
      len = c >= 0xF0 ? 4 : 3;
      cp = '?';
    }
    i += len;
    if (cp == '\n') {
      flush();
    } else if (cp == '\f') {
      flush();
      tex += "\\newpage\n";
    } else if (std::string_view("\\{}$&#^_%~").find(char(cp)) != std::string_view::npos &&
               cp < 128) {
      line += cp == '\\'  ? "\\textbackslash{}"
              : cp == '^' ? "\\textasciicircum{}"
              : cp == '~' ? "\\textasciitilde{}"
                          : std::string("\\") + char(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      line += char(cp);
    } else if (const char* math = MathInText(cp)) {
      line += math;
    } else if (cp >= 0xA0 && cp <= 0xFF) {
      line += char(cp);
    } else if (cp != '\r') {
      line += '?';
    }
  }
  flush();
  return tex + "\\end{document}\n";
}

}  // namespace

// Arguments: the number of rounds, or "once [copy.pdf]" to write the PDF a single time (for a
// profiler, or to compare the output of two builds).
int main(int argc, char** argv) {
  const bool once = argc > 1 && std::string(argv[1]) == "once";
  const int rounds = argc > 1 && !once ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path dir = fs::temp_directory_path() / ("zp_road_" + std::to_string(getpid()));
  fs::create_directories(dir);
  Run("'" ZP_BINARY_DIR "/tools/zephlin-demo-bank' --out '" + dir.string() + "' 2>&1");
  TIBDatabase db;
  db.DatabaseName = (dir / "zephlin-demo.fdb").string();
  db.Params.Add("user_name=SYSDBA");
  db.Params.Add("lc_ctype=WIN1252");
  db.Open();
  TIBTransaction tr(&db);
  std::vector<TRow> bank;
  {
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SQL.Add("SELECT \"QuestionID\", \"Type\", \"GraphicID\", \"DocID\" FROM Questions");
    q.SQL.Add("ORDER BY \"QuestionID\"");
    for (q.ExecQuery(); !q.Eof(); q.Next())
      bank.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
                      q.Fields(3).AsInteger()});
    tr.Commit();
  }
  std::vector<TRow> rows;
  for (int i = 0; i < kQuestions; ++i) rows.push_back(bank[size_t(i) % bank.size()]);
  tr.SetDefaultDatabase(&db);
  TKVStringProxy_Printout strings(&db, &tr);
  strings.SetLanguage(1);

  const std::string ours = (dir / "zephlin-road.pdf").string();
  int pages = WritePdf(db, strings, rows, ours);
  if (once) {
    std::printf("%d pages written once\n", pages);
    if (argc > 2) fs::copy_file(ours, argv[2], fs::copy_options::overwrite_existing);
    db.Close();
    fs::remove_all(dir);
    return 0;
  }
  std::vector<TTiming> first =
      RunInterleaved({{"first page", [&] { FirstPage(db, strings, rows); }}}, rounds * 3);
  std::vector<TWorkload> loads = {{"zephlin", [&] { pages = WritePdf(db, strings, rows, ours); }}};
  const bool peer = std::system("command -v pdflatex >/dev/null 2>&1") == 0;
  if (peer) {
    std::ofstream((dir / "road.tex").string(), std::ios::binary)
        << LatexOf(Run("pdftotext -layout '" + ours + "' -"));
    const std::string latex = "cd '" + dir.string() +
                              "' && pdflatex -interaction=batchmode -halt-on-error road.tex "
                              ">/dev/null 2>&1";
    loads.push_back({"pdflatex", [latex] {
                       if (std::system(latex.c_str()) != 0)
                         throw std::runtime_error("pdflatex failed: " + latex);
                     }});
  }
  std::vector<TTiming> t = RunInterleaved(loads, rounds);
  std::printf("%d questions of %zu, %d pages, %d interleaved rounds\n", kQuestions, bank.size(),
              pages, rounds);
  std::printf("first page: read and count every record, generate until page 1 exists\n");
  PrintTimings(first);
  std::printf("aim: at most 50 ms of wall clock\n");
  std::printf(
      "zephlin: read every record, prepare every page, write the PDF; pdflatex: the same "
      "text\n");
  PrintTimings(t);
  std::printf("zephlin %lld bytes\n", (long long)fs::file_size(ours));
  if (peer) {
    std::printf("pdflatex %lld bytes\n", (long long)fs::file_size(dir / "road.pdf"));
    PrintRatio(t[0], t[1]);
    std::printf("aim: at most 1.0x\n");
  } else {
    std::printf("pdflatex: not installed, no ratio\n");
  }
  db.Close();
  fs::remove_all(dir);
  return 0;
}

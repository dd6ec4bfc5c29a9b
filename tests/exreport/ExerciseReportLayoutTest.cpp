// Where the printouts of the bank break their pages, read from the PDF as pdftotext and pdftoppm
// see it: no page ends with a question title, a cluster text or an addendum heading; no page
// holds the summary alone; no page is left more than a third blank in front of a text that then
// runs on over the next page; the text is drawn top to bottom, so that text extraction reads each
// heading before what it heads; and no question, nor a cluster with its questions, that fits a
// page runs over a page break. Every exercise of the small bank in every printout type and both
// languages; ZP_FULL_BANK=1 runs the whole demo bank in both addenda modes instead.
#include <cstring>
#include <regex>

#include "Encoding.h"
#include "ExerciseReportFixture.h"

namespace {

struct TWord {
  double x0, y0, x1, y1;
  std::string text;
};
struct TLine {
  double x0 = 1e9, y0 = 1e9, y1 = 0;
  std::string text;
};
struct TPdfPage {
  std::vector<TWord> drawn;  // in drawing order (pdftotext -raw)
  std::vector<TLine> lines;  // as pdftotext groups them
  double lastInk = 0;        // the lowest ink above the footer, points
};

const std::regex kWord(
    R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");

std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&apos;", "'"},
                                                          {"&#39;", "'"},   {"&amp;", "&"}};
  for (auto [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  return s;
}

// The words of each page of a pdftotext -bbox output, split at its page elements.
std::vector<std::vector<TWord>> WordsByPage(const std::string& html) {
  std::vector<std::vector<TWord>> pages;
  std::istringstream in(html);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    std::smatch m;
    if (!pages.empty() && std::regex_search(line, m, kWord))
      pages.back().push_back(
          {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
  }
  return pages;
}

// Lines of pdftotext -bbox-layout, per page.
std::vector<std::vector<TLine>> LinesByPage(const std::string& html) {
  std::vector<std::vector<TLine>> pages;
  std::istringstream in(html);
  TLine* open = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    if (line.find("<line ") != std::string::npos && !pages.empty()) {
      pages.back().emplace_back();
      open = &pages.back().back();
    }
    std::smatch m;
    if (open && std::regex_search(line, m, kWord)) {
      open->x0 = std::min(open->x0, std::stod(m[1]));
      open->y0 = std::min(open->y0, std::stod(m[2]));
      open->y1 = std::max(open->y1, std::stod(m[4]));
      open->text += (open->text.empty() ? "" : " ") + Unescape(m[5]);
    }
  }
  return pages;
}

// The lowest row with ink of each page between top and bottom (points), from a gray rendering.
std::vector<double> LastInk(const std::string& pdf, double top, double bottom) {
  const fs::path prefix = fs::path(pdf).replace_extension("");
  RunTool("pdftoppm -r 24 -gray '" + pdf + "' '" + prefix.string() + "'");
  std::vector<double> out;
  for (int p = 1;; ++p) {
    fs::path file;
    for (const char* digits : {"%d", "%02d", "%03d"}) {
      char name[16];
      std::snprintf(name, sizeof name, digits, p);
      const fs::path candidate = prefix.string() + "-" + name + ".pgm";
      if (fs::exists(candidate)) file = candidate;
    }
    if (file.empty()) break;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<unsigned char> pixels(size_t(w) * size_t(h));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    fs::remove(file);
    const double ptPerRow = 72.0 / 24;
    double last = top;
    for (int y = 0; y < h; ++y) {
      const double rowTop = y * ptPerRow, rowBottom = rowTop + ptPerRow;
      if (rowTop < top || rowBottom > bottom) continue;
      for (int x = 0; x < w; ++x)
        if (pixels[size_t(y) * size_t(w) + size_t(x)] < 160) {
          last = rowBottom;
          break;
        }
    }
    out.push_back(last);
  }
  return out;
}

// A printout string (WIN1252) as a regular expression of the text pdftotext gives: "%d" any
// number, "%s" any text, white space as pdftotext may space it.
std::string Pattern(const std::string& caption) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string text = std::regex_replace(Win1252ToUtf8(caption), special, R"(\$&)");
  text = std::regex_replace(text, std::regex("%d"), R"(\d+)");
  text = std::regex_replace(text, std::regex("%s"), ".*");
  return std::regex_replace(text, std::regex(R"(\s+)"), R"(\s*)");
}

}  // namespace

class LayoutReport : public ExerciseReport {
 protected:
  struct TKinds {
    std::regex title, cluster, heading, summary, memo;
  };
  TKinds Kinds() {
    TKinds k;
    k.title = std::regex("^" + Pattern(strings->GetString(125)) + R"(\s*\d+:.*)");
    std::string clusters;
    for (int id = 144; id <= 151; ++id)
      clusters += (clusters.empty() ? "" : "|") + ("(" + Pattern(strings->GetString(id)) + ")");
    k.cluster = std::regex("^(" + clusters + ")$");
    k.heading = std::regex(R"(^Addendum \d+$)");
    k.summary = std::regex(R"(^\d+ ()" + Pattern(strings->GetString(126)) + "|" +
                           Pattern(strings->GetString(125)) + R"(), \d+ .*$)");
    k.memo = std::regex(R"(^\d+\.( .*)?$)");
    return k;
  }

  // Checks one printout; the failures name it.
  void Check(TfQRExercise& report, const std::string& name) {
    SCOPED_TRACE(name);
    report.Prepare();
    const std::string pdf = WritePdf(report, "layout.pdf");
    const auto drawn = WordsByPage(RunToolStdout("pdftotext -raw -bbox '" + pdf + "' -").out);
    const auto lines = LinesByPage(RunToolStdout("pdftotext -bbox-layout '" + pdf + "' -").out);
    const TQRPage& page = report.ReportBody.Page;
    const double pt = 72 / 25.4;
    const double top = page[TQRPage::TopMargin] * pt;
    const double bottom = (page[TQRPage::Length] - page[TQRPage::BottomMargin]) * pt -
                          PixelsToMM(report.qrbFooter->Height) * pt;
    const std::vector<double> ink = LastInk(pdf, top, bottom);
    ASSERT_EQ(drawn.size(), lines.size());
    ASSERT_EQ(ink.size(), lines.size());
    const TKinds k = Kinds();
    auto starts = [&](const TLine& l) {
      return std::regex_match(l.text, k.title) || std::regex_match(l.text, k.cluster) ||
             std::regex_match(l.text, k.heading) || std::regex_match(l.text, k.summary) ||
             std::regex_match(l.text, k.memo);
    };
    // Content lines: above the footer.
    std::vector<std::vector<TLine>> content(lines.size());
    for (size_t p = 0; p < lines.size(); ++p)
      for (const TLine& l : lines[p])
        if (l.y1 <= bottom + 1) content[p].push_back(l);

    for (size_t p = 0; p < content.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const auto& c = content[p];
      ASSERT_FALSE(c.empty());
      const TLine& last =
          *std::max_element(c.begin(), c.end(), [](auto& a, auto& b) { return a.y1 < b.y1; });
      if (p + 1 < content.size()) {
        EXPECT_FALSE(std::regex_match(last.text, k.title)) << "a title ends the page";
        EXPECT_FALSE(std::regex_match(last.text, k.cluster)) << "a cluster text ends the page";
        EXPECT_FALSE(std::regex_match(last.text, k.heading)) << "a heading ends the page";
      }
      EXPECT_FALSE(std::all_of(c.begin(), c.end(), [&](const TLine& l) {
        return std::regex_match(l.text, k.summary);
      })) << "the summary alone";
      // More than a third blank: what starts the next page must not run on over the one after
      // (a page break after the summary is the end addenda's own).
      const double blank = bottom - std::max(ink[p], last.y1);
      if (blank > (bottom - top) / 3 && p + 2 < content.size() &&
          !std::regex_match(last.text, k.summary)) {
        const auto& next = content[p + 1];
        const bool oneBlock =
            std::none_of(next.begin() + 1, next.end(), [&](const TLine& l) { return starts(l); });
        EXPECT_FALSE(oneBlock && !starts(content[p + 2].front()))
            << blank << " points blank before \"" << next.front().text << "\", which runs on";
      }
      // Drawing order: what is drawn before a heading, title or cluster text stands above it,
      // what is drawn after it below its top.
      const auto& words = drawn[p];
      for (size_t i = 0; i < words.size(); ++i) {
        for (const TLine& l : c) {
          if (!starts(l) || std::abs(words[i].y0 - l.y0) > 0.5 ||
              std::abs(words[i].x0 - l.x0) > 0.5 || l.text.rfind(words[i].text, 0) != 0)
            continue;
          for (size_t j = 0; j < words.size(); ++j) {
            if (j < i)
              EXPECT_LE(words[j].y0, l.y1) << "\"" << words[j].text << "\" before " << l.text;
            else
              EXPECT_GE(words[j].y1, l.y0 - 0.5) << "\"" << words[j].text << "\" after " << l.text;
          }
        }
      }
    }
    CheckWholeQuestions(content, top, bottom, k, report.Mode == 3);
  }

  // A question (title or memorandum line to what starts next) and a cluster (its text to what
  // follows its last question) that fit a page stand on one. One that runs over a page break is
  // measured as it would stand on a fresh page: from its first line to the page's foot, plus
  // what it takes of the next page; the first line's offset in its band and that of what starts
  // next cancel, so only the blank it left above the break is counted in its favour. A run over
  // more than one break is taller than a page.
  void CheckWholeQuestions(const std::vector<std::vector<TLine>>& content, double top,
                           double bottom, const TKinds& k, bool memorandum) {
    struct TAt {
      size_t page;
      TLine line;
    };
    std::vector<std::vector<TLine>> pages = content;
    std::vector<TAt> starts;
    // A memorandum's questions start with their numbers, a sheet's with their titles (a
    // numbered line there is the stem's).
    const std::regex& question = memorandum ? k.memo : k.title;
    auto starting = [&](const TLine& l) {
      return std::regex_match(l.text, question) || std::regex_match(l.text, k.cluster) ||
             std::regex_match(l.text, k.heading) || std::regex_match(l.text, k.summary);
    };
    for (size_t p = 0; p < pages.size(); ++p) {
      std::sort(pages[p].begin(), pages[p].end(),
                [](const TLine& a, const TLine& b) { return a.y0 < b.y0; });
      for (const TLine& l : pages[p])
        if (starting(l)) starts.push_back({p, l});
    }
    const double fresh = bottom - top;
    constexpr double kSlack = 3;     // points: the offsets of first lines in their bands
    constexpr double kAtTop = 15;    // points: a start this near the top has nothing above it
    constexpr double kSummary = 24;  // points: the summary's band, kept with a cluster's end
    const std::regex number(R"(\d+)");
    const std::regex numbered(R"((\d+):)");
    auto titleNumber = [&](const TLine& l) {
      std::smatch m;
      return std::regex_search(l.text, m, numbered) ? std::stoi(m[1]) : -1;
    };
    for (size_t i = 0; i < starts.size(); ++i) {
      const TAt& s = starts[i];
      const bool cluster = std::regex_match(s.line.text, k.cluster);
      if (!cluster && !std::regex_match(s.line.text, question)) continue;
      // A cluster's questions: the numbers its text names.
      int first = 0, last = -1;
      if (cluster) {
        std::vector<int> numbers;
        for (auto it = std::sregex_iterator(s.line.text.begin(), s.line.text.end(), number);
             it != std::sregex_iterator(); ++it)
          numbers.push_back(std::stoi(it->str()));
        if (!numbers.empty()) first = numbers.front(), last = numbers.back();
      }
      size_t j = i + 1;
      while (cluster && j < starts.size() && std::regex_match(starts[j].line.text, question) &&
             titleNumber(starts[j].line) >= first && titleNumber(starts[j].line) <= last)
        ++j;
      if (j >= starts.size()) continue;  // nothing after it to end it
      const TAt& end = starts[j];
      // Over more than a break: taller than a page.
      if (end.page != s.page + 1) continue;
      const std::vector<TLine>& next = pages[end.page];
      // What starts next opens the page: it ended with its page.
      if (next.front().y0 >= end.line.y0 - 0.5 && end.line.y0 <= top + kAtTop) continue;
      const bool withSummary = cluster && std::regex_match(end.line.text, k.summary);
      const double height =
          (bottom - s.line.y0) + (end.line.y0 - top) + (withSummary ? kSummary : 0);
      EXPECT_GT(height, fresh - kSlack)
          << (cluster ? "a cluster" : "a question") << " of about " << height << " of the page's "
          << fresh << " points runs over a page break: \"" << s.line.text << "\" on page "
          << s.page + 1 << ", page " << s.page + 2 << " opens with \"" << next.front().text << "\"";
    }
  }
};

TEST_F(LayoutReport, PagesBreakWhereATeacherWouldBreakThem) {
  int printouts = 0;
  for (const auto& [exercise, questions] : g_bank->exerciseQuestions) {
    const std::vector<TRow> rows = ExerciseRows(exercise);
    if (rows.empty()) continue;
    // Addenda inline for odd exercises, at the end for even ones; both for the whole bank.
    std::vector<bool> addenda = {exercise % 2 == 1};
    if (std::getenv("ZP_FULL_BANK")) addenda = {false, true};
    for (int language : {1, 2}) {
      strings->SetLanguage(language);
      for (int mode = 0; mode <= 3; ++mode)
        for (const bool together : addenda) {
          auto report = Make(rows, mode, together);
          DialogMarks(*report, exercise);
          Check(*report, "exercise " + std::to_string(exercise) + " language " +
                             std::to_string(language) + " mode " + std::to_string(mode) +
                             (together ? " inline" : " at the end"));
          ++printouts;
          if (HasFailure()) return;
        }
    }
  }
  strings->SetLanguage(1);
  EXPECT_GT(printouts, 8);
}

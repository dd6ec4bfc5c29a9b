#pragma once
// Report pages recorded on recording canvases: a page's bytes are its log, one call a line; the
// texts drawn on a page with their device positions.
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QuickRpt.h"
#include "RecordingCanvas.h"

struct TDrawnText {
  std::string text;
  int x = 0, y = 0;
  bool operator==(const TDrawnText&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const TDrawnText& t) {
  return os << "'" << t.text << "' at " << t.x << "," << t.y;
}

class TLogPage : public TQRPageRecorder {
 public:
  explicit TLogPage(const TDeviceInfo& device) : canvas_(device) {}
  TCanvas& Canvas() override { return canvas_; }
  std::string Finish() override {
    std::string bytes;
    for (const std::string& line : canvas_.Log) bytes += line + '\n';
    return bytes;
  }

 private:
  TRecordingCanvas canvas_;
};

// 254 pixels per inch: 10 device pixels per millimetre.
inline void RecordOnLogs(TQuickRep& report) {
  report.QRPrinter().Resolution = 254;
  report.QRPrinter().PageFactory = [](const TDeviceInfo& device, const TRect&) {
    return std::make_unique<TLogPage>(device);
  };
}

inline std::vector<std::string> PageLog(const TQRPrinter& printer, int page) {
  std::vector<std::string> lines;
  std::istringstream in(printer.PageBytes(page));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<TDrawnText> PageTexts(const TQRPrinter& printer, int page) {
  std::vector<TDrawnText> out;
  static const std::regex re(R"(^ExtTextOut (-?\d+) (-?\d+) opt=\d+ '(.*)'.*$)");
  for (const std::string& line : PageLog(printer, page)) {
    std::smatch m;
    if (std::regex_match(line, m, re)) out.push_back({m[3], std::stoi(m[1]), std::stoi(m[2])});
  }
  return out;
}

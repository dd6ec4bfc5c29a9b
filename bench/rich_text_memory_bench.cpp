// Memory of rich text: the peak resident size of a process that reads 8 MB of "\par" (2 million
// empty paragraphs) and lays out its first page, against a process that keeps the same
// paragraphs as bare strings (the floor: one empty string a paragraph). Each case runs in a
// process of its own, started from this one, so its peak is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RichLayout.h"
#include "RtfReader.h"

namespace {

constexpr size_t kBytes = size_t(8) << 20;

std::string ManyParagraphs() {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ";
  while (rtf.size() < kBytes) rtf += "\\par ";
  return rtf + "}";
}

// The cases, each run in its own process; they print what they hold so nothing is optimised
// away.
int RunCase(const char* name) {
  const std::string rtf = ManyParagraphs();
  if (std::strcmp(name, "document") == 0) {
    const TRichDocument doc = ReadRtf(rtf);
    TFormatRange fr;
    fr.rc = TRect{0, 0, 9000, 14000};
    const int32_t next = FormatRange(doc, fr, false);
    std::printf("%zu paragraphs, first page to %d\n", doc.Paragraphs().size(), next);
    return 0;
  }
  if (std::strcmp(name, "strings") == 0) {
    std::vector<std::u16string> paras;
    for (size_t at = rtf.find("\\par "); at != std::string::npos; at = rtf.find("\\par ", at + 1))
      paras.emplace_back();
    std::printf("%zu paragraphs\n", paras.size());
    return 0;
  }
  return 2;
}

// The peak resident size in MB of this program run with a case.
double PeakMB(const char* self, const char* name) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(3);
    execl(self, self, name, static_cast<char*>(nullptr));
    _exit(3);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return double(usage.ru_maxrss) / 1024.0;  // kB
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunCase(argv[1]);
  const double document = PeakMB("/proc/self/exe", "document");
  const double strings = PeakMB("/proc/self/exe", "strings");
  if (document < 0 || strings < 0) {
    std::printf("a case failed\n");
    return 1;
  }
  std::printf("8 MB of \\par (2 million paragraphs), peak resident size:\n");
  std::printf("  read and first page laid out: %.0f MB (aim: under 200 MB)\n", document);
  std::printf("  the same paragraphs as bare strings: %.0f MB\n", strings);
  std::printf("  ratio document / strings: %.2f\n", document / strings);
  return 0;
}

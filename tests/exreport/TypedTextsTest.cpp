// The printout's own title and description are typed for it and never stored: whatever script
// they are in, the PDF carries them as typed.
#include <gtest/gtest.h>

#include "ExerciseReportFixture.h"

TEST_F(ExerciseReport, TypedTitleAndDescriptionPrintAsTyped) {
  struct TCase {
    const char* name;
    std::string title, subject;
  } cases[] = {
      {"Greek", "\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xb1\xcf\x83\xce\xaf\xce\xb1 1",
       "\xce\x92\xce\xb9\xce\xbf\xce\xbb\xce\xbf\xce\xb3\xce\xaf\xce\xb1"},
      {"Afrikaans and typography", "Toets \xe2\x80\x9c\xc5\x89 woord\xe2\x80\x9d 50\xe2\x82\xac",
       "\xc5\x89 Graad 8 Wiskunde"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = Make(Pick({1}), 0);
    report->Title = c.title;
    report->Subject = c.subject;
    report->Prepare();
    const std::string text = PdfText(WritePdf(*report, "typed" + std::to_string(n++) + ".pdf"), 1);
    EXPECT_NE(text.find(c.title), std::string::npos) << text;
    EXPECT_NE(text.find(c.subject), std::string::npos) << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
  }
  // A character no text font has (an emoji) is never replaced by "?": what the fonts can draw
  // of it is theirs to find; the words around it print.
  auto report = Make(Pick({1}), 0);
  report->Title = "Quiz \xf0\x9f\x98\x80 time";
  report->Prepare();
  const std::string text = PdfText(WritePdf(*report, "typed-emoji.pdf"), 1);
  EXPECT_NE(text.find("Quiz"), std::string::npos) << text;
  EXPECT_NE(text.find("time"), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  EXPECT_NE(text.find("\xf0\x9f\x98\x80"), std::string::npos) << "the emoji itself:\n" << text;
}

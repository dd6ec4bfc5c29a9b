#pragma once
// Writes the document model as RTF that the reader reads back to the same model: font and
// colour tables of what the document uses, paragraph formats with their list markers, character
// formats as changes from run to run, characters in the code page of their font (\uN where the
// code page lacks them), objects as the bytes they were read from.
#include <string>

#include "RichDocument.h"

struct TRtfWriteOptions {
  bool objects = true;  // false: objects are left out (the "RTF without objects" format)
  bool plain = false;   // only what every language's reader knows: no language marks
};

std::string WriteRtf(const TRichDocument& document, const TRtfWriteOptions& options = {});

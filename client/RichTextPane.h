#pragma once
// Shows stored question texts in a read-only text pane: rich text is read by the rich-text
// engine and shown with its fonts, effects, colours, alignment, indents and list markers; plain
// text as it is.
#include <string>

#include "QuestionDigest.h"

class QTextEdit;

// Replaces the pane's content; an empty pane text clears it.
void ShowPaneText(QTextEdit* pane, const TPaneText& text);

#pragma once
// Shows stored question texts in a read-only rich-edit window: rich text is read by the
// rich-text engine and shown as it prints (fonts, effects, colours, alignment, indents, list
// labels, tables, pictures and objects); plain text as it is.
#include <string>

#include "QuestionDigest.h"

class TRichEditView;

// Replaces the pane's content; an empty pane text clears it.
void ShowPaneText(TRichEditView* pane, const TPaneText& text);
// Sets up a pane of the question list: read-only, on the list's paper colour, scrolling down.
void SetUpPane(TRichEditView* pane);

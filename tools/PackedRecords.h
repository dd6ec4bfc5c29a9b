#pragma once
// The packed question and feedback records of a demo question, as stored in "StemData" and
// "FeedbackData" (zlib streams).
#include <string>

#include "DemoContent.h"

std::string PackQuestionRecord(const DemoQuestion& q);
// The feedback record; empty when the question has no feedback text at all.
std::string PackFeedbackRecord(const DemoQuestion& q);

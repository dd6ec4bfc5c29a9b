/*
 * Builds the EReadError messages for the reader's failures: each names the data, Fail and FailNeed
 * add the current offset, and FailRange reports the asked range against the data's size.
 */
#include "ByteReader.h"

void TByteReader::Fail(const std::string& what) const {
  throw EReadError(std::string(name_) + ": " + what + " at offset " + std::to_string(pos_));
}

void TByteReader::FailNeed(size_t count) const {
  Fail("needs " + std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left");
}

void TByteReader::FailRange(size_t offset, size_t count) const {
  throw EReadError(std::string(name_) + ": range " + std::to_string(offset) + "+" +
                   std::to_string(count) + " past the end (" + std::to_string(data_.size()) + ")");
}

void TByteReader::Seek(size_t offset) {
  // Seeking exactly to the end is allowed and leaves AtEnd true; only a larger offset fails.
  if (offset > data_.size())
    Fail("seek to " + std::to_string(offset) + " past the end (" + std::to_string(data_.size()) +
         ")");
  pos_ = offset;
}

#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding), with the result codes the settings
// packet reader checks.
#include <string>
#include <string_view>

constexpr int b64Ok = 0;
constexpr int b64InvalidCharacter = 2;
constexpr int b64BadLength = 3;         // not a multiple of 4 characters
constexpr int b64MisplacedPadding = 4;  // "=" where the text does not end
constexpr int b64BadPadding = 5;        // "=" in the third place without one in the fourth

class TBase64 {
 public:
  // When true, Decode first drops every character that is neither in the alphabet nor "=",
  // line breaks included.
  bool Filter = true;

  // Encodes without line breaks; always 0.
  int Encode(std::string_view bytes, std::string& text) const;
  // Decodes into bytes (left empty on failure); one of the codes above.
  int Decode(std::string_view text, std::string& bytes) const;
};

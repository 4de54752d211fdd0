#include "cmd/identity/quote.h"

#include <cstddef>
#include <cstdint>

#include "cmd/identity/unicode_printable.h"

namespace identity_cmd {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes written as a backslash and the letter at the same place in kEscapeLetters.
constexpr std::string_view kEscapedBytes = "\"\\\a\b\t\n\v\f\r";
constexpr std::string_view kEscapeLetters = "\"\\abtnvfr";

// Appends `digits` lower-case hex digits of `value` after a backslash and `letter`.
void AppendEscape(std::string& out, char letter, std::uint32_t value, int digits) {
  out += '\\';
  out += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kHexDigits[(value >> shift) & 0xF];
  }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence starting at `at` (2 to 4) with its code point, or 0 when
// none starts there. Bounds on the second byte rule out overlong forms, surrogates and values
// above U+10FFFF.
std::size_t DecodeSequence(std::string_view bytes, std::size_t at, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(next)) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return length;
}

}  // namespace

std::string QuoteText(std::string_view bytes) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      if (const std::size_t i = kEscapedBytes.find(static_cast<char>(byte));
          i != std::string_view::npos) {
        out += '\\';
        out += kEscapeLetters[i];
      } else if (byte < 0x20 || byte == 0x7F) {
        AppendEscape(out, 'x', byte, 2);
      } else {
        out += static_cast<char>(byte);
      }
      continue;
    }
    char32_t code_point = 0;
    const std::size_t length = DecodeSequence(bytes, at, code_point);
    if (length == 0) {
      AppendEscape(out, 'x', byte, 2);  // One byte at a time, so a later valid sequence survives.
      ++at;
      continue;
    }
    if (IsPrintable(code_point)) {
      out.append(bytes.substr(at, length));
    } else if (code_point <= 0xFFFF) {
      AppendEscape(out, 'u', code_point, 4);
    } else {
      AppendEscape(out, 'U', code_point, 8);
    }
    at += length;
  }
  out += '"';
  return out;
}

}  // namespace identity_cmd

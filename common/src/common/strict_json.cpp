/*
 * Reads JSON text with one forward cursor, `pos_`, and gives back typed values, the single steps
 * of walking a record, or an error naming what was found. A typed reader peeks past whitespace and
 * consumes the value if its first byte fits; otherwise `invalid_type` reads far enough to describe
 * what stands there. A record is walked as open, then key, colon and value in turn, then close,
 * with the caller carrying a `first` flag from step to step. `next_key` and `next_element` stop in
 * front of the closing bracket, which a separate step must consume. Error positions come from the
 * cursor, so moving `pos_` before or after a check changes the column reported.
 */
#include "common/strict_json.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace qv::common::json {
namespace {

// Bounds the stack used by `skip_value_at_depth`, which calls itself for each nesting level. Depth
// starts at 0 and is tested with `>=`, so 128 nested containers pass and the 129th is refused.
constexpr int kRecursionLimit = 128;

// Takes an int so that the -1 of `peek()` at the end of the text can be passed in; it matches
// nothing here, which ends the loop in `peek_ws`.
bool is_json_ws(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A found text as a type error shows it: in double quotes with quotes, backslashes and
// control characters escaped.
std::string quoted_for_message(std::string_view s) {
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up do not look smaller than 0x20: they
  // reach the default case and are copied as they are, which keeps multi-byte UTF-8 characters
  // whole.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Shortest round-trip digits, laid out as JSON writers of the typed-reader family do:
// plain decimals up to 16 integer digits ("1.5", "100000.0"), exponents beyond
// ("1.8446744073709552e19", "1e-7").
std::string float_text(double v) {
  // Without a precision, `to_chars` gives the shortest digits that read back as the same double.
  // At most 24 characters are needed: two signs, 17 digits, a point, an `e` and three exponent
  // digits.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const size_t e = sci.find('e');
  // Splits the scientific form into bare digits and an exponent: "1.5e+00" gives digits "15" and
  // exponent 0, so `kk` is 1 and the point goes after the first digit.
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(e + 1));
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // digits before the decimal point
  std::string out;
  // A whole number keeps ".0" so that it cannot be mistaken for an integer. 100000 arrives as
  // "1e+05": one digit, `kk` 6, so five zeros are added to give "100000.0".
  if (length <= kk && kk <= 16) {
    out = digits + std::string(kk - length, '0') + ".0";
  } else if (0 < kk && kk <= 16) {
    out = digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (-5 < kk && kk <= 0) {
    // Small fractions get their zeros back: 1e-05 has `kk` -4 and becomes "0.00001", while 1e-06
    // has `kk` -5 and falls through to the exponent form "1e-6".
    out = "0." + std::string(-kk, '0') + digits;
  } else {
    out = digits.substr(0, 1) + (length > 1 ? "." + digits.substr(1) : "") + "e" +
          std::to_string(kk - 1);
  }
  return sign + out;
}

// Expects a code point that is no surrogate, as `parse_unicode_escape` ensures. The lead byte
// carries the top bits and each further byte six more: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string ReadError::text() const {
  if (!positioned) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

ReadError Reader::error_at(size_t index, std::string message) const {
  if (origin_ == Origin::Value) return ReadError{std::move(message)};
  ReadError e{std::move(message), true, 1, 0};
  for (size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

// For a byte that was looked at but not consumed: the extra 1 makes the column point at that byte.
// The minimum keeps the index within the text when the error is its end.
ReadError Reader::peek_error(std::string message) const {
  return error_at(std::min(text_.size(), pos_ + 1), std::move(message));
}

// For errors raised after the offending byte was consumed; the column is then that of the last
// byte read.
ReadError Reader::error_here(std::string message) const {
  return error_at(pos_, std::move(message));
}

ReadError Reader::positioned_here(std::string message) const {
  return error_here(std::move(message));
}

// An error from a nested reader keeps the place where it arose. One without a place, such as a
// missing field, gets the current cursor, which `record()` has by then moved past the closing
// brace if there was one.
ReadError Reader::with_position(ReadError error) const {
  if (error.positioned || origin_ == Origin::Value) return error;
  return error_here(std::move(error.message));
}

// The skipped whitespace is consumed for good, but the byte returned is not: callers advance
// `pos_` themselves once they accept it.
int Reader::peek_ws() {
  while (is_json_ws(peek())) ++pos_;
  return peek();
}

// Matches the rest of `null`, `true` or `false` after the caller has consumed the first letter.
// Each byte is consumed before it is compared, so the error column includes the wrong one. What
// follows the word is not checked here: in "nullx" the `x` is left for the next step to refuse.
Status<ReadError> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const int c = peek();
    if (c < 0) return Err{error_here("EOF while parsing a value")};
    ++pos_;
    if (c != static_cast<unsigned char>(expected)) return Err{error_here("expected ident")};
  }
  return Ok{};
}

Result<uint32_t, ReadError> Reader::parse_hex4() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = peek();
    if (h < 0) return Err{error_here("EOF while parsing a string")};
    ++pos_;
    int d = h >= '0' && h <= '9'   ? h - '0'
            : h >= 'a' && h <= 'f' ? h - 'a' + 10
            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                   : -1;
    if (d < 0) return Err{error_here("invalid escape")};
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

Result<uint32_t, ReadError> Reader::parse_unicode_escape() {
  const uint32_t cp = TRY(parse_hex4());
  // A trailing half cannot come first, and a code outside the surrogate range is complete as it
  // stands. Past these two lines `cp` is a leading half.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return Err{error_here("lone leading surrogate in hex escape")};
  if (cp < 0xD800 || cp > 0xDBFF) return cp;
  // A leading surrogate must be followed at once by "\u" and its trailing half.
  if (peek() != '\\') return Err{error_here("unexpected end of hex escape")};
  ++pos_;
  if (peek() != 'u') return Err{error_here("unexpected end of hex escape")};
  ++pos_;
  const uint32_t second = TRY(parse_hex4());
  if (second < 0xDC00 || second > 0xDFFF)
    return Err{error_here("lone leading surrogate in hex escape")};
  // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
  // 0x1F600.
  return 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
}

// Starts just after the opening quote and, on success, leaves the cursor just after the closing
// one. Scanning byte by byte is sound because the bytes of a multi-byte UTF-8 character are all
// 0x80 or more and so never look like a quote or a backslash.
Result<std::string, ReadError> Reader::parse_string_body() {
  std::string out;
  const size_t start = pos_;
  for (;;) {
    const int c = peek();
    if (c < 0) return Err{error_here("EOF while parsing a string")};
    ++pos_;
    if (c == '"') break;
    if (c < 0x20)
      return Err{error_here("control character (\\u0000-\\u001F) found while parsing a string")};
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    const int e = peek();
    if (e < 0) return Err{error_here("EOF while parsing a string")};
    ++pos_;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        append_utf8(out, TRY(parse_unicode_escape()));
        break;
      default:
        return Err{error_here("invalid escape")};
    }
  }
  // The check runs over the raw source, not over `out`; the escapes and the closing quote in that
  // slice are plain ASCII. As it comes last, a bad escape or a missing quote is reported before
  // bad encoding.
  if (!is_valid_utf8(text_.substr(start, pos_ - start)))
    return Err{error_here("invalid unicode code point")};
  return out;
}

// Reads a number (the sign, if any, not yet consumed) and describes it as a type error does.
Result<std::string, ReadError> Reader::parse_number_description() {
  const size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++pos_;
  }
  int c = peek();
  if (c < 0) return Err{error_here("EOF while parsing a value")};
  if (c < '0' || c > '9') return Err{peek_error("invalid number")};
  // A leading zero must stand alone before the point or exponent: "0" and "0.5" pass, "01" is
  // refused at its second digit.
  if (c == '0') {
    ++pos_;
    const int n = peek();
    if (n >= '0' && n <= '9') return Err{peek_error("invalid number")};
  } else {
    while (peek() >= '0' && peek() <= '9') ++pos_;
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    c = peek();
    if (c < 0) return Err{error_here("EOF while parsing a value")};
    if (c < '0' || c > '9') return Err{peek_error("invalid number")};
    while (peek() >= '0' && peek() <= '9') ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    c = peek();
    if (c < 0) return Err{error_here("EOF while parsing a value")};
    if (c < '0' || c > '9') return Err{peek_error("invalid number")};
    while (peek() >= '0' && peek() <= '9') ++pos_;
  }
  const std::string_view digits = text_.substr(start, pos_ - start);
  // An integer too large for 64 bits is no error: `from_chars` reports the overflow and the text
  // is then read as a double. 18446744073709551616 is thus described as floating point
  // `1.8446744073709552e19`.
  if (!is_float) {
    if (negative) {
      int64_t v;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (r.ec == std::errc{}) return "integer `" + std::to_string(v) + "`";
    } else {
      uint64_t v;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (r.ec == std::errc{}) return "integer `" + std::to_string(v) + "`";
    }
  }
  // `strtod` needs a terminated string, and the view ends in the middle of the text, hence the
  // copy.
  const double v = std::strtod(std::string(digits).c_str(), nullptr);
  // A number such as 1e400 becomes infinity, which has no digits or exponent for `float_text` to
  // lay out.
  if (v == std::numeric_limits<double>::infinity() || v == -std::numeric_limits<double>::infinity())
    return Err{error_here("number out of range")};
  return "floating point `" + float_text(v) + "`";
}

// Consumes a scalar whole but only the opening bracket of a container, and places the error after
// what was consumed. In `{"a": 5}` with a string expected, the error is at column 7, the `5`
// itself. If the value found is malformed, its own syntax error is returned instead of the type
// error.
ReadError Reader::invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case -1:
      return peek_error("EOF while parsing a value");
    case 'n':
      ++pos_;
      if (auto r = parse_ident("ull"); !r) return r.error();
      found = "null";
      break;
    case 't':
      ++pos_;
      if (auto r = parse_ident("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (auto r = parse_ident("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return s.error();
      found = "string " + quoted_for_message(*s);
      break;
    }
    case '[':
      ++pos_;
      found = "sequence";
      break;
    case '{':
      ++pos_;
      found = "map";
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto d = parse_number_description();
        if (!d) return d.error();
        found = std::move(*d);
        break;
      }
      return peek_error("expected value");
  }
  return error_here("invalid type: " + found + ", expected " + std::string(expected));
}

// The outer result tells failure, the inner optional tells null. With `Nulls::Refused` a success
// never holds an empty optional, which `text_list` and the field readers rely on when they take
// the string without testing for null.
Result<std::optional<std::string>, ReadError> Reader::text(Nulls nulls) {
  const int c = peek_ws();
  if (c == '"') {
    ++pos_;
    return std::optional<std::string>{TRY(parse_string_body())};
  }
  if (c == 'n' && nulls == Nulls::MeanNone) {
    ++pos_;
    TRY(parse_ident("ull"));
    return std::optional<std::string>{};
  }
  return Err{invalid_type("a string")};
}

Result<std::optional<bool>, ReadError> Reader::flag(Nulls nulls) {
  const int c = peek_ws();
  if (c == 't' || c == 'f') {
    ++pos_;
    TRY(parse_ident(c == 't' ? "rue" : "alse"));
    return std::optional<bool>{c == 't'};
  }
  if (c == 'n' && nulls == Nulls::MeanNone) {
    ++pos_;
    TRY(parse_ident("ull"));
    return std::optional<bool>{};
  }
  return Err{invalid_type("a boolean")};
}

Result<std::optional<std::vector<std::string>>, ReadError> Reader::text_list(Nulls nulls) {
  const int c = peek_ws();
  if (c == 'n' && nulls == Nulls::MeanNone) {
    ++pos_;
    TRY(parse_ident("ull"));
    return std::optional<std::vector<std::string>>{};
  }
  if (c != '[') return Err{invalid_type("a sequence")};
  ++pos_;
  std::vector<std::string> items;
  bool first = true;
  // A failure is kept rather than returned at once, so that the closing step below still runs; it
  // then takes precedence over whatever that step reports.
  std::optional<ReadError> failure;
  for (;;) {
    auto more = next_element(first);
    if (!more) {
      failure = more.error();
      break;
    }
    if (!*more) break;
    auto item = text(Nulls::Refused);
    if (!item) {
      failure = item.error();
      break;
    }
    items.push_back(std::move(**item));
  }
  // The 0 cannot show up in an error text: without a failure the loop stopped in front of `]`, so
  // this call just consumes it, and with one its result is dropped.
  auto closed = close_record_array(0);  // no length limit: only the closing bracket matters
  if (failure) return Err{*failure};
  TRY(closed);
  return std::optional<std::vector<std::string>>{std::move(items)};
}

Result<Reader::Open, ReadError> Reader::open_record(std::string_view expecting, Nulls nulls) {
  const int c = peek_ws();
  if (c == '{' || c == '[') {
    ++pos_;
    return c == '{' ? Open::Object : Open::Array;
  }
  if (c == 'n' && nulls == Nulls::MeanNone) {
    ++pos_;
    TRY(parse_ident("ull"));
    return Open::Null;
  }
  return Err{invalid_type(expecting)};
}

// Gives the next key with its closing quote consumed, or none in front of `}`. `first` must start
// as true and belong to one object. A comma is taken as a separator only after the first member,
// so `{,` fails with "key must be a string", and `{"a":1,}` fails with "trailing comma" once the
// comma is consumed.
Result<std::optional<std::string>, ReadError> Reader::next_key(bool& first) {
  int c = peek_ws();
  if (c == '}') return std::optional<std::string>{};
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return Err{peek_error("expected `,` or `}`")};
    first = false;
  } else {
    return Err{peek_error("EOF while parsing an object")};
  }
  if (c == '"') {
    ++pos_;
    return std::optional<std::string>{TRY(parse_string_body())};
  }
  if (c == '}') return Err{peek_error("trailing comma")};
  if (c < 0) return Err{peek_error("EOF while parsing a value")};
  return Err{peek_error("key must be a string")};
}

Status<ReadError> Reader::colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return Ok{};
  }
  if (c < 0) return Err{peek_error("EOF while parsing an object")};
  return Err{peek_error("expected `:`")};
}

// Follows the rules of `next_key` for lists, but true means that the cursor stands on the
// element's first byte, still unread. For `[,` it returns true and leaves the comma to the value
// reader, which refuses it with "expected value".
Result<bool, ReadError> Reader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return Err{peek_error("expected `,` or `]`")};
    first = false;
  } else {
    return Err{peek_error("EOF while parsing a list")};
  }
  if (c == ']') return Err{peek_error("trailing comma")};
  if (c < 0) return Err{peek_error("EOF while parsing a value")};
  return true;
}

// After a complete walk the cursor stands on `}` and this succeeds. `record()` also calls it after
// a failure, when the cursor may be elsewhere, and then reports the earlier failure instead.
Status<ReadError> Reader::close_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++pos_;
    return Ok{};
  }
  if (c == ',') return Err{peek_error("trailing comma")};
  if (c < 0) return Err{peek_error("EOF while parsing an object")};
  return Err{peek_error("trailing characters")};
}

Status<ReadError> Reader::close_record_array(size_t read) {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    return Ok{};
  }
  if (c < 0) return Err{peek_error("EOF while parsing a list")};
  if (origin_ == Origin::Value && c == ',') {
    // An already parsed array: report its whole length, as a value reader does.
    size_t length = read;
    // Elements were already taken, so the next comma must count as a separator. With two fields
    // and four elements, `read` is 2, the loop adds 2, and the text says "invalid length 4".
    bool first = false;
    for (;;) {
      if (!TRY(next_element(first))) break;
      ++length;
      TRY(skip_value());
    }
    return Err{ReadError{"invalid length " + std::to_string(length) +
                         ", expected fewer elements in array"}};
  }
  // In a document the surplus elements are not counted: the comma is consumed so that the error
  // points at the byte after it, the start of the first element too many.
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') return Err{peek_error("trailing comma")};
    return Err{peek_error("trailing characters")};
  }
  return Err{peek_error("trailing characters")};
}

Status<ReadError> Reader::skip_value() {
  return skip_value_at_depth(0);
}

// Skipping still checks the syntax: strings are decoded and numbers parsed, and the results are
// thrown away, so a malformed value under an unknown key fails the whole read.
Status<ReadError> Reader::skip_value_at_depth(int depth) {
  const int c = peek_ws();
  switch (c) {
    case -1:
      return Err{peek_error("EOF while parsing a value")};
    case 'n':
      ++pos_;
      return parse_ident("ull");
    case 't':
      ++pos_;
      return parse_ident("rue");
    case 'f':
      ++pos_;
      return parse_ident("alse");
    case '"':
      ++pos_;
      TRY(parse_string_body());
      return Ok{};
    case '[':
    case '{': {
      // A list's elements or an object's members (key, colon, value), in turn.
      if (depth >= kRecursionLimit) return Err{error_here("recursion limit exceeded")};
      const bool object = c == '{';
      ++pos_;
      bool first = true;
      for (;;) {
        if (object) {
          // The test is on the optional, not on the text, so an empty key `""` is a member like
          // any other and does not end the object.
          if (!TRY(next_key(first))) break;
          TRY(colon());
        } else if (!TRY(next_element(first))) {
          break;
        }
        TRY(skip_value_at_depth(depth + 1));
      }
      // The loop ends normally only after `next_key` or `next_element` has seen the closing byte
      // without consuming it, so one step forward is enough.
      ++pos_;  // the closing bracket or brace
      return Ok{};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        TRY(parse_number_description());
        return Ok{};
      }
      return Err{peek_error("expected value")};
  }
}

Status<ReadError> Reader::end_of_document() {
  // The end of the text is -1, so even a zero byte counts as trailing text.
  if (peek_ws() >= 0) return Err{peek_error("trailing characters")};
  return Ok{};
}

// Uses the wording of `invalid_type` for a value that is already parsed. Signed and unsigned
// integers are fetched by their own types, since an unsigned one may exceed the range of
// `int64_t`.
std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + quoted_for_message(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      return "unit value";
  }
  return "unit value";
}

// Writes the value back as compact text so that `read_value` can run it through the same `Reader`
// and rules as a document. The `replace` handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw.
std::string value_text_for_reading(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv::common::json

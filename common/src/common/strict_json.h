// A strict, typed JSON reader: reads one record described by a table of fields straight from
// JSON text, with one-line error texts that name the problem and its place ("invalid type:
// integer `5`, expected a string at line 1 column 12", "duplicate field `nickname`",
// "missing field `url`", "trailing characters", ...).
//
// Unlike a general JSON parser it refuses a byte-order mark and text after the value, and
// reports a field given twice. A record is read from a JSON object (keys and aliases matched
// exactly, unknown keys skipped) or from an array (elements in field order).
//
// Thread-safety: none needed; a Reader is used by one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace qv::common::json {

// Where the text came from. A document (a file, a response body) gets positions in its
// error texts; a value that was already parsed elsewhere (a command argument) has none, and
// an over-long array is reported by length.
enum class Origin { Document, Value };

struct ReadError {
  std::string message;
  bool positioned = false;
  size_t line = 0;
  size_t column = 0;

  // One line: the message, then " at line L column C" when the error has a place.
  std::string text() const;
};

// Whether a field takes JSON null (as "none") or refuses it with a type error.
enum class Nulls { Refused, MeanNone };
// What happens to a field that does not appear: a failure or its default.
enum class Need { Required, Defaulted };

class Reader;

template <class R>
struct Field {
  std::string_view key;
  std::vector<std::string_view> aliases;
  Need need;
  // Reads the field's value from the reader into the record.
  std::function<Status<ReadError>(Reader&, R&)> read;
};

template <class R>
struct Schema {
  std::string_view expecting;  // as named in type errors, e.g. "struct PatchEntry"
  std::vector<Field<R>> fields;
};

class Reader {
 public:
  Reader(std::string_view text, Origin origin) : text_(text), origin_(origin) {}

  // Typed values. With Nulls::MeanNone, JSON null gives std::nullopt.
  Result<std::optional<std::string>, ReadError> text(Nulls nulls);
  Result<std::optional<bool>, ReadError> flag(Nulls nulls);
  Result<std::optional<std::vector<std::string>>, ReadError> text_list(Nulls nulls);
  template <class R>
  Result<std::optional<R>, ReadError> record(const Schema<R>& schema, Nulls nulls);

  // After the top-level value: only JSON whitespace may follow.
  Status<ReadError> end_of_document();

  Origin origin() const { return origin_; }

  // Low-level steps used by record(); exposed for the template only.
  enum class Open { Object, Array, Null };
  Result<Open, ReadError> open_record(std::string_view expecting, Nulls nulls);
  Result<std::optional<std::string>, ReadError> next_key(bool& first);
  Status<ReadError> colon();
  Result<bool, ReadError> next_element(bool& first);
  Status<ReadError> close_object();
  // Closes an array read as a record of `fields` elements; `read` elements were taken.
  Status<ReadError> close_record_array(size_t read);
  Status<ReadError> skip_value();
  // A failure raised by the record logic gets the current position (as a typed reader does).
  ReadError positioned_here(std::string message) const;
  ReadError with_position(ReadError error) const;

 private:
  int peek_ws();  // skips whitespace; next byte or -1 at the end
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  ReadError error_at(size_t index, std::string message) const;
  ReadError peek_error(std::string message) const;
  ReadError error_here(std::string message) const;
  ReadError invalid_type(std::string_view expected);
  Result<std::string, ReadError> parse_string_body();       // after the opening quote
  Result<std::uint32_t, ReadError> parse_hex4();            // four hex digits of a \u escape
  Result<std::uint32_t, ReadError> parse_unicode_escape();  // after "\u": one code point
  Status<ReadError> parse_ident(std::string_view rest);
  Result<std::string, ReadError> parse_number_description();  // "integer `5`" etc.
  Status<ReadError> skip_value_at_depth(int depth);

  std::string_view text_;
  Origin origin_;
  size_t pos_ = 0;
};

// How a type error names a value that was found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);

// Reads a whole document into a record; the error is the one-line text.
template <class R>
Result<R, std::string> read_document(std::string_view text, const Schema<R>& schema,
                                     Origin origin = Origin::Document);

// Reads a record from an already parsed value (a command argument); no positions in errors.
template <class R>
Result<R, std::string> read_value(const nlohmann::json& value, const Schema<R>& schema);

// Ready-made field readers for the common kinds.
template <class R>
Field<R> text_field(std::string_view key, std::optional<std::string> R::*member, Need need,
                    Nulls nulls, std::vector<std::string_view> aliases = {});
template <class R>
Field<R> flag_field(std::string_view key, std::optional<bool> R::*member, Need need, Nulls nulls,
                    std::vector<std::string_view> aliases = {});

// Fields of members that cannot be none: null is refused with a type error, and a field that
// does not appear keeps the member's own initial value.
template <class R>
Field<R> text_field(std::string_view key, std::string R::*member, Need need,
                    std::vector<std::string_view> aliases = {});
template <class R>
Field<R> flag_field(std::string_view key, bool R::*member, Need need,
                    std::vector<std::string_view> aliases = {});
template <class R>
Field<R> text_list_field(std::string_view key, std::vector<std::string> R::*member, Need need,
                         std::vector<std::string_view> aliases = {});
// A nested record read by its own schema, so that every rule holds at its level too. The
// schema must outlive the field (schemas are static tables).
template <class R, class S>
Field<R> record_field(std::string_view key, S R::*member, const Schema<S>& schema, Need need);
template <class R, class S>
Field<R> record_field(std::string_view key, std::optional<S> R::*member, const Schema<S>& schema,
                      Need need, Nulls nulls);

// ---------------------------------------------------------------------------------------

template <class R>
Result<std::optional<R>, ReadError> Reader::record(const Schema<R>& schema, Nulls nulls) {
  const Open open = TRY(open_record(schema.expecting, nulls));
  if (open == Open::Null) return std::optional<R>{};

  R out{};
  std::vector<bool> seen(schema.fields.size(), false);
  std::optional<ReadError> failure;
  if (open == Open::Object) {
    bool first = true;
    while (!failure) {
      auto key = next_key(first);
      if (!key) {
        failure = key.error();
        break;
      }
      if (!*key) break;
      size_t index = schema.fields.size();
      for (size_t i = 0; i < schema.fields.size() && index == schema.fields.size(); ++i) {
        const auto& f = schema.fields[i];
        if (f.key == **key) index = i;
        for (auto alias : f.aliases)
          if (alias == **key) index = i;
      }
      if (index < schema.fields.size() && seen[index]) {
        failure =
            positioned_here("duplicate field `" + std::string(schema.fields[index].key) + "`");
        break;
      }
      if (auto c = colon(); !c) {
        failure = c.error();
        break;
      }
      if (index == schema.fields.size()) {
        if (auto s = skip_value(); !s) failure = s.error();
        continue;
      }
      seen[index] = true;
      if (auto r = schema.fields[index].read(*this, out); !r) failure = r.error();
    }
    if (!failure) {
      for (size_t i = 0; i < schema.fields.size(); ++i) {
        if (!seen[i] && schema.fields[i].need == Need::Required) {
          failure = ReadError{"missing field `" + std::string(schema.fields[i].key) + "`"};
          break;
        }
      }
    }
    auto closed = close_object();  // a typed reader closes the object before it reports
    if (failure) return Err{with_position(*failure)};
    TRY(closed);
    return std::optional<R>{std::move(out)};
  }

  bool first = true;
  size_t read = 0;
  for (; read < schema.fields.size() && !failure; ++read) {
    auto more = next_element(first);
    if (!more) {
      failure = more.error();
      break;
    }
    if (!*more) {
      for (size_t i = read; i < schema.fields.size(); ++i) {
        if (schema.fields[i].need == Need::Required) {
          failure = ReadError{"invalid length " + std::to_string(i) + ", expected " +
                              std::string(schema.expecting) + " with " +
                              std::to_string(schema.fields.size()) + " elements"};
          break;
        }
      }
      break;
    }
    if (auto r = schema.fields[read].read(*this, out); !r) failure = r.error();
  }
  auto closed = close_record_array(read);
  if (failure) return Err{with_position(*failure)};
  TRY(closed);
  return std::optional<R>{std::move(out)};
}

template <class R>
Result<R, std::string> read_document(std::string_view text, const Schema<R>& schema,
                                     Origin origin) {
  Reader reader(text, origin);
  const auto as_text = [](const ReadError& e) { return e.text(); };
  std::optional<R> record = TRY_MAP(reader.record(schema, Nulls::Refused), as_text);
  TRY_MAP(reader.end_of_document(), as_text);
  return std::move(*record);
}

std::string value_text_for_reading(const nlohmann::json& value);

template <class R>
Result<R, std::string> read_value(const nlohmann::json& value, const Schema<R>& schema) {
  return read_document(value_text_for_reading(value), schema, Origin::Value);
}

template <class R>
Field<R> text_field(std::string_view key, std::optional<std::string> R::*member, Need need,
                    Nulls nulls, std::vector<std::string_view> aliases) {
  return Field<R>{key, std::move(aliases), need,
                  [member, nulls](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.text(nulls));
                    return Ok{};
                  }};
}

template <class R>
Field<R> flag_field(std::string_view key, std::optional<bool> R::*member, Need need, Nulls nulls,
                    std::vector<std::string_view> aliases) {
  return Field<R>{key, std::move(aliases), need,
                  [member, nulls](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.flag(nulls));
                    return Ok{};
                  }};
}

template <class R>
Field<R> text_field(std::string_view key, std::string R::*member, Need need,
                    std::vector<std::string_view> aliases) {
  return Field<R>{key, std::move(aliases), need, [member](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.text(Nulls::Refused)).value();
                    return Ok{};
                  }};
}

template <class R>
Field<R> flag_field(std::string_view key, bool R::*member, Need need,
                    std::vector<std::string_view> aliases) {
  return Field<R>{key, std::move(aliases), need, [member](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.flag(Nulls::Refused)).value();
                    return Ok{};
                  }};
}

template <class R>
Field<R> text_list_field(std::string_view key, std::vector<std::string> R::*member, Need need,
                         std::vector<std::string_view> aliases) {
  return Field<R>{key, std::move(aliases), need, [member](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.text_list(Nulls::Refused)).value();
                    return Ok{};
                  }};
}

template <class R, class S>
Field<R> record_field(std::string_view key, S R::*member, const Schema<S>& schema, Need need) {
  return Field<R>{key, {}, need, [member, &schema](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.record(schema, Nulls::Refused)).value();
                    return Ok{};
                  }};
}

template <class R, class S>
Field<R> record_field(std::string_view key, std::optional<S> R::*member, const Schema<S>& schema,
                      Need need, Nulls nulls) {
  return Field<R>{key, {}, need, [member, &schema, nulls](Reader& r, R& out) -> Status<ReadError> {
                    out.*member = TRY(r.record(schema, nulls));
                    return Ok{};
                  }};
}

}  // namespace qv::common::json

#include "qarn_import/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::json {
namespace {

// Matches the one nesting limit other JSON readers in the tool chain use, so
// a file one tool writes deep is refused the same way here.
constexpr int kMaxDepth = 127;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && is_digit(s[i + n])) ++n;
  return n;
}

// The value of a decimal text that already matches the number grammar (no
// leading "+"). A value beyond the double range reads as an infinity, one
// below the smallest as zero, the way other JSON readers round them.
double to_double(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc::result_out_of_range) return v;
  const bool negative = !s.empty() && s[0] == '-';
  std::size_t i = negative ? 1 : 0;
  while (i < s.size() && s[i] == '0') ++i;
  std::int64_t magnitude = static_cast<std::int64_t>(digits_from(s, i));
  if (magnitude == 0 && i < s.size() && s[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < s.size() && s[i] == '0') ++i, ++zeros;
    magnitude = -zeros;
  }
  if (auto e = s.find_first_of("eE"); e != std::string_view::npos) {
    std::size_t j = e + 1;
    bool negative_exp = j < s.size() && s[j] == '-';
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    std::int64_t exp = 0;
    for (; j < s.size() && is_digit(s[j]); ++j) exp = std::min<std::int64_t>(exp * 10 + (s[j] - '0'), 1'000'000);
    magnitude += negative_exp ? -exp : exp;
  }
  double r = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -r : r;
}

void append_utf8(std::string& out, char32_t c) { uni::append(out, c); }

}  // namespace

std::optional<double> decimal_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = digits_from(s, i);
  i += int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac_digits = digits_from(s, i);
    i += frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = digits_from(s, i);
    if (exp_digits == 0) return std::nullopt;
    i += exp_digits;
  }
  if (i != s.size()) return std::nullopt;
  double v = to_double(s[0] == '+' ? s.substr(1) : s);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

void Reader::skip_space() {
  while (pos_ < text_.size() &&
         (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
    ++pos_;
}

void Reader::fail_at(std::size_t index) {
  if (!error_) error_ = std::min(index, text_.size());
}

void Reader::fail_here() { fail_at(pos_ == 0 ? 0 : pos_ - 1); }

std::string Reader::where() const {
  // The column counts bytes up to and including the byte where reading
  // stopped (the last byte when the text ran out).
  std::size_t end = std::min(error_.value_or(0) + 1, text_.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

Reader::Kind Reader::peek() {
  if (error_) return Kind::Bad;
  skip_space();
  if (pos_ >= text_.size()) return Kind::End;
  switch (text_[pos_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return text_[pos_] == '-' || is_digit(text_[pos_]) ? Kind::Number : Kind::Bad;
  }
}

bool Reader::enter() {
  if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) {
    fail_at(pos_);
    return false;
  }
  open_.push_back(text_[pos_]);
  has_members_.push_back(false);
  ++pos_;
  return true;
}

bool Reader::begin_object() {
  if (peek() != Kind::Object) {
    fail_at(pos_);
    return false;
  }
  return enter();
}

bool Reader::begin_array() {
  if (peek() != Kind::Array) {
    fail_at(pos_);
    return false;
  }
  return enter();
}

// Consumes the "," before a further member, or the closing bracket; true
// when a member follows.
bool Reader::member_follows(char close) {
  if (error_ || open_.empty()) return false;
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == close) {
    ++pos_;
    open_.pop_back();
    has_members_.pop_back();
    return false;
  }
  if (has_members_.back()) {
    if (pos_ >= text_.size() || text_[pos_] != ',') {
      fail_at(pos_);
      return false;
    }
    ++pos_;
  }
  has_members_.back() = true;
  return true;
}

std::optional<std::string_view> Reader::next_key() {
  if (!member_follows('}')) return std::nullopt;
  skip_space();
  auto key = string_token();
  if (!key) return std::nullopt;
  skip_space();
  if (pos_ >= text_.size() || text_[pos_] != ':') {
    fail_at(pos_);
    return std::nullopt;
  }
  ++pos_;
  return key;
}

bool Reader::next_element() { return member_follows(']'); }

std::optional<std::string_view> Reader::string_token() {
  if (error_) return std::nullopt;
  if (pos_ >= text_.size() || text_[pos_] != '"') {
    fail_at(pos_);
    return std::nullopt;
  }
  const std::size_t begin = ++pos_;
  while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
         static_cast<unsigned char>(text_[pos_]) >= 0x20)
    ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '"') return text_.substr(begin, pos_++ - begin);

  buffer_.assign(text_.substr(begin, pos_ - begin));
  while (true) {
    if (pos_ >= text_.size() || static_cast<unsigned char>(text_[pos_]) < 0x20) {
      fail_at(pos_);
      return std::nullopt;
    }
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return std::string_view(buffer_);
    }
    if (c != '\\') {
      buffer_.push_back(c);
      ++pos_;
      continue;
    }
    if (++pos_ >= text_.size()) {
      fail_at(pos_);
      return std::nullopt;
    }
    char e = text_[pos_++];
    switch (e) {
      case '"': buffer_.push_back('"'); break;
      case '\\': buffer_.push_back('\\'); break;
      case '/': buffer_.push_back('/'); break;
      case 'b': buffer_.push_back('\b'); break;
      case 'f': buffer_.push_back('\f'); break;
      case 'n': buffer_.push_back('\n'); break;
      case 'r': buffer_.push_back('\r'); break;
      case 't': buffer_.push_back('\t'); break;
      case 'u': {
        auto unit = [&]() -> int {
          if (pos_ + 4 > text_.size()) return -1;
          int v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = qarn_support::hex_value(text_[pos_ + k]);
            if (h < 0) return -1;
            v = v * 16 + h;
          }
          pos_ += 4;
          return v;
        };
        int u = unit();
        if (u < 0) {
          fail_at(pos_);
          return std::nullopt;
        }
        char32_t cp = static_cast<char32_t>(u);
        if (u >= 0xD800 && u <= 0xDBFF && pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
          std::size_t back = pos_;
          pos_ += 2;
          int low = unit();
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
          } else {
            pos_ = back;  // the next escape is read on its own
          }
        }
        // A lone surrogate cannot be written as UTF-8; keep the place visible.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        append_utf8(buffer_, cp);
        break;
      }
      default: fail_at(pos_ - 1); return std::nullopt;
    }
  }
}

std::optional<std::string_view> Reader::number_token() {
  const std::size_t begin = pos_;
  if (text_[pos_] == '-') ++pos_;
  std::size_t int_digits = digits_from(text_, pos_);
  if (int_digits == 0) {
    fail_at(pos_);
    return std::nullopt;
  }
  pos_ += text_[pos_] == '0' ? 1 : int_digits;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    std::size_t n = digits_from(text_, pos_);
    if (n == 0) {
      fail_at(pos_);
      return std::nullopt;
    }
    pos_ += n;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    std::size_t n = digits_from(text_, pos_);
    if (n == 0) {
      fail_at(pos_);
      return std::nullopt;
    }
    pos_ += n;
  }
  return text_.substr(begin, pos_ - begin);
}

Scalar Reader::number_scalar() {
  auto token = number_token();
  if (!token) return {};
  if (token->find_first_of(".eE") != std::string_view::npos) return Scalar{to_double(*token)};
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(token->data(), token->data() + token->size(), v);
  if (ec == std::errc{}) return Scalar{v};
  return {};  // a whole number beyond 64 bits is no use as a time or a speaker
}

bool Reader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) {
    fail_at(pos_);
    return false;
  }
  pos_ += word.size();
  return true;
}

// A string, number, true, false or null; anything else is an error.
Scalar Reader::leaf() {
  switch (peek()) {
    case Kind::String: {
      auto s = string_token();
      return s ? Scalar{std::string(*s)} : Scalar{};
    }
    case Kind::Number: return number_scalar();
    case Kind::Bool: literal(text_[pos_] == 't' ? "true" : "false"); return {};
    case Kind::Null: literal("null"); return {};
    default: fail_at(pos_); return {};
  }
}

void Reader::skip() {
  // Iterative, so the depth limit alone bounds the work per level and the
  // stack never grows with the input.
  const std::size_t base = open_.size();
  bool need_value = true;
  while (!error_) {
    if (need_value) {
      switch (peek()) {
        case Kind::Object: begin_object(); break;
        case Kind::Array: begin_array(); break;
        default: (void)leaf(); break;
      }
    }
    if (error_ || open_.size() == base) return;
    need_value = open_.back() == '{' ? next_key().has_value() : next_element();
  }
}

Scalar Reader::read_scalar() {
  switch (peek()) {
    case Kind::Object:
    case Kind::Array: skip(); return {};
    default: return leaf();
  }
}

std::optional<std::string> Reader::read_string() {
  if (peek() != Kind::String) {
    fail_at(pos_);
    return std::nullopt;
  }
  auto s = string_token();
  if (!s) return std::nullopt;
  return std::string(*s);
}

std::optional<double> Reader::read_number() {
  if (peek() != Kind::Number) {
    fail_at(pos_);
    return std::nullopt;
  }
  auto token = number_token();
  if (!token) return std::nullopt;
  return to_double(*token);
}

std::optional<std::string_view> Reader::read_number_text() {
  if (peek() != Kind::Number) {
    fail_at(pos_);
    return std::nullopt;
  }
  return number_token();
}

std::optional<bool> Reader::read_bool() {
  if (peek() != Kind::Bool) {
    fail_at(pos_);
    return std::nullopt;
  }
  const bool value = text_[pos_] == 't';
  if (!literal(value ? "true" : "false")) return std::nullopt;
  return value;
}

void Reader::finish() {
  if (error_) return;
  skip_space();
  if (pos_ < text_.size()) fail_at(pos_);
}

}  // namespace qarn_import::json

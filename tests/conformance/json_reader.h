// A pull reader of JSON text: the caller walks the document in the order it expects (objects,
// arrays, numbers, strings) and skips what it does not need. It keeps no tree, so a file of a
// few thousand tests is read without building anything beyond the records the caller fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tty86::conformance {

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class JsonType { object, array, string, number, boolean, null };

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The type of the value that comes next (after white space).
  JsonType peek();

  // Objects: begin_object() consumes "{"; each next_member() then either reads the next key
  // and its ":" and returns true, or consumes the closing "}" and returns false.
  void begin_object();
  bool next_member(std::string& key);

  // Arrays: begin_array() consumes "["; each next_element() returns true before an element
  // (consuming the "," between two) or consumes the closing "]" and returns false.
  void begin_array();
  bool next_element();

  // A number without fraction or exponent, in the range of int64_t.
  int64_t read_integer();
  void read_string(std::string& out);
  bool read_boolean();
  void read_null();
  // Skips one whole value of any type, checking its syntax.
  void skip_value();

  // Fails unless only white space is left.
  void expect_end();

  [[noreturn]] void error(const char* what) const;

 private:
  void skip_space();
  void expect(char c);
  void read_number_text(bool& integral);
  void read_literal(std::string_view word);
  void read_escape(std::string& out);

  std::string_view text_;
  size_t pos_ = 0;
  // Whether the innermost object or array has had no member or element yet.
  bool fresh_ = false;
};

}  // namespace tty86::conformance

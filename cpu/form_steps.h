// The chained steps compiled for one ModRM form, and the rows of them, for the
// cpu/form_copies_*.cpp files that compile them a part at a time.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "cpu/chain.h"
#include "cpu/forms.h"

namespace tty86 {
namespace {

template <uint8_t I, int F>
uint32_t chained_form(Machine& m, uint32_t ip, uint32_t left) {
  return chained_step<handler_of<I, F>()>(m, ip, left);
}

template <uint8_t I, size_t K>
constexpr FormCopy form_copy_at() {
  constexpr int modrm = modrm_at_index(I, K);
  if constexpr (modrm < 0) {
    return FormCopy{};
  } else {
    constexpr int form = form_of(I, static_cast<uint8_t>(modrm));
    return FormCopy{&chained_form<I, form>, handler_of<I, form>()};
  }
}

template <uint8_t I, size_t... K>
constexpr FormRow form_row(std::index_sequence<K...>) {
  return FormRow{I, {form_copy_at<I, K>()...}};
}

// The rows of opcodes I...: compiling them compiles every form's step.
template <uint8_t... I>
constexpr std::array<FormRow, sizeof...(I)> form_rows() {
  static_assert((has_forms(I) && ...));
  return {form_row<I>(std::make_index_sequence<form_count>{})...};
}

// The part of the copies an opcode's are compiled in: the opcodes with forms, in order, cut
// into form_part_count parts of about as many copies each (form_row_length()), so that the
// parts compile side by side in about the same time.
constexpr unsigned part_of(uint8_t op) {
  unsigned before = 0, total = 0;
  for (unsigned o = 0; o < 256; ++o) {
    if (!has_forms(static_cast<uint8_t>(o))) continue;
    if (o < op) before += form_row_length(static_cast<uint8_t>(o));
    total += form_row_length(static_cast<uint8_t>(o));
  }
  return before * form_part_count / total;
}

template <unsigned K>
constexpr auto opcodes_of_part = [] {
  constexpr unsigned n = [] {
    unsigned count = 0;
    for (unsigned op = 0; op < 256; ++op) {
      count += has_forms(static_cast<uint8_t>(op)) && part_of(static_cast<uint8_t>(op)) == K;
    }
    return count;
  }();
  std::array<uint8_t, n> list{};
  unsigned i = 0;
  for (unsigned op = 0; op < 256; ++op) {
    if (has_forms(static_cast<uint8_t>(op)) && part_of(static_cast<uint8_t>(op)) == K) {
      list[i++] = static_cast<uint8_t>(op);
    }
  }
  return list;
}();

template <unsigned K, size_t... J>
constexpr auto part_rows(std::index_sequence<J...>) {
  return form_rows<opcodes_of_part<K>[J]...>();
}

// The rows of part K, for the file cpu/form_copies_K.cpp.
template <unsigned K>
constexpr auto form_part_rows = part_rows<K>(std::make_index_sequence<opcodes_of_part<K>.size()>{});

}  // namespace
}  // namespace tty86

// The chained steps compiled for one ModRM form, and the rows of them, for the cpu/forms_*.cpp
// files that compile them a family at a time.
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
  return chained_step<handler_for_form<I, F>()>(m, ip, left);
}

template <uint8_t I, size_t K>
constexpr FormCopy form_copy_at() {
  constexpr int modrm = modrm_at_index(I, K);
  if constexpr (modrm < 0) {
    return FormCopy{};
  } else {
    constexpr int form = form_of(I, static_cast<uint8_t>(modrm));
    return FormCopy{&chained_form<I, form>, handler_for_form<I, form>()};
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

}  // namespace
}  // namespace tty86

// The definition of the chained steps compiled for one ModRM form, for the cpu/forms_*.cpp
// files that compile them; the dispatch itself sees only their declaration.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "cpu/chain.h"
#include "cpu/forms.h"

namespace tty86 {

template <uint8_t I, int F>
uint32_t chained_form(Machine& m, uint32_t ip, uint32_t left) {
  return chained_step<handler_for_form<I, F>()>(m, ip, left);
}

template <uint8_t I, size_t... B>
constexpr std::array<ChainStep, 256> form_steps_of(std::index_sequence<B...>) {
  return {&chained_form<I, form_of(I, B)>...};
}

// The steps of every ModRM form of opcodes I..., which makes the compiler emit them here.
template <uint8_t... I>
constexpr auto form_steps() {
  static_assert((has_forms(I) && ...));
  return std::array{form_steps_of<I>(std::make_index_sequence<256>{})...};
}

}  // namespace tty86

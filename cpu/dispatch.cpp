#include <array>
#include <span>
#include <utility>

#include "cpu/chain.h"
#include "cpu/cpu.h"
#include "cpu/decode.h"
#include "cpu/forms.h"
#include "cpu/handlers.h"
#include "cpu/opcode_map.h"
#include "cpu/operands.h"
#include "host/host.h"

namespace tty86 {

namespace {

template <size_t... I>
constexpr std::array<Handler, 256> make_dispatch_table(std::index_sequence<I...>) {
  return {handler_of<I>()...};
}

}  // namespace

// Each opcode's handler from its row of the opcode map (cpu/opcode_map.h).
constexpr std::array<Handler, 256> dispatch_table =
    make_dispatch_table(std::make_index_sequence<256>{});

namespace {

// The step of an opcode without forms: its handler from the table.
template <uint8_t I>
uint32_t chained_plain(Machine& m, uint32_t ip, uint32_t left) {
  return chained_step<dispatch_table[I], step_end(I)>(m, ip, left);
}

template <size_t... I>
constexpr std::array<ChainStep, 256> make_plain_steps(std::index_sequence<I...>) {
  return {&chained_plain<I>...};
}

constexpr std::array<ChainStep, 256> plain_steps =
    make_plain_steps(std::make_index_sequence<256>{});

std::array<std::span<const FormRow>, form_part_count> form_parts() {
  return {form_part_0, form_part_1, form_part_2, form_part_3, form_part_4, form_part_5};
}

// The two-byte table holds 65536 pointers but only a few thousand different ones; it is filled
// from the rows when the program starts rather than stored whole in the executable, where
// each entry would be one more relocation for the loader to apply at every start.
std::array<ChainStep, 65536> build_chained_steps() {
  std::array<ChainStep, 65536> table{};
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    for (unsigned next = 0; next < 256; ++next) table[opcode | next << 8] = plain_steps[opcode];
  }
  for (std::span<const FormRow> part : form_parts()) {
    for (const FormRow& row : part) {
      for (unsigned modrm = 0; modrm < 256; ++modrm) {
        table[row.opcode | modrm << 8] =
            row.forms[form_index(row.opcode, static_cast<uint8_t>(modrm))].step;
      }
    }
  }
  return table;
}

std::array<const FormRow*, 256> build_form_row_of() {
  std::array<const FormRow*, 256> rows{};
  for (std::span<const FormRow> part : form_parts()) {
    for (const FormRow& row : part) rows[row.opcode] = &row;
  }
  return rows;
}

}  // namespace

const std::array<const FormRow*, 256> form_row_of = build_form_row_of();
const std::array<ChainStep, 65536> chained_steps = build_chained_steps();

namespace {

// The one opcode whose interrupt reruns it, BOUND, from its row: the prefix paths tell its
// handler, bound_at(), where the prefixes start. A constant, so that the test costs no load.
constexpr uint8_t bound_opcode = [] {
  unsigned found = 0, count = 0;
  for (unsigned op = 0; op < 256; ++op) {
    if (reruns_after_interrupt(static_cast<uint8_t>(op))) {
      found = op;
      ++count;
    }
  }
  return static_cast<uint8_t>(count == 1 ? found : 0);
}();
static_assert(dispatch_table[bound_opcode] == bound);

// BOUND's interrupt returns to the override before it, one byte back.
void bound_after_override(Machine& m, uint8_t, SegReg* segment_override) {
  bound_at(m, segment_override, static_cast<uint16_t>(m.ip - 1));
}

// More prefixes after the override: the loop of prefix() gathers them all, from the override
// on, so that it knows where the first of them is.
void prefix_after_override(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  m.ip = static_cast<uint16_t>(m.ip - 1);
  prefix(m, repeat_prefix, segment_override);
}

std::array<Handler, 65536> build_after_override() {
  std::array<Handler, 65536> table{};
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    const FormRow* row = form_row_of[opcode];
    Handler whole = is_prefix(static_cast<uint8_t>(opcode)) ? prefix_after_override
                    : opcode == bound_opcode                ? bound_after_override
                                                            : nullptr;
    for (unsigned next = 0; next < 256; ++next) {
      Handler h =
          row != nullptr
              ? row->forms[form_index(static_cast<uint8_t>(opcode), static_cast<uint8_t>(next))]
                    .handler
              : dispatch_table[opcode];
      table[opcode | next << 8] = whole != nullptr ? whole : h;
    }
  }
  return table;
}

}  // namespace

const std::array<Handler, 65536> after_override = build_after_override();

uint32_t execute_chain(Machine& m, uint32_t steps) {
  return steps - chained_steps[code_word(m, 0)](m, m.ip, steps);
}

// A prefix belongs to the instruction that follows it: the last segment override and the last
// repeat byte win. They are gathered in a loop so that any run of them costs no host stack. A
// segment holding nothing but prefixes never reaches an instruction; after one whole segment's
// worth the step ends where it began, so the guest spins as in a jump to itself, and the run
// loop still delivers ticks between such steps.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  for (uint32_t seen = 0; seen < 0x10000; ++seen) {
    uint8_t opcode = code_byte(m, 0);
    switch (prefix_kind[opcode]) {
      case PrefixKind::segment: segment_override = &m.seg[override_segment(opcode)]; break;
      case PrefixKind::repeat: repeat_prefix = opcode; break;
      case PrefixKind::none: {
        if (opcode == bound_opcode) {
          // BOUND's interrupt returns to the first prefix, `seen` bytes back.
          bound_at(m, segment_override, static_cast<uint16_t>(m.ip - seen));
        } else {
          // The instruction runs in the copy of its handler for its ModRM form, where it has one.
          after_override[code_word(m, 0)](m, repeat_prefix, segment_override);
        }
        return;
      }
    }
    advance_ip(m, 1);
  }
}

bool instruction_provided(uint8_t opcode, uint8_t next) {
  // BOUND with a register operand (mod 11) has no bounds to compare with.
  bool bound_register = opcode == 0x62 && (next >> 6) == 3;
  return dispatch_table[opcode] != unimplemented && !bound_register &&
         group_operation_provided(opcode, (next >> 3) & 7);
}

void unimplemented(Machine& m, uint8_t, SegReg*) { unimplemented_opcode(m, m.ip); }

void unimplemented_opcode(Machine& m, uint16_t opcode_ip) {
  const uint8_t* c = m.seg[CS].base + opcode_ip;
  fail(*m.host, "%04x:%04x %02x%02x%02x not implemented\n", m.seg[CS].selector, opcode_ip, c[0],
       c[1], c[2]);
}

}  // namespace tty86

// Part 0 of the chained steps compiled for each ModRM form (cpu/form_steps.h says which
// opcodes each part holds).
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_part_rows<0>;

}  // namespace

const std::span<const FormRow> form_part_0{rows};
}  // namespace tty86

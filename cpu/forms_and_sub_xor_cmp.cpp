// The chained steps of AND, SUB, XOR and CMP in their ModRM forms, one copy for each form of the
// ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0x20, 0x21, 0x22, 0x23, 0x28, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x32,
                                0x33, 0x38, 0x39, 0x3A, 0x3B>();

}  // namespace

const std::span<const FormRow> and_sub_xor_cmp_forms{rows};
}  // namespace tty86

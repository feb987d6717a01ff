// The chained steps of XCHG, MOV and LEA with a ModRM byte, one copy for each form of the ModRM
// byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8D, 0xC6, 0xC7>();

}  // namespace

const std::span<const FormRow> move_forms{rows};
}  // namespace tty86

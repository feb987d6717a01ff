// The chained steps of the immediate group 80h, 81h, 83h and TEST r/m, reg, one copy for each form
// of the ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0x80, 0x81, 0x83, 0x84, 0x85>();

}  // namespace

const std::span<const FormRow> immediate_forms{rows};
}  // namespace tty86

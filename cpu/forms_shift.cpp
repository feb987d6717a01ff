// The chained steps of the shifts and rotates, one copy for each form of the ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0xC0, 0xC1, 0xD0, 0xD1, 0xD2, 0xD3>();

}  // namespace

const std::span<const FormRow> shift_forms{rows};
}  // namespace tty86

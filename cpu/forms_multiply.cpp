// The chained steps of IMUL with an immediate, one copy for each form of the ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0x69, 0x6B>();

}  // namespace

const std::span<const FormRow> multiply_forms{rows};
}  // namespace tty86

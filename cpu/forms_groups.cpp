// The chained steps of the groups F6h, F7h, FEh and FFh, one copy for each form of the ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0xF6, 0xF7, 0xFE, 0xFF>();

}  // namespace

const std::span<const FormRow> group_forms{rows};
}  // namespace tty86

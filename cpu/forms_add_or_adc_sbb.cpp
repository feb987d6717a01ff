// The chained steps of ADD, OR, ADC and SBB in their ModRM forms, one copy for each form of the
// ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

constexpr auto rows = form_rows<0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x12,
                                0x13, 0x18, 0x19, 0x1A, 0x1B>();

}  // namespace

const std::span<const FormRow> add_or_adc_sbb_forms{rows};
}  // namespace tty86

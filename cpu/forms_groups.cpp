// The chained steps of the groups F6h, F7h, FEh and FFh, one copy for each form of the ModRM byte.
#include "cpu/form_steps.h"

namespace tty86 {
namespace {

[[gnu::used]] constexpr auto steps = form_steps<0xF6, 0xF7, 0xFE, 0xFF>();

}  // namespace
}  // namespace tty86

#include "bios/bios.h"

namespace tty86 {

const std::array<ServiceRoutine, 32> service_table = {};

}  // namespace tty86

#include "platform/com_ports.h"

namespace vpc {

// No serial devices yet: every COM port is absent.
void setup_com_ports() {}
void shutdown_com_ports() {}

}  // namespace vpc

// The machine's services as the hosts reach them.
#include "host/display_host.h"

namespace vpc {

HostServices host_services{};

uint64_t host_clock_ns() {
    return host_services.clock_ns ? host_services.clock_ns() : 0;
}

void host_schedule_event(uint64_t at_ns) {
    if (host_services.schedule_event) host_services.schedule_event(at_ns);
}

void host_report_after_exit(const char* line) {
    if (host_services.report_after_exit) host_services.report_after_exit(line);
}

}  // namespace vpc

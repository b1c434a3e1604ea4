#include "host/serial_host_termios.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include "host/display_host.h"

namespace vpc {

namespace {

template <typename Call>
int retry(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The controlling terminal, whatever its name: /dev/tty.
constexpr unsigned TTY_MAJOR = 5;
constexpr unsigned TTY_MINOR = 0;

// The device open on fd is the terminal of the program: /dev/tty, or the same device as its
// standard input, output or error.
bool device_is_own_terminal(int fd) {
    struct stat device;
    if (fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
    if (major(device.st_rdev) == TTY_MAJOR && minor(device.st_rdev) == TTY_MINOR) return true;
    for (int standard = 0; standard <= 2; ++standard) {
        struct stat stream;
        if (fstat(standard, &stream) == 0 && S_ISCHR(stream.st_mode) &&
            stream.st_rdev == device.st_rdev) {
            return true;
        }
    }
    return false;
}

// A device that is retried and fails the same way again is reported once.
void fail_with(TermiosSerialHost& host, const std::string& problem) {
    host.failed = true;
    host.failed_at_ns = host_clock_ns();
    std::string line = host.label + ": " + problem;
    if (line == host.last_report) return;
    host.last_report = line;
    host_report_after_exit(line.c_str());
}

void fail(TermiosSerialHost& host, const char* what, int error) {
    std::string problem = std::string(what) + ": " + std::strerror(error);
    if (error == EACCES) problem += " (is the user in the dialout group?)";
    if (error == EBUSY || error == EWOULDBLOCK) problem += " (held by another program?)";
    fail_with(host, problem);
}

void set_modem_lines(int fd, int lines, bool on) {
    retry([&] { return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines); });
}

// USB adapters hold received bytes back for up to 16 ms unless asked not to; a driver that has
// no such setting simply refuses.
void ask_low_latency(int fd) {
    serial_struct serial{};
    if (retry([&] { return ioctl(fd, TIOCGSERIAL, &serial); }) < 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    retry([&] { return ioctl(fd, TIOCSSERIAL, &serial); });
}

bool read_overrun_counter(int fd, uint32_t& count) {
    serial_icounter_struct counters{};
    if (retry([&] { return ioctl(fd, TIOCGICOUNT, &counters); }) < 0) return false;
    count = uint32_t(counters.overrun + counters.buf_overrun);
    return true;
}

// The format is set only when it changes; the break is switched as it changes.
void apply_settings(TermiosSerialHost& host) {
    const SerialLineSettings format = {host.settings.divisor,
                                       uint8_t(host.settings.line_control & ~0x40)};
    if (!host.format_applied || format.divisor != host.applied.divisor ||
        format.line_control != host.applied.line_control) {
        termios tio = host.saved;
        apply_line_control(tio, format);
        retry([&] { return tcsetattr(host.fd, TCSANOW, &tio); });
        host.applied = format;
        host.format_applied = true;
    }
    bool breaking = (host.settings.line_control & 0x40) != 0;
    if (breaking != host.breaking) {
        host.breaking = breaking;
        retry([&] { return ioctl(host.fd, breaking ? TIOCSBRK : TIOCCBRK); });
    }
    host.decoder.parity_enabled = (host.settings.line_control & 0x08) != 0;
}

void close_device(TermiosSerialHost& host) {
    if (host.fd < 0) return;
    if (host.breaking) retry([&] { return ioctl(host.fd, TIOCCBRK); });
    host.breaking = false;
    set_modem_lines(host.fd, TIOCM_DTR | TIOCM_RTS, false);
    retry([&] { return tcsetattr(host.fd, TCSANOW, &host.saved); });
    retry([&] { return ioctl(host.fd, TIOCNXCL); });
    retry([&] { return flock(host.fd, LOCK_UN); });
    close(host.fd);
    host.fd = -1;
}

// The adapter went away: the program sees a line error instead of waiting for bytes that
// cannot come, and the device is looked for again at the next link command.
void lose_device(TermiosSerialHost& host, int error) {
    fail(host, "device lost", error);
    close_device(host);
    host.pending.push_back({0x00, SERIAL_FRAMING});
}

// Within one command a failed device is not tried again at every register access; a user
// needs longer than this between two commands.
constexpr uint64_t RETRY_AFTER_NS = 250'000'000;
// A byte at 9600 baud takes 1.04 ms: looking twice as often as that for bytes that no wait has
// announced keeps each of them waiting less than half its own time.
constexpr uint64_t READ_INTERVAL_NS = 500'000;

// The line format and speed reach the device only once they are whole: not while the divisor
// latch is selected (the program is writing the divisor), nor before a divisor was written at
// all (the latch powers up empty), where the device keeps 9600 8N1. The break is a signal of
// its own.
bool line_format_set(const SerialLineSettings& settings) {
    return settings.divisor != 0 && (settings.line_control & 0x80) == 0;
}

bool ensure_open(TermiosSerialHost& host) {
    if (host.fd >= 0) return true;
    if (host.failed && host_clock_ns() - host.failed_at_ns < RETRY_AFTER_NS) return false;
    int fd =
        retry([&] { return open(host.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        fail(host, "cannot open", errno);
        return false;
    }
    // Not even its lines may be touched.
    if (device_is_own_terminal(fd)) {
        close(fd);
        fail_with(host, OWN_TERMINAL_PROBLEM);
        return false;
    }
    // The open itself raised DTR and RTS; take them down before anything else.
    set_modem_lines(fd, TIOCM_DTR | TIOCM_RTS, false);
    if (retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) < 0) {
        int error = errno;
        close(fd);
        fail(host, "cannot lock", error);
        return false;
    }
    retry([&] { return ioctl(fd, TIOCEXCL); });
    if (retry([&] { return tcgetattr(fd, &host.saved); }) < 0) {
        int error = errno;
        close(fd);
        fail(host, "not a serial device", error);
        return false;
    }
    host.fd = fd;
    host.saved.c_cflag &= ~tcflag_t(HUPCL);  // closing must not drop DTR behind our back either
    host.format_applied = false;
    ask_low_latency(fd);
    apply_settings(host);
    set_modem_lines(fd, TIOCM_DTR | TIOCM_RTS, false);
    if (host.outputs != 0) {
        int lines = ((host.outputs & SERIAL_DTR) ? TIOCM_DTR : 0) |
                    ((host.outputs & SERIAL_RTS) ? TIOCM_RTS : 0);
        set_modem_lines(fd, lines, true);
    }
    host.have_counters = read_overrun_counter(fd, host.overruns);
    // What the kernel kept while the port was closed (a module that went on talking) would
    // otherwise reach the program as the answers to its first questions.
    retry([&] { return tcflush(fd, TCIFLUSH); });
    host.pending.clear();
    host.decoder.marks = 0;
    host.overrun_pending = false;
    host.failed = false;
    host.last_report.clear();
    return true;
}

bool hung_up(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void read_available(TermiosSerialHost& host) {
    uint8_t buffer[256];
    host.readable = false;
    host.last_read_ns = host_clock_ns();
    for (;;) {
        ssize_t got = read(host.fd, buffer, sizeof buffer);
        if (got > 0) {
            if (host.have_counters) {
                uint32_t count = 0;
                if (read_overrun_counter(host.fd, count) && count != host.overruns) {
                    host.overruns = count;
                    host.overrun_pending = true;
                }
            }
            std::size_t first = host.pending.size();
            decode_parmrk(host.decoder, buffer, std::size_t(got), host.pending);
            if (host.overrun_pending && host.pending.size() > first) {
                host.pending[first].errors |= SERIAL_OVERRUN;
                host.overrun_pending = false;
            }
            if (std::size_t(got) < sizeof buffer) return;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        // With VMIN and VTIME 0 a terminal read gives 0 both when nothing is waiting and after
        // a hang-up; only the hang-up shows in poll.
        if (got == 0 && !hung_up(host.fd)) return;
        lose_device(host, got == 0 ? ENODEV : errno);
        return;
    }
}

}  // namespace

void decode_parmrk(ParmrkDecoder& decoder, const uint8_t* data, std::size_t length,
                   std::deque<SerialByte>& out) {
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        switch (decoder.marks) {
            case 0:
                if (byte == 0xFF) {
                    decoder.marks = 1;
                } else {
                    out.push_back({byte, 0});
                }
                break;
            case 1:
                if (byte == 0x00) {
                    decoder.marks = 2;
                } else {
                    // FF FF is the data byte FFh; anything else after FF was not a mark.
                    out.push_back({0xFF, 0});
                    if (byte != 0xFF) out.push_back({byte, 0});
                    decoder.marks = 0;
                }
                break;
            default:
                if (byte == 0x00) {
                    out.push_back({0x00, SERIAL_BREAK});
                } else {
                    out.push_back(
                        {byte, uint8_t(decoder.parity_enabled ? SERIAL_PARITY : SERIAL_FRAMING)});
                }
                decoder.marks = 0;
                break;
        }
    }
}

speed_t speed_for_divisor(uint16_t divisor) {
    struct Speed {
        uint32_t baud;
        speed_t speed;
    };
    static const Speed SPEEDS[] = {
        {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
        {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200},
    };
    uint32_t baud = 115200 / (divisor == 0 ? 65536u : divisor);
    const Speed* best = &SPEEDS[0];
    for (const Speed& s : SPEEDS) {
        uint32_t d = s.baud > baud ? s.baud - baud : baud - s.baud;
        uint32_t best_d = best->baud > baud ? best->baud - baud : baud - best->baud;
        if (d < best_d) best = &s;
    }
    return best->speed;
}

void apply_line_control(termios& tio, const SerialLineSettings& settings) {
    uint8_t lcr = settings.line_control;
    cfmakeraw(&tio);
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
    tio.c_iflag |= PARMRK | INPCK;
    static const tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
    tio.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
    tio.c_cflag |= SIZES[lcr & 3] | CLOCAL | CREAD;
    if (lcr & 0x04) tio.c_cflag |= CSTOPB;
    if (lcr & 0x08) {
        tio.c_cflag |= PARENB;
        if (!(lcr & 0x10)) tio.c_cflag |= PARODD;
        if (lcr & 0x20) tio.c_cflag |= CMSPAR;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = speed_for_divisor(settings.divisor);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
}

void TermiosSerialHost::set_line(const SerialLineSettings& new_settings) {
    if (line_format_set(new_settings)) {
        settings = new_settings;
    } else {
        settings.line_control =
            uint8_t((settings.line_control & ~0x40) | (new_settings.line_control & 0x40));
    }
    if (ensure_open(*this)) apply_settings(*this);
}

void TermiosSerialHost::set_modem_control(uint8_t new_outputs) {
    outputs = uint8_t(new_outputs & (SERIAL_DTR | SERIAL_RTS));
    if (!ensure_open(*this)) return;
    set_modem_lines(fd, TIOCM_DTR, (outputs & SERIAL_DTR) != 0);
    set_modem_lines(fd, TIOCM_RTS, (outputs & SERIAL_RTS) != 0);
}

uint8_t TermiosSerialHost::modem_status() {
    if (!ensure_open(*this)) return 0;
    int lines = 0;
    if (retry([&] { return ioctl(fd, TIOCMGET, &lines); }) < 0) return 0;
    return uint8_t(((lines & TIOCM_CTS) ? SERIAL_CTS : 0) | ((lines & TIOCM_DSR) ? SERIAL_DSR : 0) |
                   ((lines & TIOCM_RNG) ? SERIAL_RI : 0) | ((lines & TIOCM_CAR) ? SERIAL_DCD : 0));
}

void TermiosSerialHost::send(uint8_t byte) {
    if (!ensure_open(*this)) return;
    for (;;) {
        ssize_t put = write(fd, &byte, 1);
        if (put == 1) return;
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) {
            // The driver's buffer is full: wait a little for room, then give the byte up as
            // a line that does not move would lose it.
            pollfd p{fd, POLLOUT, 0};
            if (retry([&] { return poll(&p, 1, 20); }) > 0 && (p.revents & POLLOUT)) continue;
            return;
        }
        lose_device(*this, errno);
        return;
    }
}

bool TermiosSerialHost::receive(SerialByte& received) {
    if (pending.empty() && ensure_open(*this) &&
        (readable || host_clock_ns() - last_read_ns >= READ_INTERVAL_NS)) {
        read_available(*this);
    }
    if (pending.empty()) return false;
    received = pending.front();
    pending.pop_front();
    return true;
}

int TermiosSerialHost::poll_fd() {
    return fd;
}

void TermiosSerialHost::waited(bool found_input) {
    readable = found_input;
    if (!found_input) last_read_ns = host_clock_ns();
}

bool TermiosSerialHost::release() {
    close_device(*this);
    failed = false;  // a device that went away is looked for again at the next command
    return true;
}

void TermiosSerialHost::shutdown() {
    close_device(*this);
}

int device_access_error(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

bool device_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool device_is_own_terminal(const std::string& path) {
    int fd = retry([&] { return open(path.c_str(), O_PATH | O_CLOEXEC); });
    if (fd < 0) return false;
    const bool own = device_is_own_terminal(fd);
    close(fd);
    return own;
}

}  // namespace vpc

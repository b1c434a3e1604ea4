#include "machine/uart_8250.h"

#include "machine/vpc.h"

namespace vpc {

Uart8250 com_uarts[4];

int frame_bits(uint8_t line_control) {
    int bits = 1 + 5 + (line_control & LCR_WORD_LENGTH) + 1;
    if (line_control & LCR_PARITY_ENABLE) ++bits;
    // Two stop bits (one and a half with 5 data bits, counted as two).
    if (line_control & LCR_TWO_STOP_BITS) ++bits;
    return bits;
}

uint64_t frame_ns(const SerialLineSettings& settings) {
    uint64_t divisor = settings.divisor == 0 ? 65536 : settings.divisor;
    return uint64_t(frame_bits(settings.line_control)) * divisor * 16 * 1'000'000'000ull /
           UART_CLOCK_HZ;
}

namespace {

// Instruction boundaries a received byte may wait unread before the next one may land on it.
constexpr uint32_t UNREAD_BOUNDARIES = 64;
// Longer than any pause inside a link command with the port switched off.
constexpr uint64_t LEFT_ALONE_NS = 100'000'000;

// COM1 and COM3 share IRQ4, COM2 and COM4 IRQ3; OUT2 decides which UART drives the line.
void update_irq_lines() {
    bool used[8] = {};
    bool raised[8] = {};
    for (const Uart8250& uart : com_uarts) {
        if (uart.host == nullptr) continue;
        used[uart.irq_line & 7] = true;
        if (uart.interrupt_output()) raised[uart.irq_line & 7] = true;
    }
    for (int line = 0; line < 8; ++line) {
        if (used[line]) set_irq_line(line, raised[line]);
    }
}

SerialLineSettings line_settings(const Uart8250& uart) {
    return {uart.divisor, uart.lcr};
}

// The end of the character needs no wake-up of its own: the line status is brought up to date
// whenever the program reads it, and only a byte waiting in the holding register has to start
// on time (and raise its interrupt).
void start_character(Uart8250& uart, uint8_t byte, uint64_t start_ns) {
    uart.host->send(byte);
    uart.shift_busy_until_ns = start_ns + frame_ns(line_settings(uart));
    uart.lsr = uint8_t(uart.lsr & ~LSR_TRANSMITTER_EMPTY);
}

void transmit(Uart8250& uart, uint8_t byte) {
    uint64_t now = clock_ns();
    if (!uart.thr_full && now >= uart.shift_busy_until_ns) {
        start_character(uart, byte, now);
        uart.thre_pending = (uart.ier & IER_TRANSMITTER_EMPTY) != 0;
        return;
    }
    // A byte written over a full holding register replaces it, as on the chip.
    uart.thr = byte;
    uart.thr_full = true;
    schedule_event(uart.shift_busy_until_ns);
    uart.thre_pending = false;
    uart.lsr = uint8_t(uart.lsr & ~LSR_THR_EMPTY);
}

void advance_transmitter(Uart8250& uart) {
    uint64_t now = clock_ns();
    if (now < uart.shift_busy_until_ns) return;
    if (uart.thr_full) {
        uart.thr_full = false;
        uart.lsr |= LSR_THR_EMPTY;
        uart.thre_pending = (uart.ier & IER_TRANSMITTER_EMPTY) != 0;
        start_character(uart, uart.thr, uart.shift_busy_until_ns);
        return;
    }
    uart.lsr |= LSR_TRANSMITTER_EMPTY;
}

// The program has run on for a character time without reading the byte it was given. The
// boundaries count too, so that a pause of the whole process (the host descheduled) does not
// look like a program that does not read.
bool left_unread(const Uart8250& uart) {
    return uart.host->overwrites_unread() && uart.unread_boundaries >= UNREAD_BOUNDARIES &&
           clock_ns() - uart.unread_since_ns >= frame_ns(line_settings(uart));
}

// A byte that lands on an unread one replaces it and flags an overrun, as in the chip; until
// then the host keeps it.
void take_received(Uart8250& uart) {
    for (;;) {
        const bool held = (uart.lsr & LSR_DATA_READY) != 0;
        if (held && !left_unread(uart)) return;
        SerialByte received{};
        if (!uart.host->receive(received)) return;
        if (!held) {
            uart.unread_since_ns = clock_ns();
            uart.unread_boundaries = 0;
        }
        uart.rbr = (received.errors & SERIAL_BREAK) ? 0 : received.byte;
        uart.lsr |=
            uint8_t(LSR_DATA_READY | (received.errors & LSR_ERRORS) | (held ? LSR_OVERRUN : 0));
    }
}

bool interrupt_output_enabled(const Uart8250& uart) {
    return uart.ier != 0 && (uart.mcr & MCR_OUT2) != 0;
}

// Interrupts off, modem lines low, no break: nothing the far end or the program could notice.
bool switched_off(const Uart8250& uart) {
    return uart.ier == 0 && (uart.mcr & (MCR_DTR | MCR_RTS | MCR_OUT2)) == 0 &&
           (uart.lcr & LCR_BREAK) == 0;
}

// The host closes the device; the next access to the UART opens it again.
void give_device_back(Uart8250& uart) {
    uart.used_under_interrupt = false;
    uart.receiver_used = false;
    if (uart.host->release()) uart.touched = false;
}

// A UART the program drove under interrupt and has now switched off is a closed link: its
// device is given back until the program touches the port again, so that other programs can
// use it between link commands. A program that polls the port (the BIOS serial service) never
// switches the interrupt output on and keeps its device.
void release_when_closed(Uart8250& uart) {
    if (interrupt_output_enabled(uart)) {
        uart.used_under_interrupt = true;
        return;
    }
    if (uart.used_under_interrupt && switched_off(uart)) give_device_back(uart);
}

// The cable test reads and sets the modem lines and nothing else. A port that failed it has
// no module; once the program has left it alone for a moment its device is given back too.
bool only_tested(const Uart8250& uart) {
    return !uart.receiver_used && !uart.used_under_interrupt && switched_off(uart) &&
           uart.host->holds_device();
}

void note_access(Uart8250& uart) {
    if (!only_tested(uart)) return;
    uart.last_access_ns = clock_ns();
    schedule_event(uart.last_access_ns + LEFT_ALONE_NS);
}

void release_when_left_alone(Uart8250& uart) {
    if (only_tested(uart) && clock_ns() - uart.last_access_ns >= LEFT_ALONE_NS) {
        give_device_back(uart);
    }
}

// A real device's lines change no earlier by the host's clock than by the machine's, which the
// CPU's own loops may have carried ahead: a DTR pulse or a break lasts as long as the program
// timed it. Its data bytes need no such wait, the device paces them itself.
void keep_real_pacing(const Uart8250& uart) {
    if (uart.host->outside_machine()) catch_up_host_clock();
}

void sample_modem_status(Uart8250& uart) {
    keep_real_pacing(uart);
    uint8_t inputs = uint8_t(uart.host->modem_status() & 0xF0);
    uint8_t changed = uint8_t(inputs ^ (uart.msr & 0xF0));
    uint8_t deltas = 0;
    if (changed & MSR_CTS) deltas |= MSR_DELTA_CTS;
    if (changed & MSR_DSR) deltas |= MSR_DELTA_DSR;
    if ((changed & MSR_RI) && !(inputs & MSR_RI)) deltas |= MSR_TRAILING_RI;
    if (changed & MSR_DCD) deltas |= MSR_DELTA_DCD;
    uart.msr = uint8_t(inputs | (uart.msr & MSR_DELTAS) | deltas);
}

// Brings the UART up to the present: the transmitter, what has arrived, the interrupt line.
void catch_up(Uart8250& uart) {
    if (!uart.touched) return;
    advance_transmitter(uart);
    if ((uart.lsr & LSR_DATA_READY) && uart.unread_boundaries < UNREAD_BOUNDARIES) {
        ++uart.unread_boundaries;
    }
    take_received(uart);
    // Asking a real device for its modem lines costs a system call; only the modem status
    // interrupt needs them between reads of the register.
    if (uart.ier & IER_MODEM_STATUS) sample_modem_status(uart);
    update_irq_lines();
}

void wake(Uart8250& uart) {
    if (uart.touched || uart.host == nullptr) return;
    uart.touched = true;
    keep_real_pacing(uart);
    uart.host->set_modem_control(uint8_t(uart.mcr & (MCR_DTR | MCR_RTS)));
    uart.host->set_line(line_settings(uart));
    uart.msr = uint8_t(uart.host->modem_status() & 0xF0);
}

// Switching the interrupts off or the modem lines down on a UART whose device was given back (or
// never taken) changes nothing on the wire: a program that closes its link twice, the second
// time after losing the device, does not open it again for that.
bool keeps_it_switched_off(const Uart8250& uart, uint16_t offset, uint8_t value) {
    const bool interrupts = (offset & 7) == UART_IER && !(uart.lcr & LCR_DIVISOR_LATCH);
    const bool modem_lines = (offset & 7) == UART_MCR;
    return !uart.touched && value == 0 && (interrupts || modem_lines);
}

}  // namespace

uint8_t Uart8250::interrupt_identification() const {
    if ((ier & IER_LINE_STATUS) && (lsr & LSR_ERRORS)) return IIR_LINE_STATUS;
    if ((ier & IER_RECEIVED_DATA) && (lsr & LSR_DATA_READY)) return IIR_RECEIVED_DATA;
    if ((ier & IER_TRANSMITTER_EMPTY) && thre_pending) return IIR_TRANSMITTER_EMPTY;
    if ((ier & IER_MODEM_STATUS) && (msr & MSR_DELTAS)) return IIR_MODEM_STATUS;
    return IIR_NONE_PENDING;
}

bool Uart8250::interrupt_output() const {
    return host != nullptr && (mcr & MCR_OUT2) && interrupt_identification() != IIR_NONE_PENDING;
}

uint8_t Uart8250::read(uint16_t offset) {
    if (host == nullptr) return 0xFF;
    wake(*this);
    catch_up(*this);
    uint8_t value = 0xFF;
    switch (offset & 7) {
        case UART_RBR_THR:
            if (lcr & LCR_DIVISOR_LATCH) {
                value = uint8_t(divisor & 0xFF);
            } else {
                value = rbr;
                lsr = uint8_t(lsr & ~LSR_DATA_READY);
                receiver_used = true;
                take_received(*this);
            }
            break;
        case UART_IER:
            value = (lcr & LCR_DIVISOR_LATCH) ? uint8_t(divisor >> 8) : ier;
            break;
        case UART_IIR_FCR:
            value = interrupt_identification();
            if (value == IIR_TRANSMITTER_EMPTY) thre_pending = false;
            break;
        case UART_LCR:
            value = lcr;
            break;
        case UART_MCR:
            value = mcr;
            break;
        case UART_LSR:
            value = lsr;
            lsr = uint8_t(lsr & ~LSR_ERRORS);
            receiver_used = true;
            break;
        case UART_MSR:
            sample_modem_status(*this);
            value = msr;
            msr = uint8_t(msr & ~MSR_DELTAS);
            break;
        case UART_SCR:
            value = scr;
            break;
    }
    update_irq_lines();
    note_access(*this);
    return value;
}

void Uart8250::write(uint16_t offset, uint8_t value) {
    if (host == nullptr) return;
    if (keeps_it_switched_off(*this, offset, value)) {
        ((offset & 7) == UART_IER ? ier : mcr) = 0;
        update_irq_lines();
        return;
    }
    wake(*this);
    catch_up(*this);
    switch (offset & 7) {
        case UART_RBR_THR:
            if (lcr & LCR_DIVISOR_LATCH) {
                divisor = uint16_t((divisor & 0xFF00) | value);
                keep_real_pacing(*this);
                host->set_line(line_settings(*this));
            } else {
                transmit(*this, value);
            }
            break;
        case UART_IER:
            if (lcr & LCR_DIVISOR_LATCH) {
                divisor = uint16_t((divisor & 0x00FF) | value << 8);
                keep_real_pacing(*this);
                host->set_line(line_settings(*this));
            } else {
                // Enabling the transmitter interrupt with an empty holding register raises it.
                if ((value & IER_TRANSMITTER_EMPTY) && !(ier & IER_TRANSMITTER_EMPTY) &&
                    !thr_full) {
                    thre_pending = true;
                }
                ier = uint8_t(value & 0x0F);
            }
            break;
        case UART_IIR_FCR:
            break;  // no FIFO on the 8250
        case UART_LCR:
            if (value != lcr) {
                lcr = value;
                keep_real_pacing(*this);
                host->set_line(line_settings(*this));
            }
            break;
        case UART_MCR:
            mcr = uint8_t(value & 0x1F);
            keep_real_pacing(*this);
            host->set_modem_control(uint8_t(mcr & (MCR_DTR | MCR_RTS)));
            break;
        case UART_LSR:
        case UART_MSR:
            break;
        case UART_SCR:
            scr = value;
            break;
    }
    update_irq_lines();
    release_when_closed(*this);
    note_access(*this);
}

void Uart8250::pump() {
    if (host == nullptr) return;
    // Taking a received byte asks the host anyway; otherwise it gets its turn here.
    if (!touched || (lsr & LSR_DATA_READY)) host->pump();
    catch_up(*this);
    if (touched) release_when_left_alone(*this);
}

int Uart8250::poll_fd() {
    return touched ? host->poll_fd() : -1;
}

void Uart8250::waited(bool readable) {
    if (host != nullptr) host->waited(readable);
}

void Uart8250::shutdown() {
    if (host != nullptr) host->shutdown();
}

void attach_com_port(int n, SerialHost* host) {
    if (n < 1 || n > 4) return;
    Uart8250& uart = com_uarts[n - 1];
    uart = Uart8250{};
    uart.host = host;
    uart.irq_line = COM_PORT_IRQS[n - 1];
    attach_port_device(COM_PORT_BASES[n - 1], 8, &uart);
    poke_bios_data16(uint16_t(BDA_COM_PORTS + 2 * (n - 1)), COM_PORT_BASES[n - 1]);
}

void reset_com_uarts() {
    for (Uart8250& uart : com_uarts)
        uart = Uart8250{};
}

}  // namespace vpc

#include "serial/serial_link.h"

SerialLink serial_link;

namespace {

// 8259 interrupt controller.
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t PIC_READ_ISR = 0x0B;
constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;

// 8253/8254 channel 2 and its gate.
constexpr uint16_t TIMER_CHANNEL_2 = 0x42;
constexpr uint16_t TIMER_CONTROL = 0x43;
constexpr uint16_t SYSTEM_PORT_B = 0x61;
constexpr uint8_t TIMER_2_MODE_3 = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint8_t TIMER_2_LATCH = 0x80;
constexpr uint8_t PORT_B_TIMER_2_GATE = 0x01;
constexpr uint8_t PORT_B_SPEAKER_DATA = 0x02;
constexpr uint16_t TIMER_UNITS_PER_MS = LINK_TIMER_UNITS_PER_MS;  // half-clocks of 1,193,182 Hz

// 8250 registers, offsets from the port base.
constexpr uint16_t UART_DATA = 0;         // receive buffer / transmit holding
constexpr uint16_t UART_DIVISOR_LOW = 0;  // while the divisor latch is selected
constexpr uint16_t UART_INTERRUPT_ENABLE = 1;
constexpr uint16_t UART_DIVISOR_HIGH = 1;
constexpr uint16_t UART_INTERRUPT_ID = 2;  // read; FIFO control on write
constexpr uint16_t UART_FIFO_CONTROL = 2;
constexpr uint16_t UART_LINE_CONTROL = 3;
constexpr uint16_t UART_MODEM_CONTROL = 4;
constexpr uint16_t UART_LINE_STATUS = 5;
constexpr uint16_t UART_MODEM_STATUS = 6;

constexpr uint8_t LCR_DIVISOR_LATCH = 0x80;
constexpr uint8_t LCR_8N1 = 0x03;
constexpr uint8_t LCR_8N1_BREAK = 0x43;
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t IIR_NONE_PENDING = 0x01;
constexpr uint8_t IER_RECEIVED_DATA = 0x01;
constexpr uint8_t LSR_ERRORS = 0x1E;
constexpr uint8_t LSR_TRANSMIT_EMPTY = 0x20;  // the transmit holding register takes a byte
constexpr uint8_t DIVISOR_9600_LOW = 0x0C;    // 1.8432 MHz / 16 / 12

constexpr uint16_t CALIBRATION_LOOPS = 7000;
constexpr uint32_t CALIBRATION_UNITS = 83522;  // counter units of 7000 loops at 5 us per io_delay
constexpr uint8_t ECHO_TIMEOUT_MS = 20;

constexpr LinkByte LINK_FAILED = {false, 0};

void io_delay() {
    vpc::empty_loop(serial_link.delay_count);
}

uint8_t port_in(uint16_t port) {
    uint8_t value = vpc::in8(port);
    io_delay();
    return value;
}

void port_out(uint16_t port, uint8_t value) {
    vpc::out8(port, value);
    io_delay();
}

uint8_t uart_in(uint16_t reg) {
    return port_in(uint16_t(serial_link.port_base + reg));
}
void uart_out(uint16_t reg, uint8_t value) {
    port_out(uint16_t(serial_link.port_base + reg), value);
}

// Interrupts off for the length of a scope, and back as they were (pushf / cli / popf).
struct InterruptsOff {
    bool were_enabled = vpc::interrupts_enabled();
    InterruptsOff() { vpc::disable_interrupts(); }
    // Enabling interrupts is an instruction boundary, where a pending hang-up ends the program;
    // the test machine ends it by an exception, which must be able to leave this destructor.
    ~InterruptsOff() noexcept(false) {
        if (were_enabled) vpc::enable_interrupts();
    }
};

// Gate on, speaker off, channel 2 in mode 3 with count 65536. Interrupts are off.
void start_timer_2() {
    port_out(SYSTEM_PORT_B,
             uint8_t((port_in(SYSTEM_PORT_B) | PORT_B_TIMER_2_GATE) & ~PORT_B_SPEAKER_DATA));
    port_out(TIMER_CONTROL, TIMER_2_MODE_3);
    port_out(TIMER_CHANNEL_2, 0x00);
    port_out(TIMER_CHANNEL_2, 0x00);
}

// Latch, then low and high byte; interrupts are off so the pair is not split.
uint16_t read_timer_2() {
    port_out(TIMER_CONTROL, TIMER_2_LATCH);
    uint8_t low = port_in(TIMER_CHANNEL_2);
    uint8_t high = port_in(TIMER_CHANNEL_2);
    return uint16_t(low | high << 8);
}

// A difference of 0 or 1 unit (a timer that did not move) would divide by zero or overflow
// the 16-bit count, so the count stops at 65535.
void calibrate_io_delay() {
    InterruptsOff off;
    start_timer_2();
    uint16_t s = read_timer_2();
    vpc::empty_loop(CALIBRATION_LOOPS);
    uint16_t e = read_timer_2();
    uint16_t elapsed = uint16_t(s - e);
    uint32_t count = elapsed == 0 ? 0xFFFF : CALIBRATION_UNITS / elapsed + 1;
    serial_link.delay_count = uint16_t(count > 0xFFFF ? 0xFFFF : count);
}

void start_timeout(uint8_t n) {
    serial_link.timeout_ticks = n;
    InterruptsOff off;
    start_timer_2();
    serial_link.timeout_reference = read_timer_2();
}

// Counts at most one millisecond per call; a long gap is made up by later calls.
bool timeout_expired() {
    uint16_t now;
    {
        InterruptsOff off;
        now = read_timer_2();
    }
    if (uint16_t(serial_link.timeout_reference - now) >= TIMER_UNITS_PER_MS) {
        serial_link.timeout_reference =
            uint16_t(serial_link.timeout_reference - TIMER_UNITS_PER_MS);
        if (serial_link.timeout_ticks != 0) --serial_link.timeout_ticks;
    }
    return serial_link.timeout_ticks == 0;
}

// Makes COMn's BIOS table entry the port base; false when the port is absent.
bool com_port_base(int n) {
    serial_link.port_base =
        vpc::peek16(vpc::BIOS_DATA_SEGMENT, uint16_t(vpc::BDA_COM_PORTS + 2 * (n - 1)));
    return serial_link.port_base != 0 && (serial_link.port_base & 0x8000) == 0;
}

bool dsr_follows_rts() {
    bool rts = (uart_in(UART_MODEM_CONTROL) & MCR_RTS) != 0;
    bool dsr = (uart_in(UART_MODEM_STATUS) & MSR_DSR) != 0;
    return rts == dsr;
}

void invert_rts() {
    uart_out(UART_MODEM_CONTROL, uint8_t(uart_in(UART_MODEM_CONTROL) ^ MCR_RTS));
}

// The module's cable loops RTS back to DSR; a port where DSR does not follow is left untouched.
bool loopback_test() {
    if (!dsr_follows_rts()) return false;
    invert_rts();
    delay_ms(1);
    bool result = dsr_follows_rts();
    invert_rts();
    return result;
}

void open_port() {
    uart_out(UART_LINE_CONTROL, LCR_DIVISOR_LATCH);
    uart_out(UART_DIVISOR_LOW, DIVISOR_9600_LOW);
    uart_out(UART_DIVISOR_HIGH, 0x00);
    uart_out(UART_FIFO_CONTROL, 0x00);
    uart_out(UART_LINE_CONTROL, LCR_8N1);
    uart_out(UART_INTERRUPT_ENABLE, 0x00);
    uart_out(UART_FIFO_CONTROL, 0x00);
    uart_out(UART_MODEM_CONTROL, 0x00);
    uart_in(UART_MODEM_STATUS);
    for (int i = 0; i < 8; ++i)
        uart_in(UART_INTERRUPT_ID);
    // Attention: a DTR pulse, then break with DTR off.
    uart_out(UART_MODEM_CONTROL, MCR_DTR);
    delay_ms(1);
    uart_out(UART_LINE_CONTROL, LCR_8N1_BREAK);
    uart_out(UART_MODEM_CONTROL, 0x00);
    delay_ms(50);
    uart_out(UART_LINE_CONTROL, LCR_8N1);
    delay_ms(1);
    // What the break left behind is not data.
    uart_in(UART_DATA);
    uart_in(UART_LINE_STATUS);
    serial_link.ring_head = 0;
    serial_link.ring_tail = 0;
    serial_link.error_flags = 0;
    serial_link.link_open = 1;
    uart_out(UART_INTERRUPT_ENABLE, IER_RECEIVED_DATA);
    uart_out(UART_MODEM_CONTROL, MCR_OUT2);
}

// ---------------------------------------------------------------- interrupt handler

void end_of_interrupt() {
    port_out(PIC_COMMAND, PIC_END_OF_INTERRUPT);
}

// Continues at the line's previous owner, which ends the interrupt itself. A vector that never
// had an owner is treated like the BIOS's catch-all: acknowledged and ignored.
void pass_on(int index) {
    vpc::InterruptVector previous = serial_link.saved_vectors[index];
    if (previous != nullptr) {
        previous();
    } else {
        end_of_interrupt();
    }
}

void irq_handler(int index) {
    uint8_t line_bit = uint8_t(0x04 << index);
    vpc::disable_interrupts();
    port_out(PIC_COMMAND, PIC_READ_ISR);
    if ((port_in(PIC_COMMAND) & line_bit) == 0) {
        pass_on(index);
        return;
    }
    if (serial_link.link_open != 0 && (uart_in(UART_INTERRUPT_ID) & IIR_NONE_PENDING) == 0) {
        uint8_t errors = uint8_t(uart_in(UART_LINE_STATUS) & LSR_ERRORS);
        if (errors != 0) {
            close_link(errors);
        } else {
            serial_link.receive_ring[serial_link.ring_head] = uart_in(UART_DATA);
            serial_link.ring_head = uint16_t((serial_link.ring_head + 1) % LINK_RING_SIZE);
            if (serial_link.ring_head == serial_link.ring_tail) close_link(LINK_RING_OVERFLOW);
        }
        end_of_interrupt();
        return;
    }
    // Not the UART's: a line that was masked before we unmasked it had no owner to pass to.
    if ((serial_link.saved_mask & line_bit) != 0) {
        end_of_interrupt();
        return;
    }
    pass_on(index);
}

void irq_handler_2() {
    irq_handler(0);
}
void irq_handler_3() {
    irq_handler(1);
}
void irq_handler_4() {
    irq_handler(2);
}
void irq_handler_5() {
    irq_handler(3);
}
void irq_handler_6() {
    irq_handler(4);
}
void irq_handler_7() {
    irq_handler(5);
}

constexpr vpc::InterruptVector IRQ_ENTRY_POINTS[LINK_IRQ_LINES] = {
    irq_handler_2, irq_handler_3, irq_handler_4, irq_handler_5, irq_handler_6, irq_handler_7,
};

}  // namespace

void reset_serial_link() {
    serial_link = SerialLink{};
    serial_link.delay_count = 10;
}

void set_forced_port(int n) {
    if (n >= 1 && n <= 4) serial_link.forced_port[4 - n] = true;
}

void install_irq_hooks() {
    vpc::disable_interrupts();
    for (int i = 0; i < LINK_IRQ_LINES; ++i) {
        serial_link.saved_vectors[i] = vpc::read_vector(uint8_t(LINK_FIRST_VECTOR + i));
    }
    for (int i = 0; i < LINK_IRQ_LINES; ++i) {
        vpc::dos_set_vector(uint8_t(LINK_FIRST_VECTOR + i), IRQ_ENTRY_POINTS[i]);
    }
    serial_link.saved_mask = port_in(PIC_MASK);
    port_out(PIC_MASK, 0x00);
    vpc::enable_interrupts();
}

void remove_irq_hooks() {
    vpc::disable_interrupts();
    port_out(PIC_MASK, serial_link.saved_mask);
    for (int i = 0; i < LINK_IRQ_LINES; ++i) {
        vpc::dos_set_vector(uint8_t(LINK_FIRST_VECTOR + i), serial_link.saved_vectors[i]);
    }
    vpc::enable_interrupts();
}

LinkByte close_link(uint8_t flags) {
    serial_link.error_flags |= flags;
    uart_out(UART_INTERRUPT_ENABLE, 0x00);
    uart_out(UART_MODEM_CONTROL, 0x00);
    serial_link.link_open = 0;
    return LINK_FAILED;
}

void delay_ms(uint8_t n) {
    start_timeout(n);
    while (!timeout_expired()) {
    }
}

void start_link_timer() {
    InterruptsOff off;
    start_timer_2();
}

uint16_t read_link_timer() {
    InterruptsOff off;
    return read_timer_2();
}

PollResult poll_byte() {
    InterruptsOff off;
    if (serial_link.error_flags != 0) return {PollStatus::Error, 0};
    if (serial_link.ring_head == serial_link.ring_tail) return {PollStatus::Empty, 0};
    uint8_t byte = serial_link.receive_ring[serial_link.ring_tail];
    serial_link.ring_tail = uint16_t((serial_link.ring_tail + 1) % LINK_RING_SIZE);
    return {PollStatus::Byte, byte};
}

LinkByte receive_byte() {
    start_timeout(ECHO_TIMEOUT_MS);
    for (;;) {
        PollResult polled = poll_byte();
        if (polled.status == PollStatus::Byte) return {true, polled.byte};
        if (polled.status == PollStatus::Error) return LINK_FAILED;
        if (timeout_expired()) return close_link(LINK_TIMEOUT);
    }
}

// Each earlier byte has already come back as its echo, so the transmitter is free.
LinkByte exchange_byte(uint8_t b) {
    uart_out(UART_DATA, b);
    return receive_byte();
}

bool send_byte(uint8_t b) {
    start_timeout(LINK_SEND_TIMEOUT_MS);
    while ((uart_in(UART_LINE_STATUS) & LSR_TRANSMIT_EMPTY) == 0) {
        if (timeout_expired()) return false;
    }
    uart_out(UART_DATA, b);
    return true;
}

LinkByte open_link(LinkHandshake handshake) {
    calibrate_io_delay();
    for (int i = 0; i < 4; ++i) {
        if (!serial_link.forced_port[i]) continue;
        if (!com_port_base(4 - i)) return LINK_FAILED;
        open_port();
        return handshake();
    }
    for (int n = 4; n >= 1; --n) {
        if (!com_port_base(n) || !loopback_test()) continue;
        open_port();
        LinkByte result = handshake();
        if (result.ok) return result;
    }
    serial_link.error_flags = 0;
    return LINK_FAILED;
}

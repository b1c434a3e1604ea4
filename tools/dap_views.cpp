// What the client shows of a stopped program: the statement and the GOSUB stack as frames, the
// scopes Variables (the program's names), Pins (the 16 pins and the pin words) and Memory (RAM
// and EEPROM), values set by the user, expressions evaluated, and the memory read.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "compiler/stream_decoder.h"
#include "compiler/symbols.h"
#include "tools/dap_protocol.h"

using nlohmann::json;

namespace {

// Variables references: the scopes, the containers under Memory, and one for each array.
enum : int {
    // Zero is left out because a variablesReference of 0 tells the client that an entry has no
    // children. The fixed references must stay below 100: handle_variables and find_place take
    // every number from REF_ARRAY_BASE up as a place in the program's variable list, so the
    // variable at place 4 is 104.
    REF_VARIABLES = 1,
    REF_PINS = 2,
    REF_MEMORY = 3,
    REF_RAM_WORDS = 4,
    REF_EEPROM_ROWS = 5,
    REF_ARRAY_BASE = 100,  // + the variable's place in the program's list
};

// The position is the RAM word's index, as debug_ram_word and variable_reference take it, so the
// order must not change. The first three are the pin words, which the Pins scope picks out with w
// < 3.
constexpr const char* WORD_NAMES[vpc::MODULE_RAM_WORDS] = {"INS", "OUTS", "DIRS", "W0", "W1", "W2",
                                                           "W3",  "W4",   "W5",   "W6", "W7", "W8",
                                                           "W9",  "W10",  "W11",  "W12"};
constexpr int EEPROM_ROW = 16;
constexpr int RAM_BYTES = 2 * vpc::MODULE_RAM_WORDS;

// The digits are a minimum width padded with zeros: hex(10, 4) gives "$000A", and a value that
// needs more digits is not cut.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "$%0*X", digits, value);
    return text;
}

// Bit 15 comes first and leading zeros stay, so that each digit keeps its column: 5 gives
// "%0000000000000101".
std::string binary(uint16_t value) {
    std::string text = "%";
    for (int bit = 15; bit >= 0; --bit)
        text += char('0' + (value >> bit & 1));
    return text;
}

// Builds an entry in the protocol's form. An empty type is left out of the entry altogether, and
// the default reference of 0 makes it a leaf that cannot be opened.
json variable(const std::string& name, const std::string& value, const std::string& type,
              int reference = 0) {
    json v = {{"name", name}, {"value", value}, {"variablesReference", reference}};
    if (!type.empty()) v["type"] = type;
    return v;
}

// The reference of element k, counted in units of the variable's own size from its first element.
// The index wraps at the end of RAM as an indexed read does in evaluate_value: with bytes there
// are 256 / 8 = 32 units, so element 3 of an array that starts at byte 30 is byte 33 % 32 = 1.
uint16_t element_reference(const ProgramVariable& v, unsigned k) {
    const uint8_t size = variable_size(v.reference) & 3;
    return variable_reference(
        size, uint8_t((variable_index(v.reference) + k) % (256u / variable_size_bits(size))));
}

// This one spelling serves as the label shown, as the evaluateName the client sends back to be
// compiled, and as the key find_place compares, so all three change together.
std::string element_name(const ProgramVariable& v, unsigned k) {
    return v.name + "(" + std::to_string(k) + ")";
}

// ---------------------------------------------------------------- frames

std::string program_name(const DapSession& s) {
    return std::filesystem::path(s.program.name_on_disk).filename().string();
}

// The last statement that starts before bit address a (for a return address: its GOSUB), or null.
const vpc::DebugStatement* statement_before(const DapSession& s, uint16_t a) {
    // The binary search needs the statements in ascending order of bit address. With statements at
    // 14, 40 and 75, address 75 finds the one at 75 and steps back to 40: a return address is
    // where the statement after the GOSUB begins, so an exact match is not the call.
    const std::vector<vpc::DebugStatement>& st = s.program.statements;
    auto after = std::lower_bound(
        st.begin(), st.end(), a,
        [](const vpc::DebugStatement& x, uint16_t address) { return x.bit_address < address; });
    // The pointer goes into the program's own statement list, so it holds only while that list is
    // unchanged.
    return after == st.begin() ? nullptr : &*(after - 1);
}

// The subroutine a GOSUB went into, by the label its address field names.
std::string subroutine_name(const DapSession& s, const vpc::DebugFrame& f) {
    // Finds the call from its return address, decodes it again from EEPROM and looks up its target
    // among the labels. The decoder leaves its result in the shared decoded_stream, so the fields
    // must be read before anything else is decoded.
    const vpc::DebugStatement* gosub = statement_before(s, f.return_address);
    if (gosub && decode_statement(s.engine->cpu.eeprom, gosub->bit_address)) {
        const DecodedStatement& d = decoded_stream.statements[0];
        for (uint16_t i = 0; i < d.field_count; ++i) {
            const DecodedField& field = decoded_stream.fields[d.first_field + i];
            // Only the first address field counts. If no label stands at its address, the loop
            // ends and the numbered name below is used.
            if (field.kind != FieldKind::Address) continue;
            if (const ProgramLabel* label = label_at(s.program, field.value)) return label->name;
            break;
        }
    }
    // The fallback when the call cannot be found or decoded, or its target has no label.
    return "GOSUB #" + std::to_string(f.gosub);
}

// Makes one stack frame. A line of 0 or less means that no source line is known; it is then sent
// as 0 without going through client_line.
json frame(const DapSession& s, int id, const std::string& name, uint16_t address, int line) {
    json f = {{"id", id},
              {"name", name},
              {"line", line > 0 ? client_line(s, line) : 0},
              {"column", s.columns_start_at_1 ? 1 : 0},
              {"instructionPointerReference", hex(address, 4)}};
    // A source is attached only when the program came from one and the line is known. Otherwise
    // the name carries the bit address, so that the frame can still be told apart, and the client
    // is asked to show it dimmed.
    if (s.program.from_source && line > 0) {
        f["source"] = {{"name", program_name(s)}, {"path", s.source_path}};
    } else {
        f["name"] = name + " at bit address " + hex(address, 4);
        f["presentationHint"] = "subtle";
    }
    return f;
}

// ---------------------------------------------------------------- values

struct Place {
    bool found;
    // A variable reference for debug_read_variable and debug_write_variable, unless pin is set:
    // then it is a plain pin number, and the two must not be mixed.
    uint16_t reference;
    std::string type;
    bool pin;  // a pin's external level (reference: the pin)
};

// The variable a name in a container stands for.
Place find_place(const DapSession& s, int container, const std::string& name) {
    // Matches the name against what the view of that container lists, so a name is found only
    // where the client was shown it. A whole array is not a place: with a count other than 1 it is
    // skipped under Variables, and its elements are found through the array's own container.
    const std::vector<ProgramVariable>& vars = s.program.variables;
    if (container == REF_VARIABLES) {
        for (const ProgramVariable& v : vars)
            if (v.name == name && v.count == 1)
                return {true, v.reference, VARIABLE_SIZE_WORDS[variable_size(v.reference) & 3],
                        false};
    } else if (container >= REF_ARRAY_BASE &&
               std::size_t(container - REF_ARRAY_BASE) < vars.size()) {
        const ProgramVariable& v = vars[std::size_t(container - REF_ARRAY_BASE)];
        for (unsigned k = 0; k < v.count; ++k)
            if (element_name(v, k) == name)
                return {true, element_reference(v, k),
                        VARIABLE_SIZE_WORDS[variable_size(v.reference) & 3], false};
    } else if (container == REF_PINS || container == REF_RAM_WORDS) {
        // Both containers share the word names, but Pins accepts only INS, OUTS and DIRS, since
        // those are the words it shows.
        for (int w = 0; w < vpc::MODULE_RAM_WORDS; ++w)
            if (name == WORD_NAMES[w] && (container == REF_RAM_WORDS || w < 3))
                return {true, variable_reference(SIZE_WORD, uint8_t(w)), "WORD", false};
        // The container is tested in the loop condition, so RAM words never match a pin name such
        // as P3.
        for (int p = 0; p < vpc::MODULE_PINS && container == REF_PINS; ++p)
            if (name == "P" + std::to_string(p)) return {true, uint16_t(p), "pin", true};
    }
    // The container or the name is unknown; the caller must look at found before it uses the rest.
    return {false, 0, "", false};
}

std::string pin_value(const vpc::DebugPin& p) {
    return std::to_string(p.level) + (p.output ? " output" : " input");
}

json variables_scope(const DapSession& s) {
    json list = json::array();
    const std::vector<ProgramVariable>& vars = s.program.variables;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const ProgramVariable& v = vars[i];
        const std::string type = VARIABLE_SIZE_WORDS[variable_size(v.reference) & 3];
        // A single variable is a leaf with its value in decimal. Anything else becomes a container
        // whose summary lists all elements, such as "(1, 2, 3)", and whose reference lets the
        // client open it.
        if (v.count == 1) {
            json entry = variable(
                v.name, std::to_string(vpc::debug_read_variable(*s.engine, v.reference)), type);
            // The client can send this name back as an expression, for a watch for example, where
            // it is compiled with the program's symbols.
            entry["evaluateName"] = v.name;
            list.push_back(entry);
            continue;
        }
        std::string summary;
        for (unsigned k = 0; k < v.count; ++k)
            summary += (k ? ", " : "") +
                       std::to_string(vpc::debug_read_variable(*s.engine, element_reference(v, k)));
        list.push_back(variable(v.name, "(" + summary + ")",
                                type + "(" + std::to_string(v.count) + ")",
                                REF_ARRAY_BASE + int(i)));
    }
    return list;
}

json array_elements(const DapSession& s, const ProgramVariable& v) {
    json list = json::array();
    for (unsigned k = 0; k < v.count; ++k) {
        json entry =
            variable(element_name(v, k),
                     std::to_string(vpc::debug_read_variable(*s.engine, element_reference(v, k))),
                     VARIABLE_SIZE_WORDS[variable_size(v.reference) & 3]);
        entry["evaluateName"] = element_name(v, k);
        list.push_back(entry);
    }
    return list;
}

json pins_scope(const DapSession& s) {
    json list = json::array();
    for (int p = 0; p < vpc::MODULE_PINS; ++p)
        list.push_back(
            variable("P" + std::to_string(p), pin_value(vpc::debug_pin(*s.engine, p)), "pin"));
    for (int w = 0; w < 3; ++w)
        list.push_back(variable(WORD_NAMES[w], binary(vpc::debug_ram_word(*s.engine, w)), "WORD"));
    return list;
}

json memory_scope() {
    // The memoryReference strings set below are the ones handle_read_memory compares with, so they
    // must be spelled the same in both places.
    json ram = variable("RAM", "16 words", "", REF_RAM_WORDS);
    ram["memoryReference"] = "ram";
    json eeprom = variable("EEPROM", "2048 bytes", "", REF_EEPROM_ROWS);
    eeprom["memoryReference"] = "eeprom";
    return json::array({ram, eeprom});
}

json ram_words(const DapSession& s) {
    json list = json::array();
    for (int w = 0; w < vpc::MODULE_RAM_WORDS; ++w) {
        const uint16_t v = vpc::debug_ram_word(*s.engine, w);
        list.push_back(variable(WORD_NAMES[w], hex(v, 4) + " " + std::to_string(v), "WORD"));
    }
    return list;
}

json eeprom_rows(const DapSession& s) {
    json list = json::array();
    const uint8_t* eeprom = s.engine->cpu.eeprom;
    // Each row reads all its 16 bytes without a further bound, which relies on the EEPROM size
    // being a multiple of EEPROM_ROW. The row that starts at byte 32 is named "$020".
    for (int row = 0; row < vpc::MODULE_EEPROM_BYTES; row += EEPROM_ROW) {
        std::string bytes;
        // hex puts a "$" in front, and substr(1) drops it, so a row reads "0A FF" and not "$0A
        // $FF".
        for (int i = 0; i < EEPROM_ROW; ++i)
            bytes += (i ? " " : "") + hex(eeprom[row + i], 2).substr(1);
        list.push_back(variable(hex(unsigned(row), 3), bytes, ""));
    }
    return list;
}

// The RAM as bytes: word w is bytes 2w (low) and 2w + 1; INS as the program reads it.
uint8_t ram_byte(const DapSession& s, int i) {
    // Byte 7, for example, is the high byte of word 3, which is W0.
    const uint16_t word = vpc::debug_ram_word(*s.engine, i / 2);
    return uint8_t(i % 2 ? word >> 8 : word);
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Three bytes make 24 bits, cut into four digits of 6 bits from the top. A last group of n
    // bytes fills n + 1 digits and the rest is "=": the single byte 41h gives 16, 16 and two pads,
    // "QQ==". No bytes give an empty text.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (n > 1) v |= uint32_t(bytes[i + 1]) << 8;
        if (n > 2) v |= bytes[i + 2];
        for (unsigned k = 0; k < 4; ++k)
            text += k <= n ? DIGITS[v >> (18 - 6 * k) & 63] : '=';
    }
    return text;
}

// Bytes for SERIN 16, as a line typed at a terminal: the text, then CR.
void send_line(DapSession& s, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back('\r');
    // The bytes are sent between before_input and after_input, as a pin level set by the user is.
    before_input(s);
    vpc::debug_send_bytes(*s.engine, bytes.data(), bytes.size());
    after_input(s);
}

}  // namespace

void handle_stack_trace(DapSession& s, const json& request, const json& args) {
    if (!program_ready(s, request, false)) return;
    const vpc::DebugEngine& e = *s.engine;
    vpc::DebugFrame gosubs[vpc::MODULE_GOSUB_STACK];
    // The oldest GOSUB comes first in the array, so gosubs[n - 1] is the call that led to the
    // current statement.
    const int n = vpc::debug_gosub_stack(e, gosubs);
    json frames = json::array();
    const uint16_t here = vpc::debug_current_address(e);
    // Frame 0 is where the program stands now, named after the subroutine of the newest GOSUB, or
    // after the program when none is under way.
    frames.push_back(frame(s, 0, n > 0 ? subroutine_name(s, gosubs[n - 1]) : program_name(s), here,
                           vpc::debug_current_line(e)));
    // Each GOSUB that is under way, the newest first, stands where it was called.
    for (int i = n - 1; i >= 0; --i) {
        // A frame's position comes from one GOSUB and its name from the one before it. With two
        // under way, frame 1 stands at the call in gosubs[1] and bears the name of the subroutine
        // gosubs[0] entered; frame 2 stands at the call in gosubs[0] and bears the program's name.
        const vpc::DebugStatement* call = statement_before(s, gosubs[i].return_address);
        const std::string name = i > 0 ? subroutine_name(s, gosubs[i - 1]) : program_name(s);
        frames.push_back(frame(s, n - i, name, call ? call->bit_address : gosubs[i].return_address,
                               call ? call->line : 0));
    }
    const int total = int(frames.size());
    // The client may ask for a window of the stack. A start outside it is clamped, and levels of
    // 0, the default, means all the rest: of 3 frames, start 1 with 20 levels gives frames 1 and
    // 2.
    const int start = std::clamp(args.value("startFrame", 0), 0, total);
    const int levels = args.value("levels", 0);
    const int end = levels > 0 ? std::min(total, start + levels) : total;
    // The parentheses choose the constructor that copies a range into an array; an empty range
    // gives an empty array, which the client still needs.
    json shown(frames.begin() + start, frames.begin() + end);
    send_response(s, request, {{"stackFrames", shown}, {"totalFrames", total}});
}

void handle_scopes(DapSession& s, const json& request, const json&) {
    if (!program_ready(s, request, false)) return;
    // Only names and fixed references are sent here. The values are read when the client asks for
    // a reference through handle_variables.
    json scopes = json::array(
        {{{"name", "Variables"},
          {"variablesReference", REF_VARIABLES},
          {"expensive", false},
          {"presentationHint", "locals"}},
         {{"name", "Pins"},
          {"variablesReference", REF_PINS},
          {"expensive", false},
          {"presentationHint", "registers"}},
         {{"name", "Memory"}, {"variablesReference", REF_MEMORY}, {"expensive", false}}});
    send_response(s, request, {{"scopes", scopes}});
}

void handle_variables(DapSession& s, const json& request, const json& args) {
    if (!program_ready(s, request, false)) return;
    const int reference = args.at("variablesReference").get<int>();
    const std::vector<ProgramVariable>& vars = s.program.variables;
    json list;
    if (reference == REF_VARIABLES) {
        list = variables_scope(s);
    } else if (reference == REF_PINS) {
        list = pins_scope(s);
    } else if (reference == REF_MEMORY) {
        list = memory_scope();
    } else if (reference == REF_RAM_WORDS) {
        list = ram_words(s);
    } else if (reference == REF_EEPROM_ROWS) {
        list = eeprom_rows(s);
    } else if (reference >= REF_ARRAY_BASE &&
               std::size_t(reference - REF_ARRAY_BASE) < vars.size()) {
        // The variable is found by its place in the list, so a reference is good only for the
        // program that was loaded when it was given out.
        list = array_elements(s, vars[std::size_t(reference - REF_ARRAY_BASE)]);
    } else {
        send_error(s, request, "no such variables");
        return;
    }
    send_response(s, request, {{"variables", list}});
}

void handle_set_variable(DapSession& s, const json& request, const json& args) {
    if (!program_ready(s, request, true)) return;
    const std::string name = args.at("name").get<std::string>();
    // The name is resolved before the value is compiled, so a name that cannot be set is reported
    // first, whatever the value says.
    const Place place = find_place(s, args.at("variablesReference").get<int>(), name);
    if (!place.found) {
        send_error(s, request, name + " cannot be set here");
        return;
    }
    ValueCode code;
    std::string error;
    // The value may be any expression the program could use, not just a number.
    if (!compile_value(args.at("value").get<std::string>(), code, error)) {
        send_error(s, request, error);
        return;
    }
    // Evaluated before anything is written, so a new value that refers to the variable itself uses
    // its old content.
    const uint16_t value = evaluate_value(*s.engine, code);
    vpc::DebugEngine& e = *s.engine;
    if (place.pin) {
        const int pin = place.reference;
        // The direction is checked first: a level set from outside only makes sense on a pin that
        // the program does not drive.
        if (vpc::debug_pin(e, pin).output) {
            send_error(
                s, request,
                name + " is an output: the program drives it; only an input's level can be set");
            return;
        }
        // The value is unsigned, so this one test leaves just 0 and 1.
        if (value > 1) {
            send_error(s, request, "a pin's level is 0 or 1");
            return;
        }
        before_input(s);
        vpc::debug_set_pin(e, pin, value);
        after_input(s);
        send_response(s, request, {{"value", pin_value(vpc::debug_pin(e, pin))}, {"type", "pin"}});
        return;
    }
    before_input(s);
    if (!vpc::debug_write_variable(e, place.reference, value)) {
        send_error(s, request, "INS is read from the pins: set an input pin's level instead");
        return;
    }
    after_input(s);
    // Reads the variable back rather than repeating the value asked for, so that the client shows
    // what is really held now.
    const uint16_t now = vpc::debug_read_variable(e, place.reference);
    // A RAM word named directly is answered in the notation of the views, W3 holding 10 as "$000A
    // 10", and the three pin words in binary. Other variables stay in decimal.
    const bool word_view = place.type == "WORD" && find_place(s, REF_RAM_WORDS, name).found;
    std::string shown = std::to_string(now);
    if (word_view)
        shown = variable_index(place.reference) < 3 ? binary(now) : hex(now, 4) + " " + shown;
    send_response(s, request, {{"value", shown}, {"type", place.type}});
}

void handle_read_memory(DapSession& s, const json& request, const json& args) {
    if (!program_ready(s, request, false)) return;
    const std::string memory = args.at("memoryReference").get<std::string>();
    const int64_t offset = args.value("offset", int64_t(0));
    // A negative count is taken as 0, which reads nothing and is not an error.
    const int64_t count = std::max<int64_t>(0, args.at("count").get<int64_t>());
    // The size doubles as the check of the name: -1 stands for a memory that does not exist.
    const int64_t size = memory == "ram"      ? RAM_BYTES
                         : memory == "eeprom" ? vpc::MODULE_EEPROM_BYTES
                                              : -1;
    if (size < 0) {
        send_error(s, request, "memory is \"ram\" or \"eeprom\"");
        return;
    }
    std::vector<uint8_t> bytes;
    // Reads only what lies inside the memory. Offset 30 and count 8 on the 32 bytes of RAM give 2
    // bytes, and the other 6 are reported as unreadableBytes; a negative offset stops the loop at
    // once and gives none.
    for (int64_t i = offset; i >= 0 && i < size && i < offset + count; ++i)
        bytes.push_back(memory == "ram" ? ram_byte(s, int(i)) : s.engine->cpu.eeprom[i]);
    char address[24];
    std::snprintf(address, sizeof address, "0x%04llX",
                  static_cast<unsigned long long>(std::max<int64_t>(offset, 0)));
    // The data is sent even when it is empty, so a read past the end is answered as a success with
    // everything unreadable.
    json body = {{"address", address}, {"data", base64(bytes)}};
    if (int64_t(bytes.size()) < count) body["unreadableBytes"] = count - int64_t(bytes.size());
    send_response(s, request, body);
}

void handle_evaluate(DapSession& s, const json& request, const json& args) {
    const std::string expression = args.at("expression").get<std::string>();
    const std::string context = args.value("context", std::string());
    // In the debug console, ">text" is typed to the program: SERIN 16 receives it.
    if (context == "repl" && !expression.empty() && expression[0] == '>') {
        if (!program_ready(s, request, true)) return;
        send_line(s, expression.substr(1));
        // The length of the expression is also the number of bytes sent: the ">" is dropped and a
        // CR is added, so ">abc" sends 4 bytes.
        send_response(
            s, request,
            {{"result", "sent " + std::to_string(expression.size()) + " bytes to SERIN 16"},
             {"variablesReference", 0}});
        return;
    }
    if (!program_ready(s, request, true)) return;
    ValueCode code;
    std::string error;
    if (!compile_value(expression, code, error)) {
        send_error(s, request, error);
        return;
    }
    json body = {{"result", std::to_string(evaluate_value(*s.engine, code))},
                 {"variablesReference", 0}};
    // A type is given only when the whole expression is one variable read, where the low two bits
    // of the code are its size. A computed value has no size of its own and is sent without a
    // type.
    if (code.elements.size() == 1 && code.elements[0].code >= ELEM_READ)
        body["type"] = VARIABLE_SIZE_WORDS[code.elements[0].code & 3];
    send_response(s, request, body);
}

void handle_exception_info(DapSession& s, const json& request, const json&) {
    if (!program_ready(s, request, false)) return;
    // A null text means that the program did not stop on a run error, and the request is then
    // answered with an error.
    const char* text = vpc::run_error_text(s.engine->cpu);
    if (!text) {
        send_error(s, request, "no run error");
        return;
    }
    send_response(s, request,
                  {{"exceptionId", "runError"}, {"description", text}, {"breakMode", "always"}});
}

/*
 * Runs a debug session as a state machine driven from two sides: incoming frames, dispatched by
 * command name through one table, and time slices that the caller runs while the activity is
 * Running. A run request only records its operation; run_dap_slice starts or resumes it in the
 * engine, and after_stop turns the outcome into events and the next activity. Output is flushed
 * before a stop or an end is announced, so the client has the text first. Launch and
 * configurationDone may come in either order, and the program starts when both have come.
 */
#include "tools/dap_session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "compiler/symbols.h"
#include "tools/dap_protocol.h"
#include "tools/lsp_text.h"
#include "tools/program_file.h"
#include "tools/stimulus.h"

using nlohmann::json;

namespace {

constexpr int THREAD_ID = 1;
constexpr const char* RUN_ERROR_FILTER = "runError";

// ---------------------------------------------------------------- the message shapes

json message_head(DapSession& s, const char* type) {
    // Building a head uses up a sequence number, so a head should be built only for a message that
    // is then sent, and in sending order.
    return {{"seq", s.seq++}, {"type", type}};
}

void send_json(DapSession& s, const json& message) {
    if (s.send) s.send(json_text(message));
}

// A response to what was no request: the client cannot match it, but sees the fault.
void refuse_message(DapSession& s, const json& seq, const std::string& message) {
    json m = message_head(s, "response");
    m["request_seq"] = seq.is_number_integer() ? seq : json(0);
    m["command"] = "";
    m["success"] = false;
    m["message"] = message;
    send_json(s, m);
}

// ---------------------------------------------------------------- arguments

bool flag(const json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return false;
    // A value such as "yes" throws here; handle_dap_message catches it and answers the request
    // with an error.
    return it->get<bool>();  // anything else is refused as a bad argument
}

std::string absolute_path(const std::string& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::absolute(path, error);
    // Normalising takes out . and .. parts, so /a/x/../b.FT2 and /a/b.FT2 become the same key in
    // the map of requested breakpoints. On an error the path is used as given.
    return error ? path : p.lexically_normal().string();
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    // Asks the file system, so a link to the same file matches too. An error, such as a path that
    // does not exist, gives false instead of an exception.
    return std::filesystem::equivalent(a, b, error);
}

// A pin's changes as the engine takes them, read through the schedule's own questions.
void add_levels(const vpc::PinSchedule& schedule, std::vector<vpc::DebugLevelChange>& levels) {
    for (uint8_t pin = 0; pin < vpc::MODULE_PINS; ++pin) {
        // Only a level other than 0 needs an entry at time 0; the loop then asks for the next
        // change after t until there is none. A pin high from the start and low from 100 ms gives
        // {0, pin, 1} and {100000, pin, 0}.
        if (vpc::scheduled_level(schedule, pin, 0) != 0) levels.push_back({0, pin, 1});
        for (uint64_t t = vpc::next_scheduled_change(schedule, pin, 0); t != vpc::MODULE_NEVER;
             t = vpc::next_scheduled_change(schedule, pin, t))
            levels.push_back({t, pin, uint8_t(vpc::scheduled_level(schedule, pin, t))});
    }
    // The loop above lists one pin after the other, so the list is put in order of time here.
    // Being stable, the sort keeps changes at the same microsecond in pin order.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const vpc::DebugLevelChange& a, const vpc::DebugLevelChange& b) {
                         return a.at_us < b.at_us;
                     });
}

// pins: ["3=1", "5=0@100"] or {"3": 1, "5": "0@100"}, in the form of ft2run's --pin.
bool read_pins(const json& pins, vpc::PinSchedule& schedule, std::string& error) {
    std::vector<std::string> texts;
    if (pins.is_array()) {
        for (const json& p : pins)
            texts.push_back(p.is_string() ? p.get<std::string>() : p.dump());
    } else if (pins.is_object()) {
        // A level given as a number is dumped back to text, so "3": 1 becomes 3=1 and goes through
        // the same parser as the list form.
        for (auto& [pin, level] : pins.items())
            texts.push_back(pin + "=" +
                            (level.is_string() ? level.get<std::string>() : level.dump()));
    } else if (!pins.is_null()) {
        error = "pins: a list of N=LEVEL[@MS] or an object of pin: LEVEL[@MS]";
        return false;
    }
    for (const std::string& text : texts) {
        vpc::PinLevelChange change;
        if (!vpc::parse_pin_option(text, change, error)) {
            error = "pins: " + error;
            return false;
        }
        vpc::add_pin_change(schedule, change);
    }
    return true;
}

bool read_stimulus_file(const json& args, vpc::PinSchedule& schedule, std::string& error) {
    auto file = args.find("stimulus");
    // Having no stimulus is no error, and a stimulusMap without one is not looked at.
    if (file == args.end() || file->is_null()) return true;
    const std::string name = file->get<std::string>();
    std::vector<StimulusWire> map;
    for (const json& entry : args.value("stimulusMap", json::array())) {
        StimulusWire wire;
        if (!parse_stimulus_map(entry.get<std::string>(), wire, error)) return false;
        map.push_back(wire);
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        error = "stimulus " + name + ": cannot be read";
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return read_stimulus(name, text, map, schedule, error);
}

bool read_launch(const json& args, LaunchSettings& out, std::string& error) {
    out = {};
    auto program = args.find("program");
    if (program == args.end() || !program->is_string() || program->get<std::string>().empty()) {
        error = "launch needs \"program\": the source (.FT2) or the download list (CODE.OBJ)";
        return false;
    }
    out.program = program->get<std::string>();
    out.stop_on_entry = flag(args, "stopOnEntry");
    out.no_debug = flag(args, "noDebug");
    out.realtime = flag(args, "realtime");
    vpc::PinSchedule schedule;
    // Pins and stimulus go into one schedule, pins first, and reach the settings as a single list
    // of levels.
    if (!read_pins(args.value("pins", json()), schedule, error)) return false;
    if (!read_stimulus_file(args, schedule, error)) return false;
    add_levels(schedule, out.levels);
    return true;
}

// ---------------------------------------------------------------- output

// What the program sent on pin 16 since the last look, as ft2run writes it (CR as a newline),
// its upper half in the code page's characters. A step back does not send it again.
void flush_output(DapSession& s) {
    const vpc::DebugRing<vpc::DebugByte>& log = s.engine->output;
    // Bytes before log.first are no longer in the ring, so when it has moved past the mark,
    // reading starts at the oldest byte still held.
    for (uint64_t n = std::max(s.output_shown, log.first); n < log.end; ++n) {
        const vpc::DebugByte& b = log.at(n);
        if (b.pin == vpc::MODULE_PC_PIN) debug_output_byte(s.output, b.byte);
    }
    // The mark never moves down here. If 50 bytes were shown and a step back leaves log.end at 40,
    // the mark stays 50, and bytes 40 to 49 are skipped when they are recorded again.
    s.output_shown = std::max(s.output_shown, log.end);
    if (s.output.text.empty()) return;
    const std::string& t = s.output.text;
    send_event(
        s, "output",
        {{"category", "stdout"},
         {"output", code_page_to_utf8(reinterpret_cast<const uint8_t*>(t.data()), t.size())}});
    s.output.text.clear();
}

void say(DapSession& s, const char* category, const std::string& text) {
    send_event(s, "output", {{"category", category}, {"output", text}});
}

std::string seconds(uint64_t us) {
    char text[32];
    // Whole-number division and remainder avoid rounding, and %06 keeps leading zeros: 2000050 us
    // gives 2.000050.
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(us / 1'000'000),
                  static_cast<unsigned long long>(us % 1'000'000));
    return text;
}

// ---------------------------------------------------------------- the program's end

// As ft2run reports it: FILE:LINE: run error: MESSAGE (bit address XXXXh).
void report_run_error(DapSession& s) {
    const vpc::ModuleCpu& c = s.engine->cpu;
    const int line = s.program.from_source ? vpc::debug_current_line(*s.engine) : 0;
    const char* error = vpc::run_error(c);
    say(s, "stderr",
        run_error_text(s.program.name_on_disk, line, error ? error : "?",
                       vpc::run_error_address(c)) +
            "\n");
}

// The one place where the activity becomes Ended. The order matters to the client: the remaining
// output, the summary line, the exit code, and last the terminated event, after which it may close
// the session. An engine must have been loaded.
void end_program(DapSession& s, int exit_code, const char* how) {
    flush_output(s);
    const vpc::DebugEngine& e = *s.engine;
    say(s, "console",
        s.program.name_on_disk + ": " + how + " at module time " + seconds(e.time_us) +
            " s after " + std::to_string(e.cpu.statements_run) + " statements\n");
    send_event(s, "exited", {{"exitCode", exit_code}});
    send_event(s, "terminated");
    s.activity = DapActivity::Ended;
}

// ---------------------------------------------------------------- breakpoints

bool read_hit_target(std::string text, uint32_t& target) {
    target = 0;
    // Spaces are dropped wherever they stand, so ">= 12" and "12" both give 12. An empty text is
    // accepted and leaves the target at 0.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (text.rfind(">=", 0) == 0) text.erase(0, 2);
    if (text.empty()) return true;
    // Nine digits at most keep the value at or below 999999999, which fits 32 bits, so stoul
    // cannot throw for range.
    if (text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    target = uint32_t(std::stoul(text));
    return true;
}

// Where the breakpoint goes in the program now, and the engine's breakpoint for it.
void resolve(DapSession& s, SessionBreakpoint& b) {
    // Only the request is carried over; the engine's number, the compiled condition and the
    // message of an earlier attempt are dropped. Each early return below leaves its reason in the
    // message.
    SessionBreakpoint fresh;
    fresh.request = b.request;
    b = std::move(fresh);
    const BreakpointRequest& r = b.request;
    b.line = r.line;
    if (!s.program.from_source) {
        b.message = "a download list has no source lines";
        return;
    }
    if (s.settings.no_debug) {
        b.message = "a run without debugging stops at no breakpoint";
        return;
    }
    // The client's line can be any int while the engine takes 16 bits. Clamping makes 70000 into
    // 65535; the cast alone would wrap it to 4464 and find a statement far from the one asked for.
    const vpc::DebugPlace place =
        vpc::debug_statement_at_line(*s.engine, uint16_t(std::clamp(r.line, 0, 0xFFFF)));
    if (!place.found) {
        b.message = "no statement at or after line " + std::to_string(r.line);
        return;
    }
    uint32_t hit_target = 0;
    if (!read_hit_target(r.hit_condition, hit_target)) {
        b.message = "a hit count is a number N: the breakpoint stops from the Nth hit on";
        return;
    }
    if (!r.condition.empty()) {
        // The engine is handed a bare pointer to this code below, so it lives on the heap, at an
        // address that stays the same when the breakpoint object moves. It must outlive the
        // engine's breakpoint.
        b.condition = std::make_unique<ValueCode>();
        std::string error;
        if (!compile_value(r.condition, *b.condition, error)) {
            b.condition.reset();
            b.message = "condition: " + error;
            return;
        }
    }
    b.engine = vpc::debug_set_breakpoint(*s.engine, place.bit_address,
                                         b.condition ? condition_holds : nullptr, b.condition.get(),
                                         hit_target);
    if (b.engine < 0) {
        b.message = "no more room: at most 256 breakpoints";
        return;
    }
    b.verified = true;
    b.line = place.line;
    if (place.line != r.line)
        b.message = "no statement on line " + std::to_string(r.line) + ": moved to line " +
                    std::to_string(place.line) + ", the next statement";
}

json breakpoint_json(const DapSession& s, const BreakpointRequest& r, bool verified, int line,
                     const std::string& message) {
    json b = {{"id", r.id}, {"verified", verified}, {"line", client_line(s, line)}};
    if (!message.empty()) b["message"] = message;
    return b;
}

json breakpoint_json(const DapSession& s, const SessionBreakpoint& b) {
    json j = breakpoint_json(s, b.request, b.verified, b.line, b.message);
    j["source"] = {{"path", s.source_path}};
    return j;
}

// The breakpoints asked for the program's source, set again from what was asked; with announce
// the client hears of each as changed (after a launch or restart).
void set_program_breakpoints(DapSession& s, bool announce) {
    // The engine's breakpoints go first, because they point at conditions that the session's list
    // owns and frees when it is cleared.
    vpc::debug_clear_breakpoints(*s.engine);
    s.breakpoints.clear();
    for (const auto& [path, requests] : s.requested) {
        // Requests for other files stay in the map untouched, so a restart with another program
        // finds the breakpoints asked for it.
        if (!same_file(path, s.source_path)) continue;
        for (const BreakpointRequest& r : requests) {
            s.breakpoints.emplace_back().request = r;
            resolve(s, s.breakpoints.back());
        }
    }
    if (!announce) return;
    for (const SessionBreakpoint& b : s.breakpoints)
        send_event(s, "breakpoint", {{"reason", "changed"}, {"breakpoint", breakpoint_json(s, b)}});
}

// ---------------------------------------------------------------- running

void stopped(DapSession& s, const char* reason, json extra = json::object()) {
    flush_output(s);
    s.activity = DapActivity::Idle;
    json body = {{"reason", reason}, {"threadId", THREAD_ID}, {"allThreadsStopped", true}};
    body.update(extra);
    send_event(s, "stopped", body);
}

// Runs no statement itself: it notes the operation and leaves the work to run_dap_slice, so the
// session can still take messages while the program runs.
void begin(DapSession& s, DapOperation op) {
    vpc::DebugEngine& e = *s.engine;
    if (e.cpu.state == vpc::RunState::Failed) {  // on from the run error: the program ends
        report_run_error(s);
        end_program(s, DAP_EXIT_RUN_ERROR, "failed");
        return;
    }
    s.activity = DapActivity::Running;
    s.operation = op;
    s.operation_begun = false;
    // Module time t falls due at wall_base_us + t. With the wall clock at 9000000 and the module
    // at 2000000 the base is 7000000. It is taken anew at each start, so the time the program
    // stood stopped is not made up for.
    s.wall_base_us = s.wall_us() - e.time_us;
    s.next_slice_wall_us = 0;
}

vpc::DebugLimit slice_limit(const DapSession& s) {
    const vpc::DebugEngine& e = *s.engine;
    if (s.settings.realtime) {
        // A paced slice runs up to where the wall clock stands, and at least one microsecond past
        // the engine's own time. With now at 5000 and the engine at 4200 the limit is 5001; with
        // the engine already at 5200 it is 5201.
        const uint64_t now = s.wall_us() - s.wall_base_us;
        return {std::max(now, e.time_us) + 1, DAP_SLICE_STATEMENTS, false};
    }
    // Limits on module time and on statements make the call return even from an endless loop in
    // the program, so that a pause request gets its turn.
    return {e.time_us + DAP_SLICE_US, DAP_SLICE_STATEMENTS, true};
}

// When a paced run next has something to do: the module's own next step, on the wall clock.
uint64_t next_wake(const DapSession& s) {
    const vpc::ModuleCpu& c = s.engine->cpu;
    // UINT64_MAX says that the module has no next step of its own; dap_slice_wait then reports no
    // wake-up, and after_input makes the next slice due again.
    if (c.state != vpc::RunState::Running || c.resume_us == vpc::MODULE_NEVER) return UINT64_MAX;
    return s.wall_base_us + std::max(c.resume_us, s.engine->time_us);
}

void after_stop(DapSession& s, const vpc::DebugStop& stop, bool forward) {
    const vpc::DebugEngine& e = *s.engine;
    switch (stop.reason) {
        case vpc::DebugStopReason::Limit:
            s.next_slice_wall_us = s.settings.realtime ? next_wake(s) : 0;
            return;
        case vpc::DebugStopReason::Waiting:
            flush_output(s);
            // No event is sent, since for the client the program is still running. after_input
            // turns Waiting back into Running.
            s.activity = DapActivity::Waiting;
            return;
        case vpc::DebugStopReason::Stopped:
            end_program(s, DAP_EXIT_STOPPED, "stopped");
            return;
        case vpc::DebugStopReason::RunError:
            // A stop here leaves the CPU in its failed state. The next continue or step finds that
            // in begin, which reports the error and ends the program.
            if (s.break_on_run_errors && !s.settings.no_debug) {
                const char* text = vpc::run_error_text(e.cpu);
                stopped(s, "exception",
                        {{"description", "Run error"}, {"text", text ? text : "run error"}});
                return;
            }
            report_run_error(s);
            end_program(s, DAP_EXIT_RUN_ERROR, "failed");
            return;
        case vpc::DebugStopReason::Breakpoint: {
            // The engine names the breakpoint by its own number, while the client knows only the
            // ids it was given, so they are matched here.
            json ids = json::array();
            for (const SessionBreakpoint& b : s.breakpoints)
                if (b.engine == stop.breakpoint) ids.push_back(b.request.id);
            stopped(s, "breakpoint", {{"hitBreakpointIds", ids}});
            return;
        }
        case vpc::DebugStopReason::HistoryStart:
            stopped(s, "step", {{"description", "As far back as the history reaches"}});
            return;
        case vpc::DebugStopReason::Entry:
        case vpc::DebugStopReason::Step:
        case vpc::DebugStopReason::Reached:
            // The END the compiler appends has no line: a step onto it goes on to the end.
            if (forward && s.program.from_source && stop.line == 0 &&
                e.cpu.state == vpc::RunState::Running) {
                // The activity is Running again, so the caller's next slice takes one more step
                // and the client hears of no stop in between. Backward moves pass forward as
                // false; otherwise a step back onto such a place would turn round and run on.
                begin(s, DapOperation::StepIn);
                return;
            }
            stopped(s, "step");
            return;
    }
}

// The program loaded into the engine from the start, with the launch's levels.
void load_engine(DapSession& s) {
    if (!s.engine) s.engine = std::make_unique<vpc::DebugEngine>();
    // The old breakpoints belong to addresses of the previous program. Their requests are kept,
    // and set_program_breakpoints has to run after this to set them again.
    vpc::debug_clear_breakpoints(*s.engine);
    vpc::debug_load(*s.engine, s.program.eeprom, s.program.statements.data(),
                    s.program.statements.size());
    const std::vector<vpc::DebugLevelChange>& levels = s.settings.levels;
    vpc::debug_schedule_levels(*s.engine, levels.data(), levels.size());
    // With an old mark of 50 left standing, the first 50 bytes of the new run would count as
    // already shown.
    s.output_shown = 0;
    s.output = {false, false, {}};
    s.activity = DapActivity::Idle;
    s.started = false;
}

// After launch (or restart) and configurationDone: it stops on entry or runs.
void start_program(DapSession& s) {
    // Callers make sure that both the launch and configurationDone have come, so the client's
    // breakpoints are in place before the first statement runs.
    s.started = true;
    if (s.engine->cpu.state != vpc::RunState::Running) {
        end_program(s, DAP_EXIT_STOPPED, "stopped");  // an EEPROM without a program
    } else if (s.settings.stop_on_entry && !s.settings.no_debug) {
        stopped(s, "entry");
    } else {
        vpc::debug_watch_breakpoints_here(*s.engine);  // a breakpoint on the first line stops it
        begin(s, DapOperation::Continue);
    }
}

// Loads the program of the settings; false when it did not load (answered with the reason).
bool load_program(DapSession& s, const json& request) {
    std::string error;
    DapProgram program;
    // A program that does not load leaves the session's own, and the names its values and
    // conditions are compiled with.
    const SymbolTable symbols = symbol_table;
    if (!load_dap_program(s.settings.program, program, error)) {
        symbol_table = symbols;
        // The whole diagnostic (the source line and the marker) goes to the console as well.
        say(s, "stderr", error.back() == '\n' ? error : error + "\n");
        send_error(s, request, error.substr(0, error.find('\n')));
        return false;
    }
    s.program = std::move(program);
    // Made from the program's path, not the one in the settings, because loading may have added an
    // extension.
    s.source_path = absolute_path(s.program.path);
    load_engine(s);
    return true;
}

// ---------------------------------------------------------------- the requests

bool check_launched(DapSession& s, const json& request) {
    if (s.launched) return true;
    send_error(s, request, "no program: launch one first");
    return false;
}

// A run control request: the program must be stopped, and debugged.
bool check_stopped(DapSession& s, const json& request) {
    if (!check_launched(s, request)) return false;
    if (s.settings.no_debug) {
        send_error(s, request, "a run without debugging cannot be stepped or paused");
        return false;
    }
    switch (s.activity) {
        case DapActivity::Idle:
            // Idle also covers a program that is loaded but not yet started; this flag tells the
            // two apart.
            if (s.started) return true;
            send_error(s, request, "the program starts after configurationDone");
            return false;
        case DapActivity::Running:
        case DapActivity::Waiting:
            send_error(s, request, "the program is running: pause it first");
            return false;
        case DapActivity::Ended:
            send_error(s, request, "the program has ended");
            return false;
    }
    return false;
}

void handle_initialize(DapSession& s, const json& request, const json& args) {
    if (s.initialized) {
        send_error(s, request, "already initialized");
        return;
    }
    s.lines_start_at_1 = args.value("linesStartAt1", true);
    s.columns_start_at_1 = args.value("columnsStartAt1", true);
    s.initialized = true;
    json filter = {{"filter", RUN_ERROR_FILTER},
                   {"label", "Run errors"},
                   {"description", "Stop at a statement that fails with a run error"},
                   {"default", true}};
    send_response(s, request,
                  {{"supportsConfigurationDoneRequest", true},
                   {"supportsConditionalBreakpoints", true},
                   {"supportsHitConditionalBreakpoints", true},
                   {"supportsEvaluateForHovers", true},
                   {"supportsStepBack", true},
                   {"supportsSetVariable", true},
                   {"supportsRestartRequest", true},
                   {"supportsTerminateRequest", true},
                   {"supportsReadMemoryRequest", true},
                   {"supportsExceptionInfoRequest", true},
                   {"exceptionBreakpointFilters", json::array({filter})}});
}

void handle_launch(DapSession& s, const json& request, const json& args) {
    if (s.launched) {
        send_error(s, request, "already launched: restart runs it again");
        return;
    }
    std::string error;
    if (!read_launch(args, s.settings, error)) {
        send_error(s, request, error);
        return;
    }
    if (!load_program(s, request)) return;
    s.launch_arguments = args;
    s.launched = true;
    // Breakpoints that came before the launch were answered as unverified. They are resolved now
    // that there is a program, and the client hears of each result by an event.
    set_program_breakpoints(s, true);
    send_response(s, request);
    // This event invites the client to send its breakpoints and then configurationDone. Coming
    // after the load, it lets those breakpoints be resolved at once.
    send_event(s, "initialized");
    if (s.configured) start_program(s);
}

void handle_attach(DapSession& s, const json& request, const json&) {
    send_error(s, request, "ft2dap runs the program itself in the virtual module: use launch");
}

void handle_configuration_done(DapSession& s, const json& request, const json&) {
    if (s.configured) {
        send_error(s, request, "configurationDone came already");
        return;
    }
    s.configured = true;
    send_response(s, request);
    // Whichever of launch and configurationDone comes second starts the program.
    if (s.launched) start_program(s);
}

void handle_set_breakpoints(DapSession& s, const json& request, const json& args) {
    const json source = args.value("source", json::object());
    const std::string path = source.value("path", std::string());
    std::vector<BreakpointRequest> requests;
    // Each breakpoint gets a new id, even when the same line is asked for again. One without a
    // line throws out of at() before the request list is stored.
    for (const json& b : args.value("breakpoints", json::array()))
        requests.push_back({source_line(s, b.at("line").get<int>()),
                            b.value("condition", std::string()),
                            b.value("hitCondition", std::string()), s.next_breakpoint_id++});
    const std::string key = absolute_path(path);
    // The client sends the whole list for a file each time, so it replaces the former one, and an
    // empty list removes them all. It is kept even before a launch.
    if (!path.empty()) s.requested[key] = requests;
    json answer = json::array();
    if (s.launched && !path.empty() && same_file(key, s.source_path)) {
        set_program_breakpoints(s, false);
        for (const SessionBreakpoint& b : s.breakpoints)
            answer.push_back(breakpoint_json(s, b));
    } else {
        const std::string why =
            path.empty()  ? "only breakpoints in files"
            : !s.launched ? "set when the program is launched"
                          : "not the program being debugged (" + s.program.name_on_disk + ")";
        for (const BreakpointRequest& r : requests)
            answer.push_back(breakpoint_json(s, r, false, r.line, why));
    }
    send_response(s, request, {{"breakpoints", answer}});
}

void handle_set_exception_breakpoints(DapSession& s, const json& request, const json& args) {
    s.break_on_run_errors = false;
    for (const json& f : args.value("filters", json::array()))
        if (f.get<std::string>() == RUN_ERROR_FILTER) s.break_on_run_errors = true;
    send_response(s, request);
}

void handle_threads(DapSession& s, const json& request, const json&) {
    json threads = json::array();
    if (s.launched) threads.push_back({{"id", THREAD_ID}, {"name", "module"}});
    send_response(s, request, {{"threads", threads}});
}

void run_request(DapSession& s, const json& request, DapOperation op) {
    if (!check_stopped(s, request)) return;
    // Answered before begin, which may end the program at once after a run error; the client gets
    // its response ahead of those events.
    send_response(s, request, {{"allThreadsContinued", true}});
    begin(s, op);
}

void handle_continue(DapSession& s, const json& request, const json&) {
    run_request(s, request, DapOperation::Continue);
}
void handle_next(DapSession& s, const json& request, const json&) {
    run_request(s, request, DapOperation::StepOver);
}
void handle_step_in(DapSession& s, const json& request, const json&) {
    run_request(s, request, DapOperation::StepIn);
}
void handle_step_out(DapSession& s, const json& request, const json&) {
    run_request(s, request, DapOperation::StepOut);
}

void back_request(DapSession& s, const json& request, vpc::DebugStop (*go)(vpc::DebugEngine&)) {
    if (!check_stopped(s, request)) return;
    send_response(s, request);
    // Going back is done in a single engine call without slices, so its result is handled right
    // here.
    after_stop(s, go(*s.engine), false);
}

void handle_step_back(DapSession& s, const json& request, const json&) {
    back_request(s, request, vpc::debug_step_back);
}
void handle_reverse_continue(DapSession& s, const json& request, const json&) {
    back_request(s, request, vpc::debug_reverse_continue);
}

void handle_pause(DapSession& s, const json& request, const json&) {
    if (!check_launched(s, request)) return;
    if (s.activity != DapActivity::Running && s.activity != DapActivity::Waiting) {
        send_error(s, request, "the program is not running");
        return;
    }
    if (s.settings.no_debug) {
        send_error(s, request, "a run without debugging cannot be stepped or paused");
        return;
    }
    send_response(s, request);
    // Nothing is cancelled in the engine: with the activity Idle no more slices run, and the next
    // run request starts a new operation instead of resuming this one.
    stopped(s, "pause");
}

void handle_restart(DapSession& s, const json& request, const json& args) {
    if (!check_launched(s, request)) return;
    const json launch = args.value("arguments", s.launch_arguments);
    // Read into a local object, so bad arguments leave the session's settings as they were.
    LaunchSettings settings;
    std::string error;
    if (!read_launch(launch, settings, error)) {
        send_error(s, request, error);
        return;
    }
    // load_program takes the path and levels from the session, so the new settings must be in
    // place before it runs. If it fails, the old ones return and the loaded program stays as it
    // was.
    const LaunchSettings before = s.settings;
    s.settings = settings;
    if (!load_program(s, request)) {
        s.settings = before;
        return;
    }
    s.launch_arguments = launch;
    set_program_breakpoints(s, true);
    send_response(s, request);
    if (s.configured) start_program(s);
}

void handle_terminate(DapSession& s, const json& request, const json&) {
    if (!check_launched(s, request)) return;
    send_response(s, request);
    // A program that has ended already gets just the response, so exited and terminated are not
    // sent twice.
    if (s.activity != DapActivity::Ended) end_program(s, DAP_EXIT_TERMINATED, "terminated");
}

void handle_disconnect(DapSession& s, const json& request, const json&) {
    send_response(s, request);
    s.finished = true;
}

using Handler = void (*)(DapSession&, const json& request, const json& arguments);

struct RequestEntry {
    const char* command;
    Handler handler;
};

// Searched by exact name. A request announced as supported in handle_initialize also needs its
// entry here, or it is answered as unknown.
const RequestEntry REQUESTS[] = {
    {"initialize", handle_initialize},
    {"launch", handle_launch},
    {"attach", handle_attach},
    {"configurationDone", handle_configuration_done},
    {"setBreakpoints", handle_set_breakpoints},
    {"setExceptionBreakpoints", handle_set_exception_breakpoints},
    {"threads", handle_threads},
    {"stackTrace", handle_stack_trace},
    {"scopes", handle_scopes},
    {"variables", handle_variables},
    {"setVariable", handle_set_variable},
    {"evaluate", handle_evaluate},
    {"exceptionInfo", handle_exception_info},
    {"readMemory", handle_read_memory},
    {"continue", handle_continue},
    {"next", handle_next},
    {"stepIn", handle_step_in},
    {"stepOut", handle_step_out},
    {"stepBack", handle_step_back},
    {"reverseContinue", handle_reverse_continue},
    {"pause", handle_pause},
    {"restart", handle_restart},
    {"terminate", handle_terminate},
    {"disconnect", handle_disconnect},
};

}  // namespace

// ---------------------------------------------------------------- shared with the views

void send_response(DapSession& s, const json& request, json body) {
    json m = message_head(s, "response");
    // handle_dap_message has checked seq and command before a handler runs, so at() finds both.
    m["request_seq"] = request.at("seq");
    m["command"] = request.at("command");
    m["success"] = true;
    m["body"] = std::move(body);
    send_json(s, m);
}

void send_error(DapSession& s, const json& request, const std::string& message) {
    json m = message_head(s, "response");
    m["request_seq"] = request.at("seq");
    m["command"] = request.at("command");
    m["success"] = false;
    m["message"] = message;
    m["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}};
    send_json(s, m);
}

void send_event(DapSession& s, const std::string& event, json body) {
    json m = message_head(s, "event");
    m["event"] = event;
    m["body"] = std::move(body);
    send_json(s, m);
}

bool program_ready(DapSession& s, const json& request, bool while_running) {
    if (!check_launched(s, request)) return false;
    if (s.activity == DapActivity::Ended) {
        send_error(s, request, "the program has ended");
        return false;
    }
    // With while_running set, a Running or Waiting program passes too. Unlike check_stopped, this
    // lets an Idle program through before it has been started, so its loaded state can be viewed.
    if (!while_running && s.activity != DapActivity::Idle) {
        send_error(s, request, "the program is running: pause it first");
        return false;
    }
    return true;
}

void before_input(DapSession& s) {
    // Without this slice the input would meet the module at the end of its last slice, earlier
    // than the moment the user gave it. The slice can itself stop or end the program, so the
    // activity may have changed on return.
    if (s.activity == DapActivity::Running && s.settings.realtime) run_dap_slice(s);
}

void after_input(DapSession& s) {
    // In the past, an input drops the recorded future: its bytes are new ones.
    s.output_shown = std::min(s.output_shown, s.engine->output.end);
    if (s.activity == DapActivity::Waiting) {
        s.activity = DapActivity::Running;
        // The base moves on by the time spent waiting. Otherwise, after ten seconds without input,
        // a paced run would rush through ten seconds of module time to catch up.
        s.wall_base_us = s.wall_us() - s.engine->time_us;
    }
    s.next_slice_wall_us = 0;  // a paced run that waited for nothing of its own looks again
}

int client_line(const DapSession& s, int line) {
    return s.lines_start_at_1 ? line : line - 1;
}

int source_line(const DapSession& s, int line) {
    return s.lines_start_at_1 ? line : line + 1;
}

// ---------------------------------------------------------------- the entry points

void handle_dap_message(DapSession& s, const json& message) {
    if (!message.is_object()) {
        refuse_message(s, json(), "a message is a JSON object");
        return;
    }
    // Fetched as plain JSON and checked by hand, because the try block below covers only the
    // handler; a typed read of a seq sent as text would throw past it.
    const json seq = message.value("seq", json());
    const json type_field = message.value("type", json());
    const std::string type = type_field.is_string() ? type_field.get<std::string>() : "";
    if (type == "response" || type == "event") return;  // no reverse requests are sent
    const json command = message.value("command", json());
    if (type != "request" || !seq.is_number_integer() || !command.is_string()) {
        refuse_message(s, seq, "a request has type \"request\", a number seq and a command");
        return;
    }
    const json args = message.value("arguments", json::object());
    if (!args.is_object() && !args.is_null()) {
        send_error(s, message, "the arguments of a request are an object");
        return;
    }
    const std::string name = command.get<std::string>();
    if (!s.initialized && name != "initialize") {
        send_error(s, message, "initialize first");
        return;
    }
    for (const RequestEntry& entry : REQUESTS) {
        if (name != entry.command) continue;
        try {
            // Null arguments become an empty object, so handlers can look up fields without a
            // check of their own.
            entry.handler(s, message, args.is_null() ? json::object() : args);
        } catch (const json::exception& error) {
            send_error(s, message, std::string("bad arguments: ") + error.what());
        }
        return;
    }
    send_error(s, message, "unknown request " + name);
}

void handle_dap_frame(DapSession& s, const Frame& frame) {
    // A broken frame offers no seq to answer to, so the reply carries request_seq 0.
    if (frame.kind != FrameKind::MESSAGE) {
        refuse_message(s, json(), frame.problem);
        return;
    }
    json message;
    if (!parse_json(frame.body, message)) {
        refuse_message(s, json(), "a message that is not JSON");
        return;
    }
    handle_dap_message(s, message);
}

// How long the caller may wait for a message before the next slice, in microseconds: -1 for no
// limit, 0 for not at all. A slice due at 7500 with the clock at 7000 gives 500. An activity other
// than Running gives -1, since only a message can change it.
int64_t dap_slice_wait(const DapSession& s) {
    if (s.activity != DapActivity::Running) return -1;
    if (!s.settings.realtime) return 0;
    if (s.next_slice_wall_us == UINT64_MAX) return -1;
    const uint64_t now = s.wall_us();
    return s.next_slice_wall_us > now ? int64_t(s.next_slice_wall_us - now) : 0;
}

void run_dap_slice(DapSession& s) {
    // A message handled since the wait was worked out may have stopped the program, so the
    // activity is checked again.
    if (s.activity != DapActivity::Running) return;
    vpc::DebugEngine& e = *s.engine;
    const vpc::DebugLimit limit = slice_limit(s);
    vpc::DebugStop stop;
    // Only the first slice names the operation. Calling debug_step_over again after a limit would
    // begin a second step from wherever the first had got to, so later slices resume it.
    if (s.operation_begun) {
        stop = vpc::debug_resume(e, limit);
    } else {
        s.operation_begun = true;
        switch (s.operation) {
            case DapOperation::Continue:
                stop = vpc::debug_continue(e, limit);
                break;
            case DapOperation::StepIn:
                stop = vpc::debug_step_into(e, limit);
                break;
            case DapOperation::StepOver:
                stop = vpc::debug_step_over(e, limit);
                break;
            case DapOperation::StepOut:
                stop = vpc::debug_step_out(e, limit);
                break;
        }
    }
    // Flushed after each slice, also one that only met its limit, so a long run shows its output
    // as it goes.
    flush_output(s);
    after_stop(s, stop, true);
}

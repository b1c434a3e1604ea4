/*
 * Runs a simulated module under a debugger: forward to breakpoints, run-to targets and step ends,
 * and backward by restoring a snapshot and replaying from it. A forward call sets a goal, lets
 * run_goal drive run_module in slices between inputs, snapshots and stops, and turns the outcome
 * into a DebugStop through report. Inputs are recorded with the module time at which they were
 * given, so a replay meets them again at the same moments. Positions in history are counts of
 * statements run since the load. debug_load must come first, since it takes the first snapshot,
 * which the other paths rely on.
 */
#include "module/debug_engine.h"

#include <algorithm>
#include <cstring>

#include "module/stream_encoding.h"

namespace vpc {

namespace {

// Marks "no position" in both checked_position and hit_position; a count of statements does not
// reach this value.
constexpr uint64_t NO_POSITION = UINT64_MAX;
constexpr int RAM_INS = 0;
constexpr int RAM_OUTS = 1;
constexpr int RAM_DIRS = 2;

// The address selects a byte by its upper bits and a bit by its low three: address 19 is bit 3 of
// byte 2. The address is not checked, so it must lie within the set.
bool in_set(const uint8_t* set, uint16_t a) {
    return set[a >> 3] >> (a & 7) & 1;
}

void add_to_set(uint8_t* set, uint16_t a) {
    // The limit is inclusive, so the address just past the last EEPROM bit can be a member too;
    // larger addresses are ignored.
    if (a <= EEPROM_BITS) set[a >> 3] = uint8_t(set[a >> 3] | 1 << (a & 7));
}

// --- The stream -------------------------------------------------------------------------------

// `width` bits at bit address p, the first most significant; false past the EEPROM.
bool stream_bits(const uint8_t* eeprom, unsigned& p, unsigned width, unsigned& value) {
    // Checked before anything is read, so a failure leaves p and value as they were. A width of 0
    // succeeds with value 0, which statement_token uses when there is nothing to skip.
    if (p + width > EEPROM_BITS) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i, ++p)
        value = value << 1 | (eeprom[bit_address_byte(uint16_t(p))] >> (7 - p % 8) & 1);
    return true;
}

// {1 element} 0token: the token of the statement at bit address a, or -1 when it runs past the
// EEPROM. A step over needs to know a GOSUB and a RETURN before they run.
int statement_token(const uint8_t* eeprom, uint16_t a) {
    // Walks over the elements without evaluating them: a 1 bit announces an element, whose code
    // tells how many bits to skip, and a 0 bit ends the list.
    unsigned p = a, v = 0;
    for (;;) {
        if (!stream_bits(eeprom, p, 1, v)) return -1;
        if (v == 0) break;
        unsigned code = 0;
        if (!stream_bits(eeprom, p, ELEMENT_CODE_BITS, code)) return -1;
        unsigned skip = 0;
        if (code >= ELEM_READ) {
            // The low two bits of the code give the size of the variable, and with it the width of
            // its index.
            skip = variable_index_width(uint8_t(code & 3));
        } else if (code >= ELEM_CONSTANT) {
            // A constant starts with one bit. If it is 0 nothing follows; if it is 1, as many
            // further bits follow as the code lies above ELEM_CONSTANT.
            unsigned first = 0;
            if (!stream_bits(eeprom, p, 1, first)) return -1;
            skip = first ? code - ELEM_CONSTANT : 0;
        }
        if (!stream_bits(eeprom, p, skip, v)) return -1;
    }
    // The 0 that ended the loop is the top bit of the token itself, so the remaining TOKEN_BITS -
    // 1 bits already give its full value.
    return stream_bits(eeprom, p, TOKEN_BITS - 1, v) ? int(v) : -1;
}

// Return slot k: the address field at bit address 14k.
uint16_t return_address(const uint8_t* eeprom, uint8_t k) {
    // Slot 3, for example, starts at bit 42. A slot that runs past the EEPROM yields address 0.
    unsigned p = unsigned(ADDRESS_FIELD_BITS) * k, field = 0;
    return stream_bits(eeprom, p, ADDRESS_FIELD_BITS, field) ? address_from_field(uint16_t(field))
                                                             : 0;
}

// --- RAM --------------------------------------------------------------------------------------

// Views per word (as a shift) and widths of bit, nib, byte and word.
constexpr uint8_t VIEW_SHIFT[4] = {4, 2, 1, 0};
constexpr uint8_t VIEW_WIDTH[4] = {1, 4, 8, 16};

// Where a variable lies: the RAM word, the distance of its lowest bit from bit 0, and a mask of
// its width that is not yet shifted.
struct VariablePlace {
    unsigned word;
    unsigned shift;
    uint16_t mask;
};

// Index arithmetic wraps within the RAM for each size, as in the module.
VariablePlace place_of(uint16_t reference) {
    // Bits 8 and 9 of a reference hold the size (0 bit, 1 nib, 2 byte, 3 word) and the low byte
    // holds the index. Reference 0205h is byte 5: index 5 >> 1 gives word 2, the odd remainder
    // gives shift 8, and the mask is 00FFh.
    uint8_t size = uint8_t(reference >> 8 & 3);
    unsigned index = uint8_t(reference) & ((MODULE_RAM_WORDS << VIEW_SHIFT[size]) - 1);
    unsigned shift = VIEW_WIDTH[size] * (index & ((1u << VIEW_SHIFT[size]) - 1));
    return {index >> VIEW_SHIFT[size], shift, uint16_t(0xFFFF >> (16 - VIEW_WIDTH[size]))};
}

// The level in force at a time is that of the last entry starting at or before it, and 0 before
// the first. With 1 from 100 and 0 from 250, time 99 gives 0, 100 and 249 give 1, and 250 gives 0.
// The entries must be sorted by start time, which apply_input maintains.
int level_at(const std::vector<DebugLevel>& levels, uint64_t at_us) {
    auto after = std::upper_bound(levels.begin(), levels.end(), at_us,
                                  [](uint64_t t, const DebugLevel& l) { return t < l.from_us; });
    return after == levels.begin() ? 0 : std::prev(after)->level;
}

// Between two statements: the next one is due. A statement that takes time (a PAUSE) has
// started but is not over until the module time reaches the start of the next one.
bool at_boundary(const DebugEngine& e) {
    // The time condition matters because the CPU can be in the Statement phase while its resume
    // time is still ahead of the debugger's clock.
    const ModuleCpu& c = e.cpu;
    return c.state == RunState::Running && c.phase == ModulePhase::Statement &&
           c.resume_us <= e.time_us;
}

// --- History ----------------------------------------------------------------------------------

DebugSnapshot& snapshot_at(DebugEngine& e, std::size_t k) {  // 0: the oldest
    // The snapshots form a ring, so k counts from snapshot_first and wraps at the end of the
    // vector.
    return e.snapshots[(e.snapshot_first + k) % e.snapshots.size()];
}

// Needs at least one snapshot. debug_load takes one, and give_input stops dropping them when one
// is left.
const DebugSnapshot& newest_snapshot(DebugEngine& e) {
    return snapshot_at(e, e.snapshot_count - 1);
}

// When the ring is full the oldest snapshot gives way, which moves the start of the reachable
// history forward. With 4 slots and first = 0, first becomes 1 and the new one goes to (1 + 3) % 4
// = 0, the slot just freed.
void take_snapshot(DebugEngine& e) {
    if (e.snapshot_count == e.snapshots.size()) {
        e.snapshot_first = (e.snapshot_first + 1) % e.snapshots.size();
        --e.snapshot_count;
    }
    DebugSnapshot& s = snapshot_at(e, e.snapshot_count++);
    s.cpu = e.cpu;
    s.time_us = e.time_us;
    // Inputs and logs are not copied; their counts at this moment suffice for restore to cut back
    // to them.
    s.inputs_applied = e.inputs_applied;
    s.output_end = e.output.end;
    s.pin_changes_end = e.pin_changes.end;
}

void take_snapshot_if_due(DebugEngine& e) {
    const DebugSnapshot& newest = newest_snapshot(e);
    // With an interval of 100 and the newest snapshot at 200, the next is due at 300. While old
    // ground is replayed the position lies below the newest snapshot, so no duplicates are taken.
    if (e.cpu.statements_run >= newest.cpu.statements_run + e.settings.snapshot_interval)
        take_snapshot(e);
}

// Puts the engine back to the snapshot's moment. The recorded inputs and the later snapshots stay,
// so a run forward from here meets the same inputs again, unless give_input replaces that future.
void restore(DebugEngine& e, const DebugSnapshot& s) {
    e.cpu = s.cpu;
    e.time_us = s.time_us;
    e.inputs_applied = s.inputs_applied;
    for (std::vector<DebugLevel>& levels : e.levels) {
        // Levels set by inputs not yet applied at the snapshot go, because the replay applies
        // those inputs again and would otherwise insert them twice.
        std::erase_if(levels, [&](const DebugLevel& l) { return l.input >= s.inputs_applied; });
    }
    e.output.cut(s.output_end);
    e.pin_changes.cut(s.pin_changes_end);
}

// --- Inputs -----------------------------------------------------------------------------------

void apply_input(DebugEngine& e, const DebugInput& in, uint64_t number) {
    // The number is the input's index in the record. A level entry carries it so that restore can
    // tell which entries to take out.
    switch (in.kind) {
        case DebugInputKind::Level: {
            std::vector<DebugLevel>& levels = e.levels[in.pin];
            DebugLevel l{in.from_us, number, uint8_t(in.value)};
            // Sorted by start time, then by input number: of two levels starting at the same time
            // the later input stands last, and level_at picks it. A start time may lie in the
            // future, as for the release of a pressed pin.
            auto after = std::upper_bound(
                levels.begin(), levels.end(), l, [](const DebugLevel& a, const DebugLevel& b) {
                    return a.from_us < b.from_us || (a.from_us == b.from_us && a.input < b.input);
                });
            levels.insert(after, l);
            break;
        }
        case DebugInputKind::Byte:
            receive_from_pc(e.cpu, uint8_t(in.value), in.at_us);
            break;
        case DebugInputKind::Variable: {
            // Changes just the bits of this view and keeps the rest of the word; value bits beyond
            // the view's width are cut off. Writing 1FFh to byte 5 puts FFh into the upper half of
            // word 2.
            VariablePlace v = place_of(in.reference);
            uint16_t mask = uint16_t(v.mask << v.shift);
            e.cpu.ram[v.word] =
                uint16_t((e.cpu.ram[v.word] & ~mask) | ((in.value << v.shift) & mask));
            break;
        }
    }
}

// The recorded inputs whose time has come take effect.
void apply_due_inputs(DebugEngine& e) {
    // inputs_applied is both the number of inputs in effect and the index of the next one. The
    // record is in order of at_us because give_input cuts it off at the present and stamps the new
    // input with the current time.
    while (e.inputs_applied < e.inputs.size() && e.inputs[e.inputs_applied].at_us <= e.time_us) {
        apply_input(e, e.inputs[e.inputs_applied], e.inputs_applied);
        ++e.inputs_applied;
    }
}

uint64_t next_input_time(const DebugEngine& e) {
    return e.inputs_applied < e.inputs.size() ? e.inputs[e.inputs_applied].at_us : MODULE_NEVER;
}

// A new input takes effect now. Given in the past, it replaces the recorded future.
void give_input(DebugEngine& e, DebugInput in) {
    // Inputs recorded but not yet applied belong to a future that this input replaces. Levels
    // already applied with a later start time are not affected.
    e.inputs.resize(e.inputs_applied);
    // The snapshots after this point (inside a statement: from its end on) held that future.
    const uint64_t here = e.cpu.statements_run - (at_boundary(e) ? 0 : 1);
    // The oldest snapshot stays in any case. At a boundary after 10 statements a snapshot at 10 is
    // kept; inside the tenth statement it is dropped, since it was taken at that statement's end,
    // which the new input can alter.
    while (e.snapshot_count > 1 && newest_snapshot(e).cpu.statements_run > here)
        --e.snapshot_count;
    // Overwrites whatever time the caller filled in, so the input is due at once and takes effect
    // in the next line but one.
    in.at_us = e.time_us;
    e.inputs.push_back(in);
    apply_due_inputs(e);
}

// --- Breakpoints ------------------------------------------------------------------------------

void rebuild_run_set(DebugEngine& e) {
    // The run set is the union of breakpoints and run-to targets that run_module watches in a
    // forward run. It must be rebuilt whenever either of the two changes.
    for (int i = 0; i < MODULE_STOP_SET_BYTES; ++i)
        e.run_set[i] = uint8_t(e.breakpoint_set[i] | e.target_set[i]);
}

// The first breakpoint at a that stops here, or -1. Counting: a forward run's hit.
int breakpoint_hit(DebugEngine& e, uint16_t a, bool counting) {
    int stops = -1;
    // The loop goes on after the first match so that other breakpoints at the same address count
    // their hits too. With a hit target of 3, the first two counted passes do not stop, and the
    // third and later ones do. Without counting, the target is ignored and no count changes.
    for (int i = 0; i < DEBUG_BREAKPOINTS; ++i) {
        DebugBreakpoint& b = e.breakpoints[i];
        if (!b.used || b.bit_address != a) continue;
        if (b.condition && !b.condition(e, b.context)) continue;
        if (counting) ++b.hits;
        if (stops < 0 && (!counting || b.hits >= b.hit_target)) stops = i;
    }
    return stops;
}

// --- Running ----------------------------------------------------------------------------------

bool is_step(DebugGoalKind k) {
    return k == DebugGoalKind::StepInto || k == DebugGoalKind::StepOver ||
           k == DebugGoalKind::StepOut;
}

// How a run ended; breakpoint is the index of the one that stopped it, or -1 for other reasons.
struct Outcome {
    DebugStopReason reason;
    int breakpoint;
};

// The boundary-time checks of the goal; true with the outcome when it stops here.
bool goal_stops(DebugEngine& e, Outcome& out) {
    DebugGoal& g = e.goal;
    const ModuleCpu& c = e.cpu;
    const uint64_t position = c.statements_run;
    const uint16_t a = c.next_address;
    // A boundary can be looked at several times, for instance when a run is resumed there.
    // checked_position makes its breakpoints count once.
    const bool fresh = position != e.checked_position;
    switch (g.kind) {
        case DebugGoalKind::Replay:
            out = {DebugStopReason::Step, -1};
            return position >= g.position;
        case DebugGoalKind::Scan:
            if (fresh && in_set(e.breakpoint_set, a)) {
                e.checked_position = position;
                int hit = breakpoint_hit(e, a, false);
                if (hit >= 0) {
                    // Each later hit overwrites the earlier one, so the scan ends with the last
                    // hit before its end position. It does not stop at hits.
                    g.hit_position = position;
                    g.hit_breakpoint = hit;
                }
            }
            out = {DebugStopReason::Step, -1};
            return position >= g.position;
        case DebugGoalKind::StepInto:
        case DebugGoalKind::StepOver:
        case DebugGoalKind::StepOut:
            // Depth is the number of GOSUBs less RETURNs since the step began. Stepping over a
            // GOSUB takes it to 1 and ends when the matching RETURN brings it back to 0; stepping
            // out ends at -1. This comes before the breakpoint check, so a step that ends on a
            // breakpoint reports Step.
            if (position >= g.position &&
                (g.kind == DebugGoalKind::StepInto ||
                 (g.kind == DebugGoalKind::StepOver ? g.depth <= 0 : g.depth < 0))) {
                out = {DebugStopReason::Step, -1};
                return true;
            }
            break;
        default:
            break;
    }
    if (!fresh || !in_set(e.run_set, a)) return false;
    e.checked_position = position;
    int hit = breakpoint_hit(e, a, true);
    if (hit >= 0) {
        out = {DebugStopReason::Breakpoint, hit};
        return true;
    }
    // Comes after the breakpoints: where both lie on one statement and the breakpoint stops,
    // Breakpoint is reported. If its condition or hit target holds it back, the target still stops
    // the run.
    if (g.kind == DebugGoalKind::RunTo && in_set(e.target_set, a)) {
        out = {DebugStopReason::Reached, -1};
        return true;
    }
    return false;
}

// Runs toward the goal until it is reached, a breakpoint, the limit, the program's stop or a
// wait for ever. Recorded inputs take effect as their times come; snapshots are taken on the
// way.
Outcome run_goal(DebugEngine& e, const DebugLimit& limit) {
    ModuleCpu& c = e.cpu;
    const uint64_t started = c.statements_run;
    const bool stepping =
        e.goal.kind == DebugGoalKind::StepOver || e.goal.kind == DebugGoalKind::StepOut;
    const bool replaying =
        e.goal.kind == DebugGoalKind::Replay || e.goal.kind == DebugGoalKind::Scan;
    for (;;) {
        // Inputs come before the snapshot and the goal check, so that the snapshot counts them as
        // applied and breakpoint conditions see their effect.
        apply_due_inputs(e);
        if (c.state == RunState::Stopped) return {DebugStopReason::Stopped, -1};
        if (c.state == RunState::Failed) return {DebugStopReason::RunError, -1};
        const bool boundary = at_boundary(e);
        if (boundary) {
            take_snapshot_if_due(e);
            Outcome out;
            if (goal_stops(e, out)) return out;
        }
        const uint64_t done = c.statements_run - started;
        // Tested after the goal, so a goal reached exactly at the limit is reported as reached.
        if (done >= limit.statements || e.time_us >= limit.until_us)
            return {DebugStopReason::Limit, -1};

        // Ends the slice where the next snapshot is due, because snapshots are taken between calls
        // of run_module.
        uint64_t max =
            std::min(limit.statements - done, newest_snapshot(e).cpu.statements_run +
                                                  e.settings.snapshot_interval - c.statements_run);
        if (replaying) max = std::min(max, e.goal.position - c.statements_run);
        // A scan watches just the breakpoints, a replay nothing, and a forward run breakpoints and
        // targets together.
        const uint8_t* set = e.goal.kind == DebugGoalKind::Scan ? e.breakpoint_set
                             : replaying                        ? nullptr
                                                                : e.run_set;
        if (is_step(e.goal.kind)) {
            // Steps go one statement at a time so that goal_stops sees each boundary. Inside a
            // statement no new one may start; the call just lets time pass to its end.
            max = boundary ? 1 : 0;
            set = nullptr;
        } else if (boundary && set && in_set(set, c.next_address)) {
            max = 1;  // its breakpoints were seen: this one statement runs
            set = nullptr;
        }
        // Read before the statement runs, because afterwards next_address already points
        // elsewhere.
        int token = stepping && boundary ? statement_token(c.eeprom, c.next_address) : -1;

        // The slice does not go past the next recorded input, which has to take effect at its own
        // time.
        const uint64_t until = std::min(limit.until_us, next_input_time(e));
        const uint64_t before = c.statements_run;
        const uint64_t next = run_module(c, e.world, until, max, set);
        // A statement that did not start, or that failed, leaves the depth alone.
        if (c.statements_run != before && c.state != RunState::Failed) {
            if (token == TOK_GOSUB) ++e.goal.depth;
            if (token == TOK_RETURN) --e.goal.depth;
        }
        if (c.state != RunState::Running) {
            e.time_us = std::max(e.time_us, c.clock_us);
        } else if (next != MODULE_NEVER) {
            // Time moves on to the next event but not beyond the end of the slice; std::max keeps
            // it from running backwards.
            e.time_us = std::max(e.time_us, std::min(until, next));
        } else if (until != MODULE_NEVER && !(limit.wait_stops && until == limit.until_us)) {
            e.time_us = std::max(e.time_us, until);  // idle until the next input or the limit
        } else {
            // Everything up to the last thing it did is done; nothing comes by itself.
            e.time_us = std::max(e.time_us, c.clock_us + 1);
            return {DebugStopReason::Waiting, -1};
        }
    }
}

void begin_goal(DebugEngine& e, DebugGoalKind kind) {
    const ModuleCpu& c = e.cpu;
    const bool boundary = at_boundary(e);
    // The second field is the first position at which a step may end. At a boundary after 10
    // statements that is 11. Inside the tenth statement it is 10, as that one is already counted
    // and the step ends when it is over.
    e.goal = {kind, c.statements_run + (boundary ? 1 : 0), 0, NO_POSITION, -1};
    // A step always moves: the breakpoints of the statement it starts from do not stop it.
    if (is_step(kind) && boundary) e.checked_position = c.statements_run;
}

// INS is not read from RAM but composed: output pins show their OUTS bit, input pins the external
// level. With DIRS 000Fh, OUTS 0005h and external levels 0033h the result is 0035h.
uint16_t ram_view(const DebugEngine& e, int word) {
    if (word != RAM_INS) return e.cpu.ram[word & (MODULE_RAM_WORDS - 1)];
    uint16_t dirs = e.cpu.ram[RAM_DIRS], levels = 0;
    for (int p = 0; p < MODULE_PINS; ++p) {
        if (level_at(e.levels[p], e.time_us)) levels = uint16_t(levels | 1u << p);
    }
    return uint16_t((e.cpu.ram[RAM_OUTS] & dirs) | (levels & ~dirs));
}

DebugStop report(DebugEngine& e, Outcome out) {
    const ModuleCpu& c = e.cpu;
    // After Limit and Waiting the goal stays, so that debug_resume can carry it on with its depth
    // and position.
    if (out.reason != DebugStopReason::Limit && out.reason != DebugStopReason::Waiting)
        e.goal.kind = DebugGoalKind::None;
    // The user has seen this stop: a run from it does not stop again at the same statement's
    // breakpoints (debug_watch_breakpoints_here is for a start that showed no stop).
    if (out.reason != DebugStopReason::Limit && at_boundary(e))
        e.checked_position = c.statements_run;
    // changed holds the bits that differ from the last stop. A Limit does not move that reference,
    // so changes add up over the slices of one long run until a real stop.
    for (int w = 0; w < MODULE_RAM_WORDS; ++w) {
        uint16_t v = ram_view(e, w);
        e.changed[w] = uint16_t(v ^ e.ram_at_stop[w]);
        if (out.reason != DebugStopReason::Limit) e.ram_at_stop[w] = v;
    }
    uint16_t a = debug_current_address(e);
    e.last_stop = {out.reason,
                   out.breakpoint,
                   a,
                   debug_line_of(e, a),
                   out.reason == DebugStopReason::RunError ? run_error(c) : nullptr,
                   out.reason == DebugStopReason::RunError ? run_error_address(c) : uint16_t(0)};
    return e.last_stop;
}

// Brings the module to the boundary `position` statements after the load from the newest
// snapshot before it. The position lies within the history.
void replay_to(DebugEngine& e, uint64_t position) {
    // With snapshots at 0, 100 and 200, position 150 restores the one at 100 and replays 50
    // statements. A snapshot exactly at the position needs no replay.
    std::size_t k = e.snapshot_count;
    while (k > 1 && snapshot_at(e, k - 1).cpu.statements_run > position)
        --k;
    restore(e, snapshot_at(e, k - 1));
    e.goal = {DebugGoalKind::Replay, position, 0, NO_POSITION, -1};
    run_goal(e, {});
    e.goal.kind = DebugGoalKind::None;
    e.checked_position = NO_POSITION;
}

// Where the history starts: the oldest snapshot's boundary.
uint64_t history_start(DebugEngine& e) {
    return snapshot_at(e, 0).cpu.statements_run;
}

Outcome back_at_start(DebugEngine& e) {
    replay_to(e, history_start(e));
    // Entry means the program's first statement; HistoryStart means that the ring has already
    // dropped the beginning.
    return {e.cpu.statements_run == 0 ? DebugStopReason::Entry : DebugStopReason::HistoryStart, -1};
}

}  // namespace

// --- The world --------------------------------------------------------------------------------

void DebugWorld::byte_sent(int pin, uint8_t byte, uint64_t at_us) {
    engine->output.push({at_us, uint8_t(pin), byte});
}

void DebugWorld::pin_changed(int pin, int level, uint64_t at_us) {
    engine->pin_changes.push({at_us, uint8_t(pin), int8_t(level)});
}

// run_module gets its pin levels through here, from the same lists that a replay rebuilds, so a
// replayed stretch sees the same levels.
int DebugWorld::external_level(int pin, uint64_t at_us) {
    return level_at(engine->levels[pin & (MODULE_PINS - 1)], at_us);
}

uint64_t DebugWorld::next_level_change(int pin, uint64_t after_us) {
    const std::vector<DebugLevel>& levels = engine->levels[pin & (MODULE_PINS - 1)];
    // Strictly after the given time: with entries at 100 and 250, asking after 100 gives 250. An
    // entry counts even if it repeats the level before it.
    auto after = std::upper_bound(levels.begin(), levels.end(), after_us,
                                  [](uint64_t t, const DebugLevel& l) { return t < l.from_us; });
    return after == levels.end() ? MODULE_NEVER : after->from_us;
}

// --- Loading ----------------------------------------------------------------------------------

std::size_t debug_history_bytes(const DebugSettings& s) {
    // Covers the parts whose size the settings fix; recorded inputs and levels grow with use and
    // are not included.
    return s.snapshots * sizeof(DebugSnapshot) + s.output_log * sizeof(DebugByte) +
           s.pin_log * sizeof(DebugPinChange);
}

// The statements must be sorted by bit address, because debug_line_of searches them by halving.
// Breakpoints survive a load with their hit counts at 0, while run-to targets are cleared.
DebugStop debug_load(DebugEngine& e, const uint8_t* eeprom, const DebugStatement* statements,
                     std::size_t count, const DebugSettings& settings) {
    e.settings = settings;
    // Both minimums are needed: with no snapshot slots the ring arithmetic would divide by zero,
    // and with an interval of 0 run_goal could be left with no statements to run.
    e.settings.snapshot_interval = std::max<uint32_t>(e.settings.snapshot_interval, 1);
    e.settings.snapshots = std::max<uint32_t>(e.settings.snapshots, 1);
    std::memmove(e.program, eeprom, MODULE_EEPROM_BYTES);
    e.statements.assign(statements, statements + count);
    e.cpu = ModuleCpu{};
    std::memcpy(e.cpu.eeprom, e.program, MODULE_EEPROM_BYTES);
    // The world points back at this engine object, so the object must stay at its address while it
    // is in use.
    e.world.engine = &e;
    e.time_us = 0;
    power_up(e.cpu, 0);

    for (DebugBreakpoint& b : e.breakpoints)
        b.hits = 0;
    std::memset(e.target_set, 0, sizeof e.target_set);
    rebuild_run_set(e);
    e.goal = {DebugGoalKind::None, 0, 0, NO_POSITION, -1};
    e.checked_position = NO_POSITION;

    e.inputs.clear();
    e.inputs_applied = 0;
    for (std::vector<DebugLevel>& levels : e.levels)
        levels.clear();
    e.snapshots.assign(e.settings.snapshots, DebugSnapshot{});
    e.snapshot_first = 0;
    e.snapshot_count = 0;
    e.output = {};
    e.output.entries.resize(e.settings.output_log);
    e.pin_changes = {};
    e.pin_changes.entries.resize(e.settings.pin_log);
    // Taken after the power-up and after the logs are emptied, as it records their state; it is
    // position 0, the start of the history.
    take_snapshot(e);

    // Fills the reference first, so that the report of the load shows no word as changed.
    for (int w = 0; w < MODULE_RAM_WORDS; ++w)
        e.ram_at_stop[w] = ram_view(e, w);
    return report(
        e,
        {e.cpu.state == RunState::Running ? DebugStopReason::Entry : DebugStopReason::Stopped, -1});
}

DebugStop debug_restart(DebugEngine& e) {
    uint8_t program[MODULE_EEPROM_BYTES];
    std::memcpy(program, e.program, sizeof program);
    // A copy is needed because debug_load assigns to e.statements, and a vector must not be
    // assigned from a range of its own elements.
    std::vector<DebugStatement> statements = e.statements;
    return debug_load(e, program, statements.data(), statements.size(), e.settings);
}

// --- Lines ------------------------------------------------------------------------------------

DebugPlace debug_statement_at_line(const DebugEngine& e, uint16_t line) {
    DebugPlace place{false, 0, 0};
    for (const DebugStatement& s : e.statements) {
        if (s.line < line) continue;
        if (!place.found || s.line < place.line ||
            (s.line == place.line && s.bit_address < place.bit_address))
            place = {true, s.bit_address, s.line};
    }
    return place;
}

uint16_t debug_line_of(const DebugEngine& e, uint16_t bit_address) {
    auto it =
        std::lower_bound(e.statements.begin(), e.statements.end(), bit_address,
                         [](const DebugStatement& s, uint16_t a) { return s.bit_address < a; });
    return it != e.statements.end() && it->bit_address == bit_address ? it->line : 0;
}

// --- Breakpoints ------------------------------------------------------------------------------

int debug_set_breakpoint(DebugEngine& e, uint16_t bit_address, DebugCondition condition,
                         void* context, uint32_t hit_target) {
    // Takes the first free slot, whose index is the handle for clearing it, or returns -1 when
    // none is free. Several breakpoints may share an address, each with its own condition and
    // count.
    for (int i = 0; i < DEBUG_BREAKPOINTS; ++i) {
        DebugBreakpoint& b = e.breakpoints[i];
        if (b.used) continue;
        b = {true, bit_address, condition, context, hit_target, 0};
        add_to_set(e.breakpoint_set, bit_address);
        rebuild_run_set(e);
        return i;
    }
    return -1;
}

void debug_clear_breakpoint(DebugEngine& e, int breakpoint) {
    if (breakpoint < 0 || breakpoint >= DEBUG_BREAKPOINTS) return;
    e.breakpoints[breakpoint].used = false;
    // The set is built anew instead of clearing one bit, since another breakpoint may stand at the
    // same address.
    std::memset(e.breakpoint_set, 0, sizeof e.breakpoint_set);
    for (const DebugBreakpoint& b : e.breakpoints)
        if (b.used) add_to_set(e.breakpoint_set, b.bit_address);
    rebuild_run_set(e);
}

void debug_clear_breakpoints(DebugEngine& e) {
    for (DebugBreakpoint& b : e.breakpoints)
        b.used = false;
    std::memset(e.breakpoint_set, 0, sizeof e.breakpoint_set);
    rebuild_run_set(e);
}

// --- Running ----------------------------------------------------------------------------------

DebugStop debug_step_into(DebugEngine& e, const DebugLimit& limit) {
    begin_goal(e, DebugGoalKind::StepInto);
    return report(e, run_goal(e, limit));
}

void debug_watch_breakpoints_here(DebugEngine& e) {
    e.checked_position = NO_POSITION;
}

DebugStop debug_step_over(DebugEngine& e, const DebugLimit& limit) {
    begin_goal(e, DebugGoalKind::StepOver);
    return report(e, run_goal(e, limit));
}

DebugStop debug_step_out(DebugEngine& e, const DebugLimit& limit) {
    begin_goal(e, DebugGoalKind::StepOut);
    return report(e, run_goal(e, limit));
}

DebugStop debug_run_to(DebugEngine& e, const uint16_t* bit_addresses, std::size_t count,
                       const DebugLimit& limit) {
    // The targets stay in the set after the call, so a run that ended at its limit still finds
    // them when it is resumed.
    std::memset(e.target_set, 0, sizeof e.target_set);
    for (std::size_t i = 0; i < count; ++i)
        add_to_set(e.target_set, bit_addresses[i]);
    rebuild_run_set(e);
    begin_goal(e, DebugGoalKind::RunTo);
    return report(e, run_goal(e, limit));
}

DebugStop debug_continue(DebugEngine& e, const DebugLimit& limit) {
    std::memset(e.target_set, 0, sizeof e.target_set);
    rebuild_run_set(e);
    begin_goal(e, DebugGoalKind::Continue);
    return report(e, run_goal(e, limit));
}

DebugStop debug_resume(DebugEngine& e, const DebugLimit& limit) {
    // A goal that was reached has been set to None by report, so resuming then means a plain
    // continue.
    if (e.goal.kind == DebugGoalKind::None) return debug_continue(e, limit);
    return report(e, run_goal(e, limit));
}

// --- Back in time -----------------------------------------------------------------------------

DebugStop debug_step_back(DebugEngine& e) {
    const uint64_t position = e.cpu.statements_run;
    // Inside a statement the current one is already counted, so going back by one lands at its
    // start; at a boundary it lands before the statement that ran last.
    if (position == 0 || position - 1 < history_start(e)) return report(e, back_at_start(e));
    replay_to(e, position - 1);
    return report(e, {position - 1 == 0 ? DebugStopReason::Entry : DebugStopReason::Step, -1});
}

DebugStop debug_reverse_continue(DebugEngine& e) {
    const bool any = std::any_of(std::begin(e.breakpoints), std::end(e.breakpoints),
                                 [](const DebugBreakpoint& b) { return b.used; });
    if (!any) return report(e, back_at_start(e));
    const uint64_t now = e.cpu.statements_run;
    // Each stretch between two snapshots from the newest back, replayed to find its last hit.
    uint64_t upper = now;
    for (std::size_t k = e.snapshot_count; k-- > 0;) {
        const DebugSnapshot& s = snapshot_at(e, k);
        const uint64_t from = s.cpu.statements_run;
        // Skips snapshots at or after the present position, which remain in the ring after going
        // back.
        if (from >= upper) continue;
        restore(e, s);
        // The end is exclusive: from 250 with snapshots at 0, 100 and 200, the scans cover 200 to
        // 249, then 100 to 199, then 0 to 99. The present position is thus not found again.
        e.goal = {DebugGoalKind::Scan, upper - 1, 0, NO_POSITION, -1};
        e.checked_position = NO_POSITION;
        run_goal(e, {});
        // Copied because replay_to overwrites the goal.
        const DebugGoal found = e.goal;
        if (found.hit_position != NO_POSITION) {
            replay_to(e, found.hit_position);
            return report(e, {DebugStopReason::Breakpoint, found.hit_breakpoint});
        }
        upper = from;
    }
    return report(e, back_at_start(e));
}

// --- Inputs -----------------------------------------------------------------------------------

void debug_set_pin(DebugEngine& e, int pin, int level) {
    if (pin < 0 || pin >= MODULE_PINS) return;
    give_input(e, {0, e.time_us, DebugInputKind::Level, uint8_t(pin), 0, uint16_t(level != 0)});
}

void debug_press_pin(DebugEngine& e, int pin, uint64_t duration_us) {
    if (pin < 0 || pin >= MODULE_PINS) return;
    // Back to the level the pin would have had then: a press during a press lets go too.
    uint16_t after = uint16_t(level_at(e.levels[pin], e.time_us + duration_us));
    give_input(e, {0, e.time_us, DebugInputKind::Level, uint8_t(pin), 0, 1});
    give_input(e, {0, e.time_us + duration_us, DebugInputKind::Level, uint8_t(pin), 0, after});
}

void debug_send_bytes(DebugEngine& e, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        give_input(e, {0, 0, DebugInputKind::Byte, 0, 0, bytes[i]});
}

bool debug_write_variable(DebugEngine& e, uint16_t reference, uint16_t value) {
    // Refuses a size above 3 and any view of word 0, which ram_view composes from the pins.
    // Reference 0201h, the upper byte of that word, is refused too.
    if ((reference >> 8) > 3 || place_of(reference).word == RAM_INS) return false;
    give_input(e, {0, 0, DebugInputKind::Variable, 0, reference, value});
    return true;
}

void debug_schedule_levels(DebugEngine& e, const DebugLevelChange* changes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const DebugLevelChange& c = changes[i];
        if (c.pin >= MODULE_PINS) continue;
        // A time already past becomes now. The input itself is applied at once; just its level
        // starts later.
        give_input(e, {0, std::max(c.at_us, e.time_us), DebugInputKind::Level, c.pin, 0,
                       uint16_t(c.level != 0)});
    }
}

// --- State ------------------------------------------------------------------------------------

uint16_t debug_ram_word(const DebugEngine& e, int word) {
    return ram_view(e, word);
}

uint16_t debug_read_variable(const DebugEngine& e, uint16_t reference) {
    VariablePlace v = place_of(reference);
    // Goes through ram_view, so views of INS show the pins as they are at the current time.
    return uint16_t(ram_view(e, int(v.word)) >> v.shift & v.mask);
}

DebugPin debug_pin(const DebugEngine& e, int pin) {
    pin &= MODULE_PINS - 1;
    DebugPin p;
    p.output = e.cpu.ram[RAM_DIRS] >> pin & 1;
    p.outs = uint8_t(e.cpu.ram[RAM_OUTS] >> pin & 1);
    p.external = uint8_t(level_at(e.levels[pin], e.time_us));
    p.level = p.output ? p.outs : p.external;
    return p;
}

int debug_gosub_stack(const DebugEngine& e, DebugFrame frames[MODULE_GOSUB_STACK]) {
    // Limited to the size of the caller's array; the return value tells how many frames were
    // filled.
    int n = std::min<int>(e.cpu.gosub_count, MODULE_GOSUB_STACK);
    for (int i = 0; i < n; ++i) {
        uint8_t k = e.cpu.gosub_stack[i];
        uint16_t a = return_address(e.cpu.eeprom, k);
        frames[i] = {k, a, debug_line_of(e, a)};
    }
    return n;
}

uint16_t debug_current_address(const DebugEngine& e) {
    // During a statement that takes time, and after a stop or failure, this is the statement that
    // ran; between two statements it is the one to run next.
    return at_boundary(e) ? e.cpu.next_address : e.cpu.statement_address;
}

uint16_t debug_current_line(const DebugEngine& e) {
    return debug_line_of(e, debug_current_address(e));
}

std::string debug_output_tail(const DebugEngine& e, int pin, std::size_t max_bytes) {
    std::string tail;
    // Walks back from the newest entry still in the log, so max_bytes counts the bytes of this pin
    // alone; the collected bytes are then turned round into the order sent.
    for (uint64_t n = e.output.end; n > e.output.first && tail.size() < max_bytes; --n) {
        const DebugByte& b = e.output.at(n - 1);
        if (b.pin == pin) tail += char(b.byte);
    }
    std::reverse(tail.begin(), tail.end());
    return tail;
}

}  // namespace vpc

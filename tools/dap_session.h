// The debug adapter: one debug session of an editor on the debugging engine. Its state (what the
// client said at initialize, the program, the breakpoints as asked and as set, what runs now),
// every request bound in one table, and the run in slices between which requests are taken.
// The transport and the loop around it are the caller's: frames come in through
// handle_dap_frame, messages go out through `send`, and run_dap_slice runs the program on while
// dap_slice_wait says it has something to do.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "module/debug_engine.h"
#include "module/pin_schedule.h"
#include "tools/dap_program.h"
#include "tools/dap_values.h"
#include "tools/json_rpc.h"
#include "tools/run_streams.h"

// Fast runs go in slices of at most this much module time (no more bytes than the engine's log
// keeps can be sent in it) and this many statements (a pause is seen within milliseconds).
constexpr uint64_t DAP_SLICE_US = 1'000'000;
constexpr uint64_t DAP_SLICE_STATEMENTS = 100'000;

// Exit codes as ft2run gives them.
constexpr int DAP_EXIT_STOPPED = 0;
constexpr int DAP_EXIT_RUN_ERROR = 4;
constexpr int DAP_EXIT_TERMINATED = 143;  // as SIGTERM

// A breakpoint as the client asked for it, kept by source so that a restart sets it again.
struct BreakpointRequest {
    int line;
    std::string condition;
    std::string hit_condition;
    int id;  // the client's name for it, kept when it is set again
};

// A breakpoint of the session: where it went, and the engine's number.
struct SessionBreakpoint {
    BreakpointRequest request;
    bool verified = false;
    int line = 0;  // where it is (the next statement's line when it moved)
    std::string message;
    int engine = -1;
    std::unique_ptr<ValueCode> condition;  // its address is the engine's condition context
};

enum class DapActivity : uint8_t {
    Idle,     // nothing launched yet, or stopped: the client looks around
    Running,  // an operation goes on in slices
    Waiting,  // the program waits for the PC (SERIN 16) and module time stands still
    Ended,    // the program has ended; restart may run it again
};

enum class DapOperation : uint8_t { Continue, StepIn, StepOver, StepOut };

struct LaunchSettings {
    std::string program;
    bool stop_on_entry = false;
    bool no_debug = false;
    bool realtime = false;
    std::vector<vpc::DebugLevelChange> levels;  // from pins and stimulus, by time
};

struct DapSession {
    // Writes one message to the client (the caller frames and sends it), and the wall clock.
    void (*send)(const std::string& json_text) = nullptr;
    uint64_t (*wall_us)() = nullptr;

    int64_t seq = 1;
    bool initialized = false;
    bool lines_start_at_1 = true;
    bool columns_start_at_1 = true;
    bool launched = false;
    bool configured = false;  // configurationDone came
    bool started = false;     // the program was set going after both
    bool finished = false;    // disconnect: the caller stops serving this client

    nlohmann::json launch_arguments;
    LaunchSettings settings;
    DapProgram program;
    std::string source_path;  // the program's absolute path, as frames name it
    std::unique_ptr<vpc::DebugEngine> engine;

    std::map<std::string, std::vector<BreakpointRequest>> requested;  // by absolute path
    std::deque<SessionBreakpoint> breakpoints;                        // of the program's source
    int next_breakpoint_id = 1;
    bool break_on_run_errors = true;

    DapActivity activity = DapActivity::Idle;
    DapOperation operation = DapOperation::Continue;
    bool operation_begun = false;  // its first slice has run: the next ones resume it
    uint64_t wall_base_us = 0;     // realtime: the wall time at module time 0
    uint64_t next_slice_wall_us = 0;

    uint64_t output_shown = 0;  // bytes of the engine's output log already sent to the client
    DebugOutput output{false, false, {}};
};

// One frame from the reader: a request to dispatch, or a framing fault answered as an error.
void handle_dap_frame(DapSession& session, const Frame& frame);
// One message, already parsed.
void handle_dap_message(DapSession& session, const nlohmann::json& message);

// How long (wall microseconds) until the next slice should run: 0 now, -1 when nothing runs
// until a request comes.
int64_t dap_slice_wait(const DapSession& session);
// Runs the program one slice on and reports what came of it.
void run_dap_slice(DapSession& session);

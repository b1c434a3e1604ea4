// The Debug Adapter Protocol's own message shapes, which are not JSON-RPC: a request carries
// seq, command and arguments; a response its request_seq, command, success, message and body;
// an event its name and body. Every message the adapter sends gets the session's next seq.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/dap_session.h"

void send_response(DapSession& session, const nlohmann::json& request,
                   nlohmann::json body = nlohmann::json::object());
// success: false with the message; the client shows it to the user.
void send_error(DapSession& session, const nlohmann::json& request, const std::string& message);
void send_event(DapSession& session, const std::string& event,
                nlohmann::json body = nlohmann::json::object());

// The request handlers of the views of a stopped program (tools/dap_views.cpp).
void handle_stack_trace(DapSession&, const nlohmann::json& request, const nlohmann::json& args);
void handle_scopes(DapSession&, const nlohmann::json& request, const nlohmann::json& args);
void handle_variables(DapSession&, const nlohmann::json& request, const nlohmann::json& args);
void handle_set_variable(DapSession&, const nlohmann::json& request, const nlohmann::json& args);
void handle_read_memory(DapSession&, const nlohmann::json& request, const nlohmann::json& args);
void handle_evaluate(DapSession&, const nlohmann::json& request, const nlohmann::json& args);
void handle_exception_info(DapSession&, const nlohmann::json& request, const nlohmann::json& args);

// Shared with the views: whether the program can be looked at now (false: answered with the
// reason), and what an input given by the user does to the session (the output of a dropped
// future is shown again as it comes anew; a paced run first catches up with the wall clock).
bool program_ready(DapSession& session, const nlohmann::json& request, bool while_running);
void before_input(DapSession& session);
void after_input(DapSession& session);
// The client's line number of a source line, and back.
int client_line(const DapSession& session, int line);
int source_line(const DapSession& session, int line);

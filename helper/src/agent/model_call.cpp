/*
 * Builds the instruction text and turns one HTTP exchange into either a JSON value or the words of
 * a failure. Failures are sorted in order: the client's error, then a body that isn't JSON, then a
 * status other than 200. Nothing is kept between calls, so each loop passes its whole conversation
 * every time.
 */
#include "agent/model_call.hpp"

#include "core/fetch.hpp"
#include "core/paths.hpp"
#include "http/json.hpp"

namespace agent {

using nlohmann::json;

// The sentence on approval describes what needs_approval enforces for write_file and
// terminal_type; if that set changes, this text has to change with it.
std::string system(const core::AppState& state) {
    return "You are the Assistant in Corvane OS, a desktop on the user's own linux machine. The home folder is " +
           core::shown(state.home) +
           "; paths look like ~/projects/app/main.py. You can act with tools: list, read and write files in the home "
           "folder, open apps, open files in Workbench (the code editor), type in the Terminal window the user is "
           "watching (a Unix shell) and read it back, and leave the user a message. Use tools when they help, one "
           "step at a time, and read before you change. Never guess a file name: list the folder first and use the "
           "exact paths it shows. To change a file, use write_file with its whole new content; the Terminal is only "
           "for shell commands (running a program, git, installing), never for pasting code. The user approves each "
           "file write and each line typed in the Terminal; say in a sentence what it is for. After typing a "
           "command, read the Terminal to see what happened. Keep answers short and plain.";
}

Posted blocking_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                     const json& body, long seconds, const std::function<bool()>& keep_going) {
    core::Outbound call;
    call.method = "POST";
    call.url = url;
    for (const auto& [name, value] : headers) call.headers.push_back(name + ": " + value);
    call.headers.push_back("content-type: application/json");
    call.body = http::dump(body);
    call.connect_ms = 10000;
    // The limit is given in seconds and fetch takes milliseconds: kModelSeconds of 600 becomes
    // 600000.
    call.total_ms = seconds * 1000;
    auto reply = core::fetch(call, keep_going);
    if (reply.error) return *reply.error;

    auto parsed = http::parse_body_text(reply.body);
    // Parsed before the status is looked at, so a 502 with an HTML page gives the reader's words
    // and not "502".
    if (!parsed.value) return parsed.why;
    const json& value = *parsed.value;
    if (reply.status == 200) return value;

    std::string status = std::to_string(reply.status);
    // Two error shapes are read. Status 529 with {"error": {"message": "busy"}} gives "529: busy",
    // and 404 with {"error": "no such model"} gives "404: no such model"; other bodies leave the
    // bare number.
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string()) return status + ": " + message->get<std::string>();
        }
        if (error != value.end() && error->is_string()) return status + ": " + error->get<std::string>();
    }
    return status;
}

}  // namespace agent

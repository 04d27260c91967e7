/*
 * Builds the tool descriptions as plain JSON and runs nothing. One helper gives each entry the
 * same shape, and the list fills in names, texts, argument schemas and hints. The names and
 * argument keys must match those that the dispatcher compares, or an agent would be offered a tool
 * that is then refused.
 */
#include "mcp/catalogue.hpp"

namespace mcp {

using nlohmann::json;

namespace {

// Puts one entry together. The properties must be a JSON object, even for a tool without
// arguments, and required is an array of keys or null.
json tool(const char* name, const char* title, const char* description, json properties, json required,
          json annotations) {
    json schema = {{"properties", std::move(properties)}, {"type", "object"}};
    // Null leaves the key out of the schema, which means that no argument has to be given.
    if (!required.is_null()) schema["required"] = std::move(required);
    return {{"annotations", std::move(annotations)},
            {"description", description},
            {"inputSchema", std::move(schema)},
            {"name", name},
            {"title", title}};
}

json text_prop(const char* description) { return {{"description", description}, {"type", "string"}}; }

}  // namespace

json tools() {
    // Hints tell a client how a tool behaves; they enforce nothing. Tools that can overwrite a
    // file or run a command spell out their own below, with destructiveHint true.
    const json read_only = {{"readOnlyHint", true}};
    const json gentle = {{"destructiveHint", false}, {"readOnlyHint", false}};
    json apps = json::array();
    // Uses the same list that open_app checks against, so a new id shows up in the schema and is
    // accepted at the same time.
    for (const char* id : kOpenableApps) apps.push_back(id);

    // The braces decide the JSON type: {"path", "text"} is an array of two strings, while
    // {{"path", "text"}} would be an object with the key path. So required lists take single
    // braces and properties double ones. The numbers in the schemas (40, 500 and 300) are written
    // out here and again as constants where the tools run, so a change must be made in both
    // places.
    return json::array({
        tool("desktop_status", "Desktop status",
             "This machine (user, name, system, home folder) and the Corvane OS desktop: whether it is open in a "
             "browser, and its open windows.",
             json::object(), nullptr, read_only),
        tool("list_files", "List a folder",
             "The files and folders in a folder inside the user's home folder, with what is one level inside each "
             "subfolder. Paths are ~, ~/projects, or relative to home.",
             {{"path", text_prop("Folder, e.g. ~ or ~/projects")}}, nullptr, read_only),
        tool("read_file", "Read a file", "A text file inside the user's home folder (up to 1 MB).",
             {{"path", text_prop("File, e.g. ~/projects/app/main.py")}}, {"path"}, read_only),
        tool("write_file", "Write a file",
             "Creates or replaces a text file inside the user's home folder (its folder must exist; up to 1 MB). A "
             "file open in Workbench is not reloaded by this; use open_in_workbench to show it.",
             {{"path", text_prop("File to write")}, {"text", text_prop("The whole new content")}}, {"path", "text"},
             {{"destructiveHint", true}, {"idempotentHint", true}, {"readOnlyHint", false}}),
        tool("open_app", "Open an app", "Opens an app on the desktop, or brings it forward if it is already open.",
             {{"app", {{"enum", std::move(apps)}, {"type", "string"}}}}, {"app"}, gentle),
        tool("open_in_workbench", "Open in Workbench",
             "Opens a file in Workbench, the desktop's code editor, so the user sees it, and returns its text.",
             {{"path", text_prop("File inside home")}}, {"path"}, gentle),
        tool("terminal_type", "Type in the Terminal",
             "Types text into the desktop's Terminal window, which the user sees (opens one if none is open). With "
             "enter (the default) the line runs in the user's own shell. Read the result with terminal_read.",
             {{"enter", {{"default", true}, {"type", "boolean"}}}, {"text", {{"type", "string"}}}}, {"text"},
             {{"destructiveHint", true}, {"openWorldHint", true}, {"readOnlyHint", false}}),
        tool("terminal_read", "Read the Terminal", "The last lines on the desktop's Terminal window, as text.",
             {{"lines", {{"default", 40}, {"maximum", 500}, {"minimum", 1}, {"type", "integer"}}}}, nullptr,
             read_only),
        tool("show_message", "Show a message",
             "Shows a short message on the desktop for the user to read (up to 300 characters).",
             {{"text", {{"maxLength", 300}, {"type", "string"}}}}, {"text"}, gentle),
    });
}

}  // namespace mcp

// Window mode: the window module's loop on the main thread, the server routine on a second one.
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/state.hpp"
#include "isolated/isolated.hpp"
#include "runtime/runtime.hpp"
#include "window_ui/module.hpp"
#include "window_ui/window_ui.hpp"

namespace window::ui {

namespace {

// Used when a thread cannot be started; logs the reason and ends the process with status 101.
[[noreturn]] void fatal(const char* what) {
    core::warn(std::string("quor-helper stopped: ") + what);
    core::exit_process(101);
}

// The helper's calls that the module makes, from its GTK thread.
void open_browser(const char* address) noexcept {
    // The module calls this through a C function pointer, and an exception leaving a noexcept
    // function would end the process, so a failed open is dropped.
    try {
        core::open_browser(address);
    } catch (const std::exception&) {
    }
}

void desktop_closed() noexcept {
    try {
        runtime::stop();
    } catch (const std::exception&) {
    }
    // Outside the try block, so the process ends even when stopping the runtime failed.
    core::exit_process(0);
}

// Stopping the guest can take seconds: never on the window's thread.
void isolated_closed() noexcept {
    try {
        std::thread([] { isolated::stop(); }).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
}

// The module compares the first two values with its own and refuses the table if either differs,
// before it uses the pointers.
const quor_window_host kHost{QUOR_WINDOW_ABI, sizeof(quor_window_host), open_browser, desktop_closed,
                             isolated_closed};

// Turns an event into the integers and C string that may cross the boundary. The address is
// borrowed from the event for the length of the call, and the module copies it. The last return
// serves CloseIsolated, the one alternative left; a new event type would also end up there unless
// it gets its own test.
bool post(const quor_window_module& module, const UserEv& event) {
    if (std::holds_alternative<Show>(event)) return module.post(QUOR_WINDOW_SHOW, 0, nullptr);
    if (auto* loaded = std::get_if<Loaded>(&event)) return module.post(QUOR_WINDOW_LOADED, loaded->isolated, nullptr);
    if (auto* open = std::get_if<Isolated>(&event)) return module.post(QUOR_WINDOW_ISOLATED, 0, open->address.c_str());
    return module.post(QUOR_WINDOW_CLOSE_ISOLATED, 0, nullptr);
}

}  // namespace

void run(std::function<int(StartedChannel&)> serve, bool windowed) {
    // The window libraries come in with the module, so only this mode ever maps them.
    const quor_window_module* module = load_module(kHost);
    // Returning is possible only up to here, while no proxy, exit hook or server thread has been
    // set up.
    if (!module || !module->init()) {
        core::warn("Can't open a window on this display; showing the desktop in the browser instead.");
        return;
    }
    // The bare pointer stays valid for the whole process, because load_module() does not unload a
    // module it has answered.
    set_proxy([module](UserEv event) { return post(*module, event); });
    core::at_exit(on_exit);

    // The detached server thread keeps a reference to it, so it must not live on this stack frame.
    static StartedChannel channel;
    try {
        std::thread([serve = std::move(serve)] {
            int status = serve(channel);
            // Without this, a serve that returns before sending would leave receive() waiting.
            channel.close();
            core::exit_process(status);
        }).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
    auto started = channel.receive();
    if (started.already_running) core::exit_process(0);

    bool open_desktop = windowed;
    if (windowed && isolated::start_mode() == "isolated") {
        // An empty result means the guest started, and the desktop window is then not made at the
        // start.
        if (auto failure = isolated::start())
            core::warn("Isolated didn't start (" + *failure + "); opening Connected");
        else
            open_desktop = false;
    }
    auto first_address = "http://127.0.0.1:" + std::to_string(core::port()) + "/" +
                         (started.code ? "#pair=" + *started.code : "");
    auto desktop_folder = core::config_dir() / "desktop-view";
    auto isolated_folder = core::config_dir() / "isolated-view";
    quor_window_loop loop{};
    loop.port = core::port();
    loop.isolated_port = isolated::kPagePort;
    // The loop settings only borrow these strings, so the locals above must outlive the call to
    // run().
    loop.first_address = first_address.c_str();
    loop.desktop_folder = desktop_folder.c_str();
    loop.isolated_folder = isolated_folder.c_str();
    loop.open_at_start = open_desktop;
    loop.windowed = windowed;
    module->run(&loop);
    // The server thread is running by now, so a loop that ends takes the process with it instead
    // of returning to the caller.
    core::exit_process(0);
}

}  // namespace window::ui

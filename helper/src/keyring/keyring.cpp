// The secret store through libsecret. Every call runs as asynchronous steps on one
// thread of the module's own that turns a GLib main loop, so D-Bus signals for the shared
// service object are always dispatched, a time limit can cancel a call that waits on a
// prompt or a silent bus, and callers on any thread simply wait for the outcome.
#include "keyring/keyring.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace keyring {

namespace {

// Past this the store counts as absent: an unlock prompt nobody answers, or a bus that
// accepts the connection and then says nothing.
constexpr guint kTimeLimitMs = 2000;
// Every item of the helper's carries this schema name besides the caller's attributes.
constexpr const char* kSchemaName = "os.corvane.QuorHelper";

enum class Kind { store, lookup, clear };

// One call. Everything of GLib's is made on the loop's thread: libsecret registers its
// schema types lazily and not safely from several threads at once.
struct Job {
    Kind kind;
    Attributes wanted;
    SecretSchema* schema = nullptr;
    GHashTable* attributes = nullptr;
    std::string label;
    std::string secret;
    GCancellable* cancellable = nullptr;
    GSource* timer = nullptr;
    std::promise<Lookup> outcome;

    ~Job() {
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        if (cancellable) g_object_unref(cancellable);
        if (attributes) g_hash_table_unref(attributes);
        if (schema) secret_schema_unref(schema);
        // The secret should not outlive the call in freed memory.
        if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    }
};

GMainContext* g_context = nullptr;

// The thread that runs every call's steps.
GMainContext* loop_context() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_context = g_main_context_new();
        std::thread([] {
            g_main_context_push_thread_default(g_context);
            GMainLoop* loop = g_main_loop_new(g_context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    });
    return g_context;
}

bool absent_bus_error(gint code) {
    switch (code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        return true;
    default:
        return false;
    }
}

// Errors that show a store answered and refused are failures; everything else (no bus,
// no service on it, a closed connection, the time limit) means no store answers.
Outcome classify(const GError* error) {
    if (error->domain == SECRET_ERROR) return Outcome::failed;
    if (error->domain == G_DBUS_ERROR) return absent_bus_error(error->code) ? Outcome::no_store : Outcome::failed;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR)) return Outcome::failed;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) secret_service_disconnect();
    return Outcome::no_store;
}

void finish(Job* job, Lookup result) {
    job->outcome.set_value(std::move(result));
    delete job;
}

void fail(Job* job, GError* error) {
    Outcome outcome = classify(error);
    g_error_free(error);
    finish(job, Lookup{outcome, std::nullopt});
}

void on_stored(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    if (!secret_password_store_finish(result, &error)) return fail(job, error);
    finish(job, Lookup{Outcome::done, std::nullopt});
}

void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    if (error) return fail(job, error);
    Lookup found{Outcome::done, std::nullopt};
    if (secret) {
        found.secret = std::string(secret);
        secret_password_free(secret);  // wipes it
    }
    finish(job, std::move(found));
}

void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);
    if (error) return fail(job, error);
    finish(job, Lookup{Outcome::done, std::nullopt});
}

// The session bus first, on its own, so that a bus that goes away later only fails the
// calls after it instead of ending the whole helper (GLib's default for that bus).
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) return fail(job, error);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);

    switch (job->kind) {
    case Kind::store:
        secret_password_storev(job->schema, job->attributes, SECRET_COLLECTION_DEFAULT, job->label.c_str(),
                               job->secret.c_str(), job->cancellable, on_stored, job);
        break;
    case Kind::lookup:
        secret_password_lookupv(job->schema, job->attributes, job->cancellable, on_looked_up, job);
        break;
    case Kind::clear:
        secret_password_clearv(job->schema, job->attributes, job->cancellable, on_cleared, job);
        break;
    }
}

gboolean on_time_limit(gpointer data) {
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
}

gboolean start(gpointer data) {
    auto* job = static_cast<Job*>(data);
    GHashTable* names = g_hash_table_new(g_str_hash, g_str_equal);
    job->attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto& [name, value] : job->wanted) {
        g_hash_table_insert(names, const_cast<char*>(name.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
        g_hash_table_insert(job->attributes, g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    job->schema = secret_schema_newv(kSchemaName, SECRET_SCHEMA_NONE, names);
    g_hash_table_unref(names);
    job->cancellable = g_cancellable_new();
    job->timer = g_timeout_source_new(kTimeLimitMs);
    g_source_set_callback(job->timer, on_time_limit, job->cancellable, nullptr);
    g_source_attach(job->timer, loop_context());
    g_bus_get(G_BUS_TYPE_SESSION, job->cancellable, on_bus, job);
    return G_SOURCE_REMOVE;
}

Lookup run(Kind kind, const Attributes& attributes, const std::string& label, const std::string& secret) {
    auto* job = new Job{};
    job->kind = kind;
    job->wanted = attributes;
    job->label = label;
    job->secret = secret;
    auto outcome = job->outcome.get_future();

    g_main_context_invoke(loop_context(), start, job);
    // The loop's own time limit ends every call; this wait only guards against a loop
    // that stopped turning.
    if (outcome.wait_for(std::chrono::milliseconds(kTimeLimitMs + 3000)) != std::future_status::ready)
        return Lookup{Outcome::no_store, std::nullopt};
    return outcome.get();
}

}  // namespace

Outcome store(const Attributes& attributes, const std::string& label, const std::string& secret) {
    return run(Kind::store, attributes, label, secret).outcome;
}

Lookup lookup(const Attributes& attributes) { return run(Kind::lookup, attributes, {}, {}); }

Outcome clear(const Attributes& attributes) { return run(Kind::clear, attributes, {}, {}).outcome; }

const char* describe(Outcome outcome) {
    switch (outcome) {
    case Outcome::done:
        return "done";
    case Outcome::no_store:
        return "no store";
    case Outcome::failed:
        return "failed";
    }
    return "failed";
}

}  // namespace keyring

/*
 * Talks HTTP to whatever listens on the loopback port, to learn whether it is a quor-helper and to
 * ask it to show itself. Both requests go through call, which blocks the calling thread, gathers
 * the reply in a string and takes its target from port().
 */
#include "core/probe.hpp"

#include <curl/curl.h>

#include <string>

#include "core/state.hpp"
#include "http/json.hpp"

namespace core {

namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    // Any other count would make curl treat the write as failed and abort the transfer.
    return size * count;
}

// One blocking call on the loopback port with a 2-second limit; answers the status (0 on failure).
long call(const char* method, const char* path, bool with_origin, std::string& body) {
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    auto base = "http://127.0.0.1:" + std::to_string(port());
    auto url = base + path;
    curl_slist* headers = curl_slist_append(nullptr, ("Host: 127.0.0.1:" + std::to_string(port())).c_str());
    if (with_origin) headers = curl_slist_append(headers, ("Origin: " + base).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which is unsafe with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (std::string(method) == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    }
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // curl does not copy the header list, so it may be freed only once the transfer is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}

}  // namespace

bool ours_already_running() {
    std::string body;
    long status = call("GET", "/v1/hello", false, body);
    if (status < 200 || status > 299) return false;
    // With exceptions turned off, a body that is not JSON gives a discarded value, which the
    // object check below turns away.
    auto value = http::json::parse(body, nullptr, false);
    if (!value.is_object()) return false;
    auto name = value.find("name");
    return name != value.end() && name->is_string() && *name == "quor-helper";
}

void ask_running_to_show() {
    std::string body;
    call("POST", "/v1/show", true, body);
}

}  // namespace core

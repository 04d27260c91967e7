// Asking the local Plumfold whether it runs: any HTTP answer whose first 16 KiB hold the
// word "Plumfold", within 600 ms.
#include <curl/curl.h>

#include "products/products.hpp"

namespace products {

namespace {

constexpr size_t kBodyLimit = 16384;
constexpr long kTimeLimitMs = 600;

size_t collect(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<std::string*>(out);
    size_t room = kBodyLimit - body->size();
    body->append(data, std::min(room, size * count));
    // Stopping the transfer once the limit is reached keeps what was read.
    return body->size() < kBodyLimit ? size * count : 0;
}

}  // namespace

bool plumfold_answers() {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    auto url = plumfold_url() + "/";
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeLimitMs);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    auto rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    bool answered = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && body.size() >= kBodyLimit);
    return answered && body.find("Plumfold") != std::string::npos;
}

}  // namespace products

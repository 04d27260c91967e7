#include "products/settings.hpp"

#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "products/products.hpp"
#include "wrap/fence.hpp"

// QUOR_DOWNLOADS_URL and QUOR_MUSIC_URL come from the build (helper/CMakeLists.txt).

namespace products {

namespace {
constexpr const char* kPlumfold = "http://127.0.0.1:8090";
}

bool inside_isolated() { return std::getenv("QUOR_VSOCK_PORT") != nullptr; }

std::optional<std::filesystem::path> products_folder() {
    const char* value = std::getenv("QUOR_PRODUCTS");
    // A relative folder would mean whatever the helper's working folder happens to be.
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::string plumfold_url() {
    const char* value = std::getenv("QUOR_PLUMFOLD");
    if (!value || !core::valid_utf8(value)) return kPlumfold;
    std::string url(value);
    while (url.ends_with('/')) url.pop_back();
    // Only a port of this machine's loopback address, in the form the window program takes:
    // anything more ("http://127.0.0.1:80@elsewhere") could send the probe off the machine.
    return wrap::local_origin(url + "/") ? url : kPlumfold;
}

std::string download_url(const std::string& id) { return std::string(QUOR_DOWNLOADS_URL) + "#" + id; }
std::string music_url() { return QUOR_MUSIC_URL; }

}  // namespace products

#pragma once
// What the products feature reads from the environment, at every use.
#include <filesystem>
#include <optional>

namespace products {

// QUOR_VSOCK_PORT is present: this is the Isolated guest, which has no products.
bool inside_isolated();
// QUOR_PRODUCTS, when it names an absolute folder: the only place apps are looked for,
// and opens then answer with addresses instead of starting windows or the browser.
std::optional<std::filesystem::path> products_folder();

}  // namespace products

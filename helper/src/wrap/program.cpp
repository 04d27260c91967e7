#include "wrap/program.hpp"

#include <system_error>

namespace wrap {

std::optional<std::filesystem::path> program() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    auto file = self.replace_filename("quor-wrap");
    auto found = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(found)) return std::nullopt;
    return file;
}

}  // namespace wrap

#include "mail/passwords.hpp"

#include <map>
#include <mutex>

namespace mail {

// Stand-in until the secret store lands: passwords held for the life of the process.
namespace {
std::mutex g_lock;
std::map<std::string, std::string> g_kept;
}  // namespace

std::optional<std::string> keep_password(const std::string& id, const std::string& password) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_kept[id] = password;
    return std::nullopt;
}

std::optional<std::string> stored_password(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_kept.find(id);
    if (it == g_kept.end()) return std::nullopt;
    return it->second;
}

void forget_password(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_kept.erase(id);
}

}  // namespace mail

#pragma once
// The built-in web wraps: web-mail services that open in a quor-wrap window of their own.
// One table for both programs, so the helper lists exactly what quor-wrap can open.
#include <array>
#include <string_view>

namespace wrap {

struct Wrap {
    std::string_view id;
    std::string_view title;
    std::string_view url;  // the start address
};

inline constexpr std::array<Wrap, 2> WRAPS{{
    {"icloud", "iCloud Mail", "https://www.icloud.com/mail/"},
    {"proton", "Proton Mail", "https://mail.proton.me/"},
}};

inline const Wrap* find_wrap(std::string_view id) {
    for (auto& w : WRAPS)
        if (w.id == id) return &w;
    return nullptr;
}

}  // namespace wrap

#pragma once
// The ten models the desktop recommends, and whether a model fits this machine's memory.
#include <array>
#include <string_view>

namespace models {

struct CatalogRow {
    std::string_view name;
    std::string_view use_en;
    std::string_view use_es;
    double gigabytes;
    std::string_view licence;
    bool commercial;
    std::string_view caps;  // comma-separated
};

extern const std::array<CatalogRow, 10> kCatalog;

// "fits", "tight" or "too big" for a model of size bytes on a machine of total bytes.
const char* fit(double size, double total);

}  // namespace models

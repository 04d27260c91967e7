/*
 * Holds the fixed table of recommended models and the memory rule that grades a model's size
 * against a machine. The model list applies the rule to catalogue rows and installed models alike.
 */
#include "models/catalog.hpp"

namespace models {

// The caps are split at commas without trimming, so write them with no spaces. The array's size is
// part of its type, so it changes here and in the header together.
const std::array<CatalogRow, 10> kCatalog = {{
    {"qwen3:4b", "Assistant and chat, thinks before answering", "Asistente y chat, piensa antes de responder", 2.5,
     "Apache-2.0", true, "tools,thinking"},
    {"qwen2.5:7b", "Assistant and chat, steady with tools", "Asistente y chat, firme con herramientas", 4.7,
     "Apache-2.0", true, "tools"},
    {"qwen2.5:1.5b", "Quick answers on small machines", "Respuestas rápidas en máquinas pequeñas", 1.0, "Apache-2.0",
     true, "tools"},
    {"qwen2.5-coder:7b", "Code in Workbench", "Código en Workbench", 4.7, "Apache-2.0", true, "tools,code"},
    {"qwen2.5-coder:1.5b", "Code on small machines", "Código en máquinas pequeñas", 1.0, "Apache-2.0", true, "code"},
    {"qwen3:8b", "Assistant on bigger machines", "Asistente en máquinas más grandes", 5.2, "Apache-2.0", true,
     "tools,thinking"},
    {"mistral:7b", "Chat and writing", "Chat y escritura", 4.1, "Apache-2.0", true, "tools"},
    {"phi4-mini:3.8b", "Short explanations", "Explicaciones cortas", 2.5, "MIT", true, "tools"},
    {"gemma3:4b", "Reads pictures too", "También lee imágenes", 3.3, "Gemma Terms of Use", true, "vision"},
    {"llama3.2:3b", "Chat", "Chat", 2.0, "Llama 3.2 Community License", true, "tools"},
}};

// A model needs about a fifth more than its file while it runs; "fits" also leaves room
// for everything else the machine does.
const char* fit(double size, double total) {
    // With 8e9 bytes of memory, a 2.5e9 model needs 3.0e9, and 6.0e9 >= 4.5e9 gives "fits"; a
    // 4.7e9 one needs 5.64e9, which misses that test but is under 7.2e9, so "tight".
    double needed = 1.2 * size;
    if (0.75 * total >= needed + 1500000000.0) return "fits";
    if (0.9 * total >= needed) return "tight";
    return "too big";
}

}  // namespace models

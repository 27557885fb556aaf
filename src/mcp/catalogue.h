#pragma once
// The fixed list of the tools that "tools/list" answers.
#include <nlohmann/json.hpp>

namespace velistra::mcp {

// Tool definitions in catalogue order; objects keep their keys sorted.
nlohmann::json build_tools_list();

}  // namespace velistra::mcp

/*
 * Turns the tool table into a JSON array of definitions, each with a JSON Schema object describing
 * the tool's arguments.
 */
#include "mcp/catalogue.h"

#include "mcp/tool_table.h"

namespace velistra::mcp {

using nlohmann::json;

json build_tools_list() {
  json tools = json::array();
  for (const CatalogueTool& tool : kToolTable) {
    json properties = json::object();
    json required = json::array();
    for (const CatalogueArgument& a : tool.arguments) {
      properties[std::string(a.name)] = json{{"description", a.description}, {"type", a.type}};
      if (a.required) required.push_back(a.name);
    }
    json schema{{"properties", std::move(properties)}, {"type", "object"}};
    // A tool without mandatory arguments gets no "required" key at all, rather than an empty
    // array.
    if (!required.empty()) schema["required"] = std::move(required);
    tools.push_back(json{{"description", tool.description}, {"inputSchema", std::move(schema)}, {"name", tool.name}});
  }
  return tools;
}

}  // namespace velistra::mcp

#include <string>

#include "mcp/scr_reference_document.h"
#include "mcp/tools.h"

namespace velistra::mcp {

// The script-language reference for agents, made from src/script/language.json with the
// lines of the platform it is built for (its dialogs, text recognition, the file policy's folders).
const std::string& scr_reference_text() {
  static const std::string text(kScrReferenceDocument);
  return text;
}

}  // namespace velistra::mcp

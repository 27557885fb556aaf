#pragma once
// The shell operations a page may ask for, and who may ask. The list is fixed
// at build time: every operation the two program windows are granted, by its
// "<family>:<operation>" name. Operations outside it are refused whoever asks.
#include <span>
#include <string_view>

namespace velistra::shell {

// Every granted operation, each once.
std::span<const std::string_view> granted_operations();

// The windows the grants hold for.
bool is_granted_label(std::string_view label);

// A call passes when the operation is granted, the window's label is one of
// the granted labels and the calling page is one of the program's own.
bool operation_allowed(std::string_view operation, std::string_view label, bool own_page);

// The page's texts for a refused and for a granted but missing operation.
std::string not_allowed_text(std::string_view operation);
std::string not_available_text(std::string_view operation);

}  // namespace velistra::shell

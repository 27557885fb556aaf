// The library commands both kinds have, written once over the kind
// (KindCommands, commands/kinds.h): the listing, one item, its folder, a copy
// and the delete. The name, description and content edits differ between the
// kinds and stay in macro_commands.cpp and script_commands.cpp.
#include <string>
#include <utility>

#include "commands/command_args.h"
#include "commands/kinds.h"

namespace velistra::commands {

std::string_view copy_suffix(std::string_view lang) { return lang == "ja" ? " (コピー)" : " (Copy)"; }

namespace {

template <class Kind>
CommandResult list_items(CommandCall& call) {
  auto index = KindCommands<Kind>::store(call).load_index();
  if (!index) return failure(index.error());
  return reply_raw(KindCommands<Kind>::list_json(*index));
}

template <class Kind>
CommandResult load_item(CommandCall& call, const ArgsOf<KindCommands<Kind>::kLoad>& args) {
  auto item = KindCommands<Kind>::store(call).load_file(args.id);
  if (!item) return failure(item.error());
  return item_reply<Kind>(*item);
}

// A missing or null folder takes the item out of its folder.
template <class Kind>
CommandResult set_item_folder(CommandCall& call, const ArgsOf<KindCommands<Kind>::kSetFolder>& args) {
  return update_null<Kind>(call, args.id, [&](typename Kind::Data& item) -> Status {
    item.folder = args.folder;
    return {};
  });
}

template <class Kind>
CommandResult duplicate_item(CommandCall& call, const ArgsOf<KindCommands<Kind>::kDuplicate>& args) {
  using C = KindCommands<Kind>;
  auto source = C::store(call).load_file(args.id);
  if (!source) return failure(source.error());
  std::string name = source->name + std::string(copy_suffix(args.lang));
  auto copy = C::copy_of(std::move(*source), std::move(name));
  if (auto saved = C::store(call).save_file(copy); !saved) return failure(saved.error());
  return item_reply<Kind>(copy);
}

template <class Kind>
CommandResult delete_item(CommandCall& call, const ArgsOf<KindCommands<Kind>::kDelete>& args) {
  if (auto deleted = KindCommands<Kind>::store(call).delete_file(args.id); !deleted) return failure(deleted.error());
  return reply_null();
}

}  // namespace

template <class Kind>
Status register_library_commands(CommandRegistry& registry) {
  using C = KindCommands<Kind>;
  return registry.add_all({
      handle<C::kList>(list_items<Kind>),
      handle<C::kLoad>(load_item<Kind>),
      handle<C::kSetFolder>(set_item_folder<Kind>),
      handle<C::kDuplicate>(duplicate_item<Kind>),
      handle<C::kDelete>(delete_item<Kind>),
  });
}

template Status register_library_commands<storage::MacroKind>(CommandRegistry& registry);
template Status register_library_commands<storage::ScriptKind>(CommandRegistry& registry);

}  // namespace velistra::commands

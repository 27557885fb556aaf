/*
 * Instantiates the item store's templates for scripts in this one translation unit.
 */
#include "storage/script_store.h"

#include "storage/item_store_impl.h"

namespace velistra::storage {

template class ItemStore<ScriptKind>;

}  // namespace velistra::storage

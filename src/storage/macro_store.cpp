/*
 * Instantiates the macro store's template once, for other files to link against.
 */
#include "storage/macro_store.h"

#include "storage/item_store_impl.h"

namespace velistra::storage {

template class ItemStore<MacroKind>;

}  // namespace velistra::storage

/*
 * Hands out list-heap blocks that record their own size, so freeing needs only the pointer.
 */
#include "qon/memory/object_allocator.h"

namespace qon {

void* object_allocator_memory::allocate(unsigned bytes) { return detail::heap_allocate_sized(heap_kind::list, bytes); }

void object_allocator_memory::deallocate(void* p) { detail::heap_deallocate_sized(heap_kind::list, p); }

} // namespace qon

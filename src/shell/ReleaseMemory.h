#pragma once

namespace telvoro {

// Hands the pages of freed heap memory back to the system. After a large load, the heap
// keeps the room its temporary data took (read buffers, the previous snapshot) as the
// program's own memory until something reuses it.
void ReleaseFreedMemory();

} // namespace telvoro

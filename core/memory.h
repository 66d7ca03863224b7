#pragma once

namespace lumora {

// Hands the pages the allocator holds free back to the system. glibc keeps
// freed memory for reuse, and a large image freed once raises the size from
// which it maps images of their own: a round's and a show's pictures (over
// 100 MB at 2x) stay resident after they are gone, for weeks in a program
// that runs all season. Call once the big pictures have been let go: after
// a round's card is closed, after fireworks. Does nothing elsewhere.
void returnFreeMemory();

}  // namespace lumora

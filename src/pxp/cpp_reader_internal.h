// What the reader's own files share about the reader beyond what its
// clients see in pxp/pxp.h.
#pragma once

namespace orv {

// The library-wide trigraph map: the character a "??" followed by the
// index stands for, or 0.
extern unsigned char trigraph_map[256];

}  // namespace orv

// HeldDisk.h: the program's writes to files and its syncs, held on purpose as a slow disk would
// hold them. The test program is linked with --wrap=writev and --wrap=fdatasync.
#pragma once

#include "HeldCall.h"

namespace quorlin::test {

// The next writev(2) to a regular file (a save of the discovery document), or the next that
// holds the marker given to Arm.
HeldCall& HeldFileWrite();

// The next fdatasync(2) (the end-of-pass sync of the document).
HeldCall& HeldSync();

}  // namespace quorlin::test

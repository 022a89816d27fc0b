// NothingAnswered.h: what quorlin-scan tells a user whose pass found nothing: where the SDK
// looked, and what usually keeps answers out.
#pragma once

#include <string>

namespace quorlin::tools {

// One line, without its line end: the targets probed (ZQ_NETSDK_TARGETS, or the build's default
// when it is not set), the cards a broadcast went out of, and a hint.
std::string NothingAnsweredLine();

}  // namespace quorlin::tools

// What the BBS of Debian's `fbb` package (release 7.011, daemon xfbbd) takes on
// import, learned by feeding it records: the fields of its message header are
// this long, and a send line that does not fit them is refused whole (a subject
// is cut instead). Both the exploder's start-up warnings and vortash-check's
// list checks measure against these figures, so they live here once.
#pragma once

#include <cstddef>

namespace vortash::bbs_limits {

// The addressee (word 2 of the send line) and the sender after "<".
inline constexpr std::size_t kCallField = 6;
// The at-field after "@", as a whole.
inline constexpr std::size_t kAtField = 31;
// Each part of the at-field between dots (N0XBBS, #NCA, CA, USA, NOAM).
inline constexpr std::size_t kAtFieldPart = 6;
// The BID after the marker.
inline constexpr std::size_t kBidField = 12;
// Longer subjects are cut to this many characters, not refused.
inline constexpr std::size_t kSubjectField = 60;
// The only marker character the BBS takes before a BID.
inline constexpr char kBidMarker = '$';

}  // namespace vortash::bbs_limits

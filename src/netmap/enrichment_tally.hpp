// The answer of each enrichment step: how many discovered devices it gave a value
// (`updated`) out of how many lacked one when it began (`candidates`).
#pragma once

#include <cstdint>

namespace netmap {

struct EnrichmentTally {
  std::int64_t updated = 0;
  std::int64_t candidates = 0;
};

}  // namespace netmap

// The layout of netmap.db: the statements run at every opening, in order. A tolerated
// statement is a migration whose failure (usually "duplicate column") is expected and
// ignored; every other statement must succeed.
#pragma once

#include <string_view>
#include <vector>

namespace netmap::schema {

struct SchemaStep {
  std::string_view sql;
  bool tolerated = false;
};

const std::vector<SchemaStep>& openingSteps();

}  // namespace netmap::schema

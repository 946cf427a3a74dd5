// Prints the dashboard's syslog layout as SQL, for the syslog receiver's integration tests,
// which load it into a fresh switches.db to stand for a database the dashboard created.
#include <iostream>

#include "core/schema.hpp"

int main() {
  std::cout << core::schema::dashboardSyslogScript();
  return 0;
}
